#include "ui/command_sink.h"

namespace {
CommandSink installedSink = nullptr;
}

void SetCommandSink(CommandSink sink) { installedSink = sink; }

void SendCommand(std::int16_t& code, std::uint8_t source)
{
    if (installedSink)
        installedSink(code, source);
}
