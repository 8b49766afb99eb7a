/*
 * Runs scheduled jobs on one detached thread, started when a job arrives and none is running, and
 * ended when the list is empty. Each pass copies the list under the lock, calls work() with the
 * lock released, and sleeps on the semaphore unless a job finished.
 */
#include "platform/mci/transport/render_thread.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <semaphore.h>
#include <thread>
#include <vector>

namespace mci {
namespace {

    struct RenderThread {
        RenderThread() { sem_init(&wake, 0, 0); }
        std::mutex lock;
        std::vector<std::shared_ptr<RenderJob>> jobs; // under lock
        bool running = false; // under lock
        sem_t wake {};
    };

    // Never destroyed: the thread may still be finishing a closed device while statics go.
    RenderThread& renderThread()
    {
        static auto* thread = new RenderThread;
        return *thread;
    }

    void run(RenderThread& self)
    {
        std::vector<std::shared_ptr<RenderJob>> jobs;
        while (true) {
            {
                std::lock_guard lock(self.lock);
                // The empty test and the clearing of running share one lock with scheduleRender,
                // so a job pushed meanwhile is either seen here or starts a new thread.
                if (self.jobs.empty()) {
                    self.running = false;
                    return;
                }
                jobs = self.jobs;
            }
            bool finished = false;
            for (auto& job : jobs) {
                if (job->work())
                    continue;
                finished = true;
                std::lock_guard lock(self.lock);
                std::erase(self.jobs, job);
            }
            // A finished job is freed here, on this thread, once nobody else holds it.
            jobs.clear();
            // After a finish the loop goes round without sleeping, so an emptied list ends the
            // thread.
            if (!finished)
                while (sem_wait(&self.wake) != 0 && errno == EINTR) { }
        }
    }

} // namespace

void scheduleRender(std::shared_ptr<RenderJob> job)
{
    auto& self = renderThread();
    {
        std::lock_guard lock(self.lock);
        self.jobs.push_back(std::move(job));
        if (!self.running) {
            self.running = true;
            std::thread([&self] { run(self); }).detach();
        }
    }
    wakeRenderThread();
}

void wakeRenderThread() noexcept
{
    auto& self = renderThread();
    int pending = 0;
    sem_getvalue(&self.wake, &pending);
    // One pending post is enough, since a pass visits the whole list; repeated wakes don't pile
    // up.
    if (pending <= 0)
        sem_post(&self.wake);
}

} // namespace mci
