// The loader takes only an engine module of the program's own version. This program's run path
// holds a module of another version, and for the second test program after it one of the right
// version (both stand-ins that answer every command with 0).
#include "platform/mci/mci.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

[[noreturn]] void playAndExitWithTheAnswer()
{
    setenv("POKOTAMU_LITE_DEBUG", "1", 1);
    const auto code = mciSendStringA("play wavefile from 0", nullptr, 0, nullptr);
    std::exit(static_cast<int>(code == 0 ? 0 : code - 256)); // 266 exits 10
}

} // namespace

#ifdef PKTM_MATCHING_MODULE_FOLLOWS
TEST(EngineLoaderVersionDeathTest, AModuleOfAnotherVersionIsPassedOverForTheNextFolders)
{
    EXPECT_EXIT(playAndExitWithTheAnswer(), ::testing::ExitedWithCode(0),
        "^pokotamu-lite: engine module of another version \\(this program is [0-9.]+\\): "
        ".*/stale/pokotamu-lite-engine\\.so\n$");
}
#else
TEST(EngineLoaderVersionDeathTest, AModuleOfAnotherVersionAnswersAsAMissingOneAndIsLogged)
{
    EXPECT_EXIT(playAndExitWithTheAnswer(), ::testing::ExitedWithCode(MCIERR_CANNOT_LOAD_DRIVER - 256),
        "^pokotamu-lite: engine module of another version \\(this program is [0-9.]+\\): "
        ".*/stale/pokotamu-lite-engine\\.so\n"
        "pokotamu-lite: engine module not loaded: .*pokotamu-lite-engine\\.so.*\n$");
}
#endif
