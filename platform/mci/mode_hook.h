#pragma once
// The program's wake-up hook, callable from any engine thread.
namespace mci {
void callModeChangeHook() noexcept;
}
