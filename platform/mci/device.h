#pragma once
// One open MCI device: plays its source through its own audio output, rendering a short
// lookahead ahead of the audio callback on a render thread.
#include "platform/mci/audio_output.h"
#include "platform/mci/lookahead_ring.h"
#include "platform/mci/mci.h"
#include "platform/mci/source.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore.h>
#include <thread>
#include <vector>

namespace mci {

class Device {
public:
    explicit Device(std::unique_ptr<Source> source);
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    ~Device();

    // fromFrame empty: go on from the current position.
    MCIERROR play(std::optional<std::uint64_t> fromFrame);
    void stop();
    const char* modeName() const { return playing_.load() ? "playing" : "stopped"; }
    const Source& source() const { return *source_; }

private:
    enum class RenderState { Idle, Rendering, Ended };

    static void fillOutput(void* self, float* frames, int frameCount);
    void renderLoop();
    void renderAhead(); // render lock held
    void dropLookahead(); // render lock held
    void setPlaying(bool playing);
    void waitUntilDrained();

    std::unique_ptr<Source> source_;
    const std::size_t chunkFrames_;
    LookaheadRing ring_;
    std::vector<float> scratch_;
    AudioOutput output_;

    std::mutex renderLock_;
    RenderState state_ = RenderState::Idle; // under renderLock_
    std::uint64_t position_ = 0; // frames rendered of the current pass, under renderLock_
    bool quit_ = false; // under renderLock_
    sem_t wake_ {};
    std::thread renderThread_;

    std::atomic<bool> playing_ { false };
    std::atomic<bool> rendering_ { false }; // state_ == Rendering, for the callback
};

} // namespace mci
