#pragma once
// What a device plays: a piece of known length that renders frame by frame. All calls come from
// the device's render side (its render thread, or the calling thread holding the render lock).
#include <cstddef>
#include <cstdint>

namespace mci {

class Source {
public:
    virtual ~Source() = default;
    virtual int sampleRate() const = 0;
    virtual int channels() const = 0;
    virtual std::uint64_t lengthFrames() const = 0;
    // Render chunks must be whole multiples of this (the synth's block).
    virtual std::size_t frameGranularity() const { return 1; }
    // Where a play from `frame` really starts.
    virtual std::uint64_t startFrameFor(std::uint64_t frame) const { return frame; }

    // Starts again at `frame`. With `afterEnd` the previous pass has just been rendered to its
    // end and this one follows it directly: sounding releases carry on across the seam.
    virtual void restart(std::uint64_t frame, bool afterEnd) = 0;
    virtual void render(float* frames, std::size_t count) = 0;
    // Stop: nothing may keep sounding, no note, no effect tail.
    virtual void silence() = 0;
};

} // namespace mci
