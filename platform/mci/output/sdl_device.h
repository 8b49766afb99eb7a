#pragma once
// The SDL side the output pool needs besides the device itself (openSdlSoundDevice in
// sound_device.h).
namespace mci {

// Starts a detached thread that may call SDL. False when none can be made.
bool startSdlThread(void (*run)(void*), void* user);

} // namespace mci
