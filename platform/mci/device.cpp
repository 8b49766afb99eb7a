#include "platform/mci/device.h"

#include "platform/mci/output_pool.h"
#include "platform/mci/playback.h"

namespace mci {

Device::Device(std::unique_ptr<Source> source)
    : source_(source.get())
    , playback_(std::make_shared<Playback>(std::move(source)))
{
}

Device::~Device()
{
    playback_->requestStop();
    if (!output_)
        return; // never played: nothing ever ran on the render thread
    // The output keeps the stop fade and plays it out, ahead of whatever plays next.
    output_->detach(*playback_);
    releaseOutput(output_);
    // The render thread holds the last reference, so it silences and frees the source itself:
    // it lets go only once asked to close.
    Playback* closing = playback_.get();
    playback_.reset();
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
        playback_->useOutput(output_);
        output_->attach(*playback_);
        scheduleRender(playback_);
    }
    playback_->requestPlay(fromFrame);
    return 0;
}

void Device::stop() { playback_->requestStop(); }

const char* Device::modeName() const { return playback_->playing() ? "playing" : "stopped"; }

} // namespace mci
