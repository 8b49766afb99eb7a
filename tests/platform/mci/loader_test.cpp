// The program's loader answers some commands without loading the engine: each such answer must
// be the one the engine itself gives while no device is open, and anything else goes to it.
#include "platform/mci/engine_loader.h"
#include "tests/platform/mci/engine_harness.h"

#include <gtest/gtest.h>

using namespace test_support;

TEST(EngineLoader, AnswersOnlyWhatTheEngineAnswersWith263WhenNothingIsOpen)
{
    struct Case {
        const char* command;
        bool shortcut;
    };
    const Case cases[] = {
        { "stop wavefile", true },
        { "close midifile", true },
        { "  CLOSE   Wave_1  ", true },
        { "Stop x", true },
        { "stop", false },
        { "stop ", false },
        { "stopwavefile", false },
        { "stop wavefile extra", false },
        { "stop \"wave file\"", false },
        { "stop wave-file", false },
        { "stop wavefile\t", false },
        { "close 曲", false },
        { "status wavefile mode", false },
        { "play wavefile from 0", false },
        { "open \"/no/such.wav\" type waveaudio alias wavefile", false },
        { "stop aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false },
    };
    for (const auto& [command, shortcut] : cases) {
        EXPECT_EQ(mci::isStopOrCloseOfAnAlias(command), shortcut) << command;
        if (shortcut) {
            EXPECT_EQ(send(command).code, MCIERR_INVALID_DEVICE_NAME) << command;
        }
    }
}
