#pragma once
// One output stream of a fixed format, and what plays through it. A device attaches as the
// output's feed while it plays; when it goes, the output keeps the short fade it left, so the
// next device of the same format follows it on the same stream, with no reopen in between.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace mci {

class Feed {
public:
    // Audio side, under the output's lock: `frameCount` frames, silence where nothing is ready.
    // False when those frames are only the silence of waiting for the render side.
    virtual bool fill(float* frames, std::size_t frameCount) = 0;
    // Under the output's lock, as the feed leaves: whatever it still holds, at most `maxFrames`.
    virtual std::size_t takeRest(float* frames, std::size_t maxFrames) = 0;
    // Under the output's lock: frames fill() would give now without waiting on the render side;
    // 0 while there is nothing to play.
    virtual std::size_t ready(std::size_t wanted) const = 0;
    // True once the render side has nothing left to do for now (the offline sink waits on it).
    virtual bool settled() const = 0;

protected:
    ~Feed() = default;
};

class Output {
public:
    Output(int sampleRate, int channels, std::size_t blockFrames);
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }
    // Frames the stream takes per callback: what the sound device granted once it is open.
    std::size_t blockFrames() const { return blockFrames_.load(); }
    void setBlockFrames(std::size_t frames) { blockFrames_.store(frames); }

    // Calling thread. A feed attaches while it plays; detach keeps its rest (the stop fade).
    void attach(Feed& feed);
    void detach(Feed& feed);
    // The offline sink's thread, which is also the one that attaches and detaches.
    bool feedSettled() const
    {
        const auto* feed = feed_.load();
        return feed == nullptr || feed->settled();
    }

    // Holds the audio side off while a feed swaps its state.
    void lock() { mixLock_.lock(); }
    void unlock() { mixLock_.unlock(); }

    struct Mixed {
        bool audible; // false: nothing to play yet; a stream that queues ahead need not send it
        bool discardQueued; // what the stream queued before these frames should be dropped
    };
    // Audio side: the next `frameCount` frames of interleaved float.
    Mixed mix(float* frames, std::size_t frameCount);

    // Audio side: frames that would play now without waiting on the render side, up to `wanted`.
    std::size_t readyFrames(std::size_t wanted);

    // Audio side, for a stream that queues ahead: up to `maxFrames` frames, only as many as are
    // ready (the count is in `frames`); none while there is nothing to play.
    struct Ready {
        std::size_t frames;
        bool discardQueued;
    };
    Ready mixReady(float* frames, std::size_t maxFrames);

    // For a stream that queues well ahead and is told when to go on, not polled. `wake` runs on
    // any thread, under the output's lock, and must not block.
    void setWaker(void (*wake)(void*), void* user);
    bool discardPending() const { return discard_.load(); }
    // Lock held: what was queued ahead no longer plays (a stop). True when the stream fades out
    // what it queued itself, from where it is heard; the feed then leaves no fade of its own.
    bool discardQueued();
    // Lock held: true for a stream that fades out what it queued itself at a discard.
    bool queuesAhead() const { return wake_ != nullptr; }
    // The stream's thread, once a discard is done: how many of the last frames it was given it
    // dropped unheard. The feed takes the count (any thread); a later discard's replaces it.
    void queueDropped(std::size_t frames) { dropped_.store(frames); }
    std::size_t takeDropped() { return dropped_.exchange(0); }
    // Any thread: frames may be ready now where the last mix had none.
    void poke();

private:
    Mixed mixLocked(float* frames, std::size_t frameCount);

    const int sampleRate_;
    const int channels_;
    std::atomic<std::size_t> blockFrames_;
    std::mutex mixLock_;
    std::atomic<Feed*> feed_ { nullptr }; // written under mixLock_
    std::vector<float> tail_; // under mixLock_: the rest a detached feed left
    std::size_t tailFrames_ = 0;
    std::size_t tailRead_ = 0;
    void (*wake_)(void*) = nullptr; // under mixLock_
    void* wakeUser_ = nullptr;
    std::atomic<bool> discard_ { false }; // written under mixLock_
    std::atomic<bool> starved_ { false };
    std::atomic<std::size_t> dropped_ { 0 };
};

} // namespace mci
