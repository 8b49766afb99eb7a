#pragma once
// SDL audio devices that play an Output. Called from the output pool's thread only: SDL's audio
// subsystem runs only while some device is open.
#include "platform/mci/output/output.h"

#include <cstdint>

namespace mci {

using SdlDeviceId = std::uint32_t;

// Opens and starts a device that pulls from `output`; 0 when there is no usable sound device.
// The output learns the block SDL granted.
SdlDeviceId openSdlDevice(Output& output, std::size_t wantedBlockFrames);
void closeSdlDevice(SdlDeviceId device);
// True once SDL has given the device up (its server went away, say).
bool sdlDeviceLost(SdlDeviceId device);

// Starts a detached thread that may call SDL. False when none can be made.
bool startSdlThread(void (*run)(void*), void* user);

} // namespace mci
