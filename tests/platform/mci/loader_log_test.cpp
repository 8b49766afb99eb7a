// A program whose engine module is not on its run path (this test links the loader alone): every
// command that needs the engine answers 266, and the log says why once; the detail, each time.
#include "platform/mci/mci.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

[[noreturn]] void playWithoutEngine(const char* debug)
{
    if (debug == nullptr)
        unsetenv("POKOTAMU_LITE_DEBUG");
    else
        setenv("POKOTAMU_LITE_DEBUG", debug, 1);
    const auto first = mciSendStringA("open x.wav type waveaudio alias wavefile", nullptr, 0, nullptr);
    const auto second = mciSendStringA("play wavefile from 0", nullptr, 0, nullptr);
    std::exit(first == MCIERR_CANNOT_LOAD_DRIVER && second == MCIERR_CANNOT_LOAD_DRIVER ? 0 : 1);
}

} // namespace

TEST(EngineLoaderLogDeathTest, AModuleNotFoundIsReportedOnceAndEachTimeWhenAsked)
{
    const std::string line
        = "pokotamu-lite: engine module not loaded: [^\n]*pokotamu-lite-engine\\.so[^\n]*\n";
    EXPECT_EXIT(playWithoutEngine(nullptr), ::testing::ExitedWithCode(0), "^" + line + "$");
    EXPECT_EXIT(playWithoutEngine("1"), ::testing::ExitedWithCode(0), "^" + line + line + "$");
}
