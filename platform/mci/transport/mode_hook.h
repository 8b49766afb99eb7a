#pragma once
// The program's wake-up hook, callable from any engine thread.
namespace mci {

using ModeChangeHook = void (*)() noexcept;

// Set once at start, from the command layer; may be null.
void setModeChangeHook(ModeChangeHook hook) noexcept;
void callModeChangeHook() noexcept;

} // namespace mci
