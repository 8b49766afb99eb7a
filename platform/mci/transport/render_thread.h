#pragma once
// The engine's one render thread: every playing device renders its lookahead here, and a closed
// device's last work (silencing its source, freeing it) happens here too, so the calling thread
// never waits on a synthesizer. Work runs in the order devices were scheduled, so a device that
// closes is silenced before the next one on the same synth starts. The thread exists only while
// some device has work scheduled.
#include <memory>

namespace mci {

class RenderJob {
public:
    virtual ~RenderJob() = default;
    // On the render thread: does what can be done now. False once the job is finished for good.
    virtual bool work() = 0;
};

// Calling thread: the job takes part until its work() returns false.
void scheduleRender(std::shared_ptr<RenderJob> job);

// Any thread, async-signal-safe: there may be work.
void wakeRenderThread() noexcept;

} // namespace mci
