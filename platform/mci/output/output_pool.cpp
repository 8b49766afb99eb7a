#include "platform/mci/output/output_pool.h"

#include "platform/mci/core/diagnostics.h"
#include "platform/mci/output/offline_device.h"
#include "platform/mci/output/output_seams.h"
#include "platform/mci/output/sdl_device.h"
#include "platform/mci/output/sound_device.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace mci {
namespace {

    using Clock = std::chrono::steady_clock;

    constexpr auto gracePeriod = std::chrono::seconds(1);
    constexpr auto retryInterval = std::chrono::seconds(1);
    // How long a play waits for the sound device to open before it goes on without it.
    constexpr auto openWait = std::chrono::milliseconds(80);

    // About 20 ms per callback, in the power of two SDL prefers: with one block of 10 ms the
    // sound server ran dry now and then on a loaded machine; 20 ms still stops at once. At most
    // an eighth of the piece, though: the first restart of a piece must arrive before the
    // callback asks for frames past its end, and a block longer than the piece leaves no time.
    std::size_t blockFor(int sampleRate, std::uint64_t pieceFrames, int perSecond = 50)
    {
        std::size_t frames = 128;
        while (
            frames < 4096 && static_cast<int>(frames) * perSecond < sampleRate && frames * 8 <= pieceFrames)
            frames *= 2;
        return frames;
    }

    // A sound server that queues ahead and drops its queue at a stop is asked for about 90 ms at
    // a time: each request wakes the process a few times (the request, the server handing the
    // written memory back, the render thread), some 40 times a second in all while a piece plays.
    std::size_t queuedBlockFor(int sampleRate, std::uint64_t pieceFrames)
    {
        return blockFor(sampleRate, pieceFrames, 12);
    }

    // Makes the sound device for an output, given the block a device that calls back for frames
    // takes and the one a stream that queues ahead takes; null when none opens.
    using DeviceFactory = std::unique_ptr<SoundDevice> (*)(Output&, std::size_t, std::size_t);

    // PipeWire's own stream where PipeWire runs: through its PulseAudio service, and through
    // SDL's PipeWire driver, starts lost their first frames and stops cut (measured against the
    // real server). Then the PulseAudio stream: it queues ahead, so the process wakes a tenth as
    // often, and a stop drops its queue at once. SDL plays where there is no such server.
    std::unique_ptr<SoundDevice> openSoundDevice(
        Output& output, std::size_t sdlBlock, std::size_t queuedBlock)
    {
        if (auto device = openPipeWireDevice(output, sdlBlock))
            return device;
        if (auto device = openPulseDevice(output, queuedBlock))
            return device;
        return openSdlSoundDevice(output, sdlBlock);
    }

    std::string deviceFailures; // pool thread only: it is the one that opens devices

    enum class State { Opening, Open, Lost, Failed };

    struct Slot {
        std::shared_ptr<Output> output;
        std::size_t wantedBlock = 0;
        std::size_t queuedBlock = 0;
        DeviceFactory factory = nullptr; // what made (or makes) its device
        bool reusable = true;
        State state = State::Opening;
        bool callerGaveUp = false; // the play that opened it no longer waits for the answer
        bool failureReported = false; // since it last opened
        std::unique_ptr<SoundDevice> device;
        int users = 0;
        Clock::time_point closeAt {};
        Clock::time_point retryAt {};
    };

    struct Pool {
        std::mutex lock;
        std::condition_variable workToDo;
        std::condition_variable answered;
        std::vector<std::unique_ptr<Slot>> slots;
        bool workerRunning = false;
        DeviceFactory factory = openSoundDevice;
        std::size_t opened = 0;
        std::size_t closing = 0; // outputs taken out of slots whose device is still going
    };

    // Never destroyed: its thread may still be waiting on a stuck sound server at exit.
    Pool& pool()
    {
        static auto* made = new Pool;
        return *made;
    }

    // One step of the pool thread's work, done with the lock released; false when none is due.
    bool doDueWork(Pool& self, std::unique_lock<std::mutex>& lock)
    {
        const auto now = Clock::now();
        for (auto it = self.slots.begin(); it != self.slots.end(); ++it) {
            Slot& slot = **it;
            if (slot.users == 0 && slot.closeAt <= now) {
                auto closing = std::move(*it);
                self.slots.erase(it);
                ++self.closing;
                lock.unlock();
                closing->device.reset();
                closing.reset();
                lock.lock();
                --self.closing;
                return true;
            }
            const bool retry = slot.state == State::Lost && slot.users > 0 && slot.retryAt <= now;
            if (slot.state == State::Opening || retry) {
                if (retry)
                    ++self.opened;
                // One line when a play finds no device, or a lost one does not come back; not
                // one for each retry a second.
                const bool reported = slot.failureReported;
                lock.unlock();
                takeDeviceFailures();
                auto device = slot.factory(*slot.output, slot.wantedBlock, slot.queuedBlock);
                if (!device && !reported)
                    diagnostics::report("no sound device opened (" + takeDeviceFailures() + ")");
                lock.lock();
                slot.failureReported = !device;
                slot.device = std::move(device);
                if (slot.device) {
                    slot.state = State::Open;
                } else {
                    slot.state = slot.callerGaveUp || retry ? State::Lost : State::Failed;
                    slot.retryAt = Clock::now() + retryInterval;
                }
                self.answered.notify_all();
                return true;
            }
            if (slot.state == State::Open && slot.device && slot.device->lost()) {
                auto device = std::move(slot.device);
                diagnostics::report("sound output lost, reopening: " + device->lostReason());
                slot.state = State::Lost;
                slot.retryAt = now + retryInterval;
                lock.unlock();
                device.reset();
                lock.lock();
                return true;
            }
        }
        return false;
    }

