#include "platform/mci/device.h"

#include "platform/mci/output/output_pool.h"
#include "platform/mci/transport/device_render.h"

namespace mci {

Device::Device(std::unique_ptr<Source> source)
    : source_(source.get())
    , render_(std::make_shared<DeviceRender>(std::move(source)))
{
}

Device::~Device()
{
    render_->requestStop();
    if (!output_)
        return; // never played: nothing ever ran on the render thread
    // The output keeps the stop fade and plays it out, ahead of whatever plays next.
    output_->detach(*render_);
    releaseOutput(output_);
    // The render thread holds the last reference, so it silences and frees the source itself:
    // it lets go only once asked to close.
    DeviceRender* closing = render_.get();
    render_.reset();
    closing->requestClose();
    wakeRenderThread();
}

MCIERROR Device::play(std::optional<std::uint64_t> fromFrame)
{
    const auto length = source_->lengthFrames();
    if (fromFrame && *fromFrame > length)
        return MCIERR_OUTOFRANGE;
    if (!output_) {
        output_ = acquireOutput(source_->sampleRate(), source_->channels(), length);
        if (!output_)
            return MCIERR_HARDWARE;
        render_->useOutput(output_);
        output_->attach(*render_);
        scheduleRender(render_);
    }
    render_->requestPlay(fromFrame);
    return 0;
}

void Device::stop() { render_->requestStop(); }

void Device::pause() { render_->requestPause(); }

void Device::resume() { render_->requestResume(); }

const char* Device::modeName() const
{
    if (render_->paused())
        return "paused";
    return render_->playing() ? "playing" : "stopped";
}

} // namespace mci
