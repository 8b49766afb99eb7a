/*
 * Keeps the hook in one atomic pointer, loaded once per call so the null test and the call see the
 * same value.
 */
#include "platform/mci/transport/mode_hook.h"

#include <atomic>

namespace mci {
namespace {
    std::atomic<ModeChangeHook> modeChangeHook { nullptr };
}

void setModeChangeHook(ModeChangeHook hook) noexcept { modeChangeHook.store(hook); }

void callModeChangeHook() noexcept
{
    if (auto hook = modeChangeHook.load())
        hook();
}

} // namespace mci
