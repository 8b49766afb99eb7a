#include "toolkit/style.h"

#include <fontconfig/fontconfig.h>

#include <memory>
#include <thread>

namespace toolkit {

namespace {

    // Parsing the configuration and mapping the font caches is most of what the first text on
    // the screen costs. fontconfig keeps one current configuration for the process: whoever
    // asks next (Qt's font database) finds it made.
    std::unique_ptr<std::thread>& readerThread()
    {
        static std::unique_ptr<std::thread> reader;
        return reader;
    }

    bool started = false;

} // namespace

void startReadingFontConfiguration()
{
    if (started)
        return;
    started = true;
    readerThread() = std::make_unique<std::thread>([] { FcInit(); });
}

void fontConfigurationRead()
{
    auto& reader = readerThread();
    if (reader && reader->joinable())
        reader->join();
    reader.reset();
}

} // namespace toolkit
