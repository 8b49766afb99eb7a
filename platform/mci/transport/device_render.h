#pragma once
// A device's rendering side: the source, its lookahead ring and the requests the calling thread
// leaves for the render thread. The calling thread never calls the source itself (a synth's
// restart or silence can take long); it only swaps state under a short lock and leaves the work.
#include "platform/mci/core/source.h"
#include "platform/mci/output/output.h"
#include "platform/mci/transport/lookahead_ring.h"
#include "platform/mci/transport/render_thread.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace mci {

// Rendered beyond the output block the audio side takes at once, so the render thread keeps the
// same margin whatever block the sound device grants.
inline constexpr int lookaheadMillis = 90;

// Frames a piece's render is ahead of the audio callback at most, beyond one output block.
constexpr std::size_t lookaheadFrames(int sampleRate)
{
    return static_cast<std::size_t>(sampleRate) * lookaheadMillis / 1000;
}

class DeviceRender final : public Feed, public RenderJob {
public:
    explicit DeviceRender(std::unique_ptr<Source> source);

    const Source& source() const { return *source_; }
    bool playing() const { return playing_.load(); }
    bool paused() const { return paused_.load(); }

    // Calling thread.
    void useOutput(std::shared_ptr<Output> output);
    void requestPlay(std::optional<std::uint64_t> fromFrame);
    void requestStop();
    // A pause holds rendering and the audio side where they are: what was rendered ahead stays,
    // so a resume goes on with exactly the next frame (and, at a piece's end, still loops
    // seamlessly). Only a device that is rendering or playing out its end pauses.
    void requestPause();
    void requestResume();
    void requestClose();

    // Render thread.
    bool work() override;

    // Audio side, under the output's lock.
    bool fill(float* frames, std::size_t frameCount) override;
    std::size_t takeRest(float* frames, std::size_t maxFrames) override;
    std::size_t ready(std::size_t wanted) const override;
    bool settled() const override;

private:
    enum class State { Idle, Starting, Rendering, Ended };
    struct Restart {
        std::uint64_t frame;
        bool afterEnd;
    };

    void dropLookahead(); // lock_ held
    void setPlaying(bool playing);
    std::size_t renderRoom() const; // lock_ held: frames it may render now
    // lock_ held; true when a pause ended. goOn: what a queueing stream dropped at the pause
    // is played again.
    bool endPause(bool goOn);
    void wakeAfterPause(); // lock_ held

    std::unique_ptr<Source> source_;
    const std::size_t chunkFrames_;
    LookaheadRing ring_;
    std::vector<float> scratch_; // render thread only

    mutable std::mutex lock_; // never held while the source works
    std::shared_ptr<Output> output_; // set once, under lock_
    State state_ = State::Idle;
    std::uint64_t position_ = 0; // frames rendered of the current pass
    std::uint64_t generation_ = 0; // moves on whenever rendered frames become stale
    std::optional<Restart> pendingRestart_;
    bool pendingSilence_ = false;
    bool closing_ = false;

    std::atomic<bool> playing_ { false };
    std::atomic<bool> rendering_ { false }; // Starting or Rendering, for the audio side
    std::atomic<bool> paused_ { false }; // written under lock_, read by the audio side too
    bool primed_ = false; // audio side: a full block has been ready since the last restart
    bool delivered_ = false; // audio side: frames went out since the lookahead was last dropped
};

} // namespace mci
