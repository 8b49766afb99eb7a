// A program whose engine module is not on its run path (this test links the loader alone): every
// command that needs the engine answers 266, and the diagnostic log says why.
#include "platform/mci/mci.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

[[noreturn]] void playWithoutEngine(const char* debug)
{
    if (debug == nullptr)
        unsetenv("POKOTAMU_LITE_DEBUG");
    else
        setenv("POKOTAMU_LITE_DEBUG", debug, 1);
    const auto code = mciSendStringA("play wavefile from 0", nullptr, 0, nullptr);
    std::exit(code == MCIERR_CANNOT_LOAD_DRIVER ? 0 : 1);
}

} // namespace

TEST(EngineLoaderLogDeathTest, AModuleNotFoundIsLoggedOnlyWhenAsked)
{
    EXPECT_EXIT(playWithoutEngine(nullptr), ::testing::ExitedWithCode(0), "^$");
    EXPECT_EXIT(playWithoutEngine("1"), ::testing::ExitedWithCode(0),
        "^pokotamu-lite: engine module not loaded: .*pokotamu-lite-engine\\.so.*\n$");
}
