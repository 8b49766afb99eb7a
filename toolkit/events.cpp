#include "toolkit/events.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace toolkit {

namespace {

    // Created before main, so the first wake-up from another thread never races its creation.
    const int wakeUpFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);

    void drainWakeUps()
    {
        std::uint64_t count = 0;
        while (read(wakeUpFd, &count, sizeof count) > 0) { }
    }

    // The UI thread's side of the eventfd and the one-second safety tick; made on first wait
    // or when the first listener arrives.
    struct Waiting {
        QSocketNotifier notifier { static_cast<qintptr>(wakeUpFd), QSocketNotifier::Read };
        QTimer tick;
        int waiters = 0;
        std::vector<std::function<void()>> listeners;

        Waiting()
        {
            QObject::connect(&notifier, &QSocketNotifier::activated, [this] {
                drainWakeUps();
                // A copy: a listener may add another.
                const auto current = listeners;
                for (const auto& listener : current)
                    listener();
            });
            tick.setInterval(1000);
        }
    };

    Waiting& theWaiting()
    {
        static Waiting* waiting = nullptr;
        if (!waiting) {
            waiting = new Waiting;
            // Dies with the application object, before Qt's event dispatcher goes away.
            QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [] {
                delete waiting;
                waiting = nullptr;
            });
        }
        return *waiting;
    }

} // namespace

void DoEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void waitEvents()
{
    if (!QCoreApplication::instance() || wakeUpFd < 0) {
        DoEvents();
        return;
    }
    Waiting& waiting = theWaiting();
    if (waiting.waiters++ == 0)
        waiting.tick.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (--waiting.waiters == 0)
        waiting.tick.stop();
}

void onWakeUp(std::function<void()> listener)
{
    if (QCoreApplication::instance() && wakeUpFd >= 0 && listener)
        theWaiting().listeners.push_back(std::move(listener));
}

void post(std::function<void()> task)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QTimer::singleShot(0, app, std::move(task));
}

void wakeUpFromAnyThread() noexcept
{
    const std::uint64_t one = 1;
    // A full counter already means "wake up"; nothing is lost by a failed write.
    [[maybe_unused]] const auto written = write(wakeUpFd, &one, sizeof one);
}

} // namespace toolkit
