// The engine module's entry points, under C names for the loader to look up; nothing else of
// the engine is exported, and those two carry the program's version (engine_module.map.in).
#include "platform/mci/mci.h"

extern "C" {

MCIERROR pktmEngineSendString(
    const char* command, char* returnString, unsigned int returnLength, void* callbackWindow)
{
    return mciSendStringA(command, returnString, returnLength, callbackWindow);
}

void pktmEngineSetModeChangeHook(MciModeChangeHook hook) { mciSetModeChangeHook(hook); }
}
