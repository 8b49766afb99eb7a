/*
 * Keeps one command sink and one file sink for the whole process; setting either replaces the
 * previous one, and null stops delivery.
 */
#include "ui/command_sink.h"

namespace {
CommandSink installedSink = nullptr;
FileSink installedFileSink = nullptr;
}

void setCommandSink(CommandSink sink) { installedSink = sink; }

void sendCommand(std::int16_t& code, std::uint8_t source)
{
    if (installedSink)
        installedSink(code, source);
}

void setFileSink(FileSink sink) { installedFileSink = sink; }

void sendFile(const std::string& path)
{
    if (installedFileSink)
        installedFileSink(path);
}
