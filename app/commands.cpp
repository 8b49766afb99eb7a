#include "app/commands.h"

// Work in progress: the commands arrive with the dispatcher.
void DoCommand(std::int16_t&, std::uint8_t) { }

std::string SelectFile() { return {}; }
