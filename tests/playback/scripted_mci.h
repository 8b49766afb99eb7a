#pragma once
// A stand-in MCI service for the player's tests: records every command and answers status
// requests from a script, so the exact texts and the loop's decisions can be checked.
#include "platform/mci/mci.h"

#include <deque>
#include <string>
#include <vector>

struct ScriptedStatus {
    MCIERROR code;
    std::string reply;
};

struct ScriptedMci {
    std::vector<std::string> commands;
    std::deque<ScriptedStatus> statusReplies; // 263 once they run out
    std::vector<std::string> statusBuffersSeen; // the reply buffer as it arrived
    std::vector<unsigned int> statusLengthsSeen;
};

ScriptedMci& scriptedMci();
