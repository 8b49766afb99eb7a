#pragma once
// One open MCI device: the calling thread's handle on a piece that renders its lookahead on the
// engine's render thread and plays through an output shared with the devices before and after it.
#include "platform/mci/core/source.h"
#include "platform/mci/mci.h"
#include "platform/mci/output/output.h"

#include <memory>
#include <optional>

namespace mci {

class DeviceRender;

class Device {
public:
    explicit Device(std::unique_ptr<Source> source);
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    // Fades out and hands its output back; the source is silenced and freed on the render thread.
    ~Device();

    // fromFrame empty: go on from the current position. Returns at once: the render thread
    // renders the first block.
    MCIERROR play(std::optional<std::uint64_t> fromFrame);
    void stop();
    void pause();
    void resume();
    const char* modeName() const;
    // Only what never changes (rate, channels, length) may be read from the calling thread.
    const Source& source() const { return *source_; }

private:
    const Source* source_;
    std::shared_ptr<DeviceRender> render_;
    std::shared_ptr<Output> output_;
};

} // namespace mci
