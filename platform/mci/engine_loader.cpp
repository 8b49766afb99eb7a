// The program's side of the command-string service. The engine, with the audio stack it links
// (FluidSynth, libsndfile, SDL), is a module loaded at the first command that needs it, so a
// start, or a session that never plays, loads none of it. The module is found on the
// executable's run path: beside it, and in the installed library folder (for the build's
// executable, and a copy of it, the build folder).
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

template <typename Function> Function lookUp(void* module, const char* name)
{
    Function function = nullptr;
    void* symbol = dlsym(module, name);
    static_assert(sizeof function == sizeof symbol);
    std::memcpy(&function, &symbol, sizeof function);
    return function;
}

// Each folder of the program's own library search path in turn, its run path first. Named in
// full: a bare name would be searched from whoever calls dlopen, which a sanitizer's interceptor
// changes.
void* openModule()
{
    void* program = dlopen(nullptr, RTLD_NOW);
    Dl_serinfo size {};
    if (program == nullptr || dlinfo(program, RTLD_DI_SERINFOSIZE, &size) != 0)
        return nullptr;
    std::vector<std::max_align_t> storage(size.dls_size / sizeof(std::max_align_t) + 1);
    auto* info = reinterpret_cast<Dl_serinfo*>(storage.data());
    *info = size;
    if (dlinfo(program, RTLD_DI_SERINFO, info) != 0)
        return nullptr;
    for (unsigned int i = 0; i < info->dls_cnt; ++i) {
        const auto path = std::string(info->dls_serpath[i].dls_name) + "/" + PKTM_ENGINE_MODULE;
        if (void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
            return module;
    }
    return nullptr;
}

bool loadEngine()
{
    if (engineSend != nullptr)
        return true;
    void* module = openModule();
    if (module == nullptr) {
        const char* error = dlerror();
        mci::diagnostics::log(
            std::string("engine module not loaded: ") + (error != nullptr ? error : PKTM_ENGINE_MODULE));
        return false;
    }
    const auto send = lookUp<SendFunction>(module, "pktmEngineSendString");
    const auto setHook = lookUp<SetHookFunction>(module, "pktmEngineSetModeChangeHook");
    if (send == nullptr || setHook == nullptr) {
        mci::diagnostics::log("engine module without its entry points: " PKTM_ENGINE_MODULE);
        dlclose(module);
        return false;
    }
    setHook(hook);
    engineSetHook = setHook;
    engineSend = send;
    return true;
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
