#include "ui/command_sink.h"

namespace {
CommandSink installedSink = nullptr;
FileSink installedFileSink = nullptr;
}

void SetCommandSink(CommandSink sink) { installedSink = sink; }

void SendCommand(std::int16_t& code, std::uint8_t source)
{
    if (installedSink)
        installedSink(code, source);
}

void SetFileSink(FileSink sink) { installedFileSink = sink; }

void SendFile(const std::string& path)
{
    if (installedFileSink)
        installedFileSink(path);
}
