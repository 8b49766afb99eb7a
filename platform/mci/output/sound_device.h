#pragma once
// An open stream to the sound system that plays an Output, as the output pool holds it. Made and
// destroyed on the pool's thread only.
#include "platform/mci/output/output.h"

#include <memory>
#include <string>

namespace mci {

class SoundDevice {
public:
    virtual ~SoundDevice() = default;
    // True once the stream is gone for good (its server went away, a call failed).
    virtual bool lost() const = 0;
    // Once lost: the call that failed and the sound system's own words for it.
    virtual std::string lostReason() const = 0;
};

// A stream that a PipeWire server pulls `blockFrames` frames at a time from, once per graph cycle;
// null when no PipeWire server answers.
std::unique_ptr<SoundDevice> openPipeWireDevice(Output& output, std::size_t blockFrames);

// A stream to a PulseAudio-compatible server that queues `blockFrames` frames per request and
// a few requests ahead, and drops its queue at a stop; null when no such server answers.
std::unique_ptr<SoundDevice> openPulseDevice(Output& output, std::size_t blockFrames);

// Through SDL, whatever driver it picks; null when there is no usable sound device.
std::unique_ptr<SoundDevice> openSdlSoundDevice(Output& output, std::size_t blockFrames);

// Why a device did not open ("PulseAudio: Connection refused"), noted by the device functions on
// the pool's thread; the pool takes what its last open noted for the one line it reports.
void noteDeviceFailure(const std::string& why);
std::string takeDeviceFailures();

} // namespace mci
