// A stand-in for the engine module with its two entry points: it answers every command with 0,
// which the real engine never does for the loader test's command.
#include "platform/mci/mci.h"

extern "C" {

MCIERROR pktmEngineSendString(const char*, char* returnString, unsigned int returnLength, void*)
{
    if (returnString != nullptr && returnLength > 0)
        returnString[0] = '\0';
    return 0;
}

void pktmEngineSetModeChangeHook(MciModeChangeHook) { }
}
