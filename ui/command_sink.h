#pragma once
// Where the windows' events go: one sink, installed by the application at start-up, so the
// windows never depend on the dispatcher.
#include <cstdint>
#include <string>

using CommandSink = void (*)(std::int16_t& code, std::uint8_t source);

void SetCommandSink(CommandSink sink);

// Hands code (by reference: the sink may change it) and source (0 main window, 1 About box)
// to the sink; nothing happens while none is installed.
void SendCommand(std::int16_t& code, std::uint8_t source);

// Where files given from outside go (a drop on the main window): opened and played.
using FileSink = void (*)(const std::string& path);
void SetFileSink(FileSink sink);
void SendFile(const std::string& path);