    void runPool(Pool& self)
    {
        std::unique_lock lock(self.lock);
        while (true) {
            if (doDueWork(self, lock))
                continue;
            if (self.slots.empty()) {
                self.workerRunning = false;
                return;
            }
            // Wake for the next grace or retry deadline, and once a second to see whether an
            // open device has been lost.
            auto next = Clock::now() + retryInterval;
            for (const auto& slot : self.slots) {
                if (slot->users == 0)
                    next = std::min(next, slot->closeAt);
                else if (slot->state == State::Lost)
                    next = std::min(next, slot->retryAt);
            }
            self.workToDo.wait_until(lock, next);
        }
    }

    void startWorker(Pool& self)
    {
        if (!self.workerRunning) {
            self.workerRunning = true;
            // An SDL thread: SDL frees what it keeps per thread (its error text) when the thread
            // ends, which it does not for a thread of ours.
            const bool started
                = startSdlThread([](void* pool) { runPool(*static_cast<Pool*>(pool)); }, &self);
            self.workerRunning = started;
        }
        self.workToDo.notify_one();
    }

} // namespace

void noteDeviceFailure(const std::string& why)
{
    deviceFailures += (deviceFailures.empty() ? "" : "; ") + why;
}

std::string takeDeviceFailures() { return std::exchange(deviceFailures, {}); }

std::shared_ptr<Output> acquireOutput(int sampleRate, int channels, std::uint64_t pieceFrames)
{
    auto& self = pool();
    const auto block = blockFor(sampleRate, pieceFrames);
    const auto queuedBlock = queuedBlockFor(sampleRate, pieceFrames);
    std::unique_lock lock(self.lock);
    for (auto& slot : self.slots) {
        const auto& output = *slot->output;
        if (slot->users == 0 && slot->reusable && output.sampleRate() == sampleRate
            && output.channels() == channels && slot->wantedBlock <= block && slot->queuedBlock <= queuedBlock
            && slot->factory == self.factory && slot->state != State::Failed) {
            ++slot->users;
            return slot->output;
        }
    }
    // A sound device left open for another format goes first: some drivers open only one.
    for (auto& slot : self.slots) {
        if (slot->users == 0)
            slot->closeAt = {};
    }
    auto made = std::make_unique<Slot>();
    made->output = std::make_shared<Output>(sampleRate, channels, block);
    made->wantedBlock = block;
    made->queuedBlock = queuedBlock;
    made->factory = self.factory;
    made->users = 1;
    ++self.opened;
    Slot& slot = *made;
    self.slots.push_back(std::move(made));
    startWorker(self);
    if (!self.workerRunning) {
        std::erase_if(self.slots, [&](const auto& held) { return held.get() == &slot; });
        return nullptr;
    }
    self.answered.wait_for(lock, openWait, [&] { return slot.state != State::Opening; });
    if (slot.state == State::Failed) {
        std::erase_if(self.slots, [&](const auto& held) { return held.get() == &slot; });
        return nullptr;
    }
    slot.callerGaveUp = slot.state == State::Opening;
    return slot.output;
}

void releaseOutput(const std::shared_ptr<Output>& output)
{
    auto& self = pool();
    std::lock_guard lock(self.lock);
    for (auto& slot : self.slots) {
        if (slot->output == output && --slot->users == 0) {
            slot->closeAt = Clock::now() + gracePeriod;
            self.workToDo.notify_one();
        }
    }
}

void useOfflineOutput(bool on)
{
    auto& self = pool();
    std::lock_guard lock(self.lock);
    self.factory = on ? openOfflineDevice : openSoundDevice;
    // Each capture starts on a fresh sink, without an earlier one's fade still queued.
    for (auto& slot : self.slots) {
        if (slot->factory == openOfflineDevice)
            slot->reusable = false;
    }
}

std::size_t outputsOpened()
{
    auto& self = pool();
    std::lock_guard lock(self.lock);
    return self.opened;
}

std::size_t outputsHeld()
{
    auto& self = pool();
    std::lock_guard lock(self.lock);
    return self.slots.size() + self.closing;
}

namespace {

    // The offline output in use, else the newest.
    std::shared_ptr<Output> offlineOutput()
    {
        auto& self = pool();
        std::lock_guard lock(self.lock);
        std::shared_ptr<Output> output;
        std::shared_ptr<Output> newest;
        for (auto& slot : self.slots) {
            if (slot->factory == openOfflineDevice && slot->users > 0)
                output = slot->output;
            if (slot->factory == openOfflineDevice)
                newest = slot->output;
        }
        return output ? output : newest;
    }

} // namespace

bool settleOffline()
{
    const auto output = offlineOutput();
    return !output || waitUntilSettled(*output);
}

bool pullOfflineBlock(std::vector<float>& frames, int& channels)
{
    const auto output = offlineOutput();
    if (!output)
        return false;
    channels = output->channels();
    return pullOfflineBlock(*output, frames);
}

} // namespace mci
