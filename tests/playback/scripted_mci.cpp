/*
 * Plays the MCI service from one shared script: a test queues replies, runs the player code, then
 * reads what was recorded. A status request takes the next reply, then calls the hook before
 * returning. Other commands are just recorded and succeed with 0.
 */
#include "tests/playback/scripted_mci.h"

#include <cstring>

namespace {
MciModeChangeHook modeChangeHook = nullptr;
}

ScriptedMci& scriptedMci()
{
    // Lives as long as the process, so records and unused replies carry over unless cleared.
    static ScriptedMci mci;
    return mci;
}

void mciSetModeChangeHook(MciModeChangeHook hook) { modeChangeHook = hook; }

MCIERROR mciSendStringA(const char* command, char* returnString, unsigned int returnLength, void*)
{
    ScriptedMci& mci = scriptedMci();
    mci.commands.emplace_back(command);
    if (std::strncmp(command, "status ", 7) != 0)
        return 0;

    mci.statusBuffersSeen.emplace_back(returnString ? std::string(returnString, 16) : std::string());
    mci.statusLengthsSeen.push_back(returnLength);
    ScriptedStatus next { MCIERR_INVALID_DEVICE_NAME, "" };
    if (!mci.statusReplies.empty()) {
        next = mci.statusReplies.front();
        mci.statusReplies.pop_front();
    }
    if (returnString && returnLength > 0)
        std::snprintf(returnString, returnLength, "%s", next.reply.c_str());
    // Each scripted answer stands for a mode change, so the waiting loop wakes at once.
    if (modeChangeHook)
        modeChangeHook();
    return next.code;
}
