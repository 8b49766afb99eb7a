// The program's side of the command-string service. The engine, with the audio stack it links
// (FluidSynth, libsndfile, SDL), is a module loaded at the first command that needs it, so a
// start, or a session that never plays, loads none of it. The module is found on the
// executable's run path: beside it, and in the installed library folder (for the build's
// executable, and a copy of it, the build folder). A module is taken only if its entry points
// carry this program's version, so a stale module left installed is passed over.
#include "platform/mci/engine_loader.h"
#include "platform/mci/core/diagnostics.h"
#include "platform/mci/mci.h"

#include <cstddef>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace {

using SendFunction = MCIERROR (*)(const char*, char*, unsigned int, void*);
using SetHookFunction = void (*)(MciModeChangeHook);

// Calling thread only, as every command.
SendFunction engineSend = nullptr;
SetHookFunction engineSetHook = nullptr;
MciModeChangeHook hook = nullptr;

// The entry points' symbol version (engine_module.map.in): the program's own version.
constexpr const char* engineVersion = "POKOTAMU_LITE_ENGINE_" PKTM_ENGINE_VERSION;

template <typename Function> Function lookUp(void* module, const char* name)
{
    Function function = nullptr;
    void* symbol = dlvsym(module, name, engineVersion);
    static_assert(sizeof function == sizeof symbol);
    std::memcpy(&function, &symbol, sizeof function);
    return function;
}

// Takes the module at `path` if it has this program's entry points; otherwise closes it and
// says why in the log's detail.
bool takeModule(void* module, const std::string& path)
{
    const auto send = lookUp<SendFunction>(module, "pktmEngineSendString");
    const auto setHook = lookUp<SetHookFunction>(module, "pktmEngineSetModeChangeHook");
    if (send != nullptr && setHook != nullptr) {
        setHook(hook);
        engineSetHook = setHook;
        engineSend = send;
        return true;
    }
    if (dlsym(module, "pktmEngineSendString") != nullptr)
        mci::diagnostics::detail(
            "engine module of another version (this program is " PKTM_ENGINE_VERSION "): " + path);
    else
        mci::diagnostics::detail("engine module without its entry points: " + path);
    dlclose(module);
    return false;
}

// Each folder of the program's own library search path in turn, its run path first; the first
// module there of this program's version. Named in full: a bare name would be searched from
// whoever calls dlopen, which a sanitizer's interceptor changes.
bool loadEngine()
{
    if (engineSend != nullptr)
        return true;
    std::string error = PKTM_ENGINE_MODULE;
    void* program = dlopen(nullptr, RTLD_NOW);
    Dl_serinfo size {};
    if (program != nullptr && dlinfo(program, RTLD_DI_SERINFOSIZE, &size) == 0) {
        std::vector<std::max_align_t> storage(size.dls_size / sizeof(std::max_align_t) + 1);
        auto* info = reinterpret_cast<Dl_serinfo*>(storage.data());
        *info = size;
        if (dlinfo(program, RTLD_DI_SERINFO, info) == 0) {
            for (unsigned int i = 0; i < info->dls_cnt; ++i) {
                const auto path = std::string(info->dls_serpath[i].dls_name) + "/" + PKTM_ENGINE_MODULE;
                if (void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
                    if (takeModule(module, path))
                        return true;
                } else if (const char* failed = dlerror()) {
                    error = failed;
                }
            }
        }
    }
    // Every later command tries again: the first failure is reported, the rest is detail.
    static bool reported = false;
    if (reported)
        mci::diagnostics::detail("engine module not loaded: " + error);
    else
        mci::diagnostics::report("engine module not loaded: " + error);
    reported = true;
    return false;
}

MCIERROR answer(MCIERROR error, char* returnString, unsigned int returnLength)
{
    if (returnString != nullptr && returnLength > 0)
        returnString[0] = '\0';
    return error;
}

} // namespace

MCIERROR mciSendStringA(
    const char* command, char* returnString, unsigned int returnLength, void* callbackWindow)
{
    if (engineSend == nullptr && command != nullptr && mci::isStopOrCloseOfAnAlias(command))
        return answer(MCIERR_INVALID_DEVICE_NAME, returnString, returnLength);
    if (!loadEngine())
        return answer(MCIERR_CANNOT_LOAD_DRIVER, returnString, returnLength);
    return engineSend(command, returnString, returnLength, callbackWindow);
}

void mciSetModeChangeHook(MciModeChangeHook modeChangeHook)
{
    hook = modeChangeHook;
    if (engineSetHook != nullptr)
        engineSetHook(modeChangeHook);
}
