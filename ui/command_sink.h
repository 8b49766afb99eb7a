#pragma once
// Where the windows' events go: one sink, installed by the application at start-up, so the
// windows never depend on the dispatcher.
#include "ui/command_codes.h"

#include <cstdint>
#include <string>

using CommandSink = void (*)(std::int16_t& code, std::uint8_t source);

void setCommandSink(CommandSink sink);

// Hands code (by reference: the sink may change it) and source (command_codes.h) to the sink;
// nothing happens while none is installed.
void sendCommand(std::int16_t& code, std::uint8_t source);

// Where files given from outside go (a drop on the main window): opened and played.
using FileSink = void (*)(const std::string& path);
void setFileSink(FileSink sink);
void sendFile(const std::string& path);
