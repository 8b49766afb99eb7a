// pause and resume through the command strings, on the offline sink: a pause holds the frame it
// has reached, a resume goes on with exactly the next one, and a pause at a piece's end keeps
// the loop seamless.
#include "tests/platform/mci/engine_harness.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/wave_writer.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace test_support;

namespace {

constexpr int rate = 44100;

class Pause : public ::testing::Test {
protected:
    void SetUp() override
    {
        installWakeHook();
        source_ = encodeWave({ WaveEncoding::Pcm16, rate, 1, false }, testSignal(rate, 1));
        writeFileBytes(path_, source_.bytes);
        ASSERT_EQ(send("open " + quoted(path_) + " type waveaudio alias wavefile").code, 0u);
    }
    void TearDown() override { send("close wavefile"); }

    // Every sample in [from, to) of output is silence.
    static bool silent(const std::vector<float>& output, std::size_t from, std::size_t to)
    {
        return std::all_of(output.begin() + static_cast<std::ptrdiff_t>(from),
            output.begin() + static_cast<std::ptrdiff_t>(to), [](float s) { return s == 0.0f; });
    }

    // output[at, at + count) is the source from sourceAt on.
    bool sourceAt(
        const std::vector<float>& output, std::size_t at, std::size_t sourceAt, std::size_t count) const
    {
        return at + count <= output.size() && sourceAt + count <= source_.decoded.size()
            && std::equal(output.begin() + static_cast<std::ptrdiff_t>(at),
                output.begin() + static_cast<std::ptrdiff_t>(at + count),
                source_.decoded.begin() + static_cast<std::ptrdiff_t>(sourceAt));
    }

    ScratchFolder folder_;
    const std::string path_ = folder_.file("piece.wav");
    EncodedWave source_;
};

TEST_F(Pause, ResumeGoesOnWithExactlyTheNextFrame)
{
    // A resume, or a play without a position, ends the pause the same way.
    for (const char* goOn : { "resume wavefile", "play wavefile" }) {
        OutputCapture capture(rate * 4);
        ASSERT_EQ(send("play wavefile from 0").code, 0u);
        ASSERT_TRUE(waitForCaptured(capture, rate / 4));
        const auto wakes = wakeCount();
        ASSERT_EQ(send("pause wavefile").code, 0u);
        EXPECT_GT(wakeCount(), wakes) << goOn;
        EXPECT_EQ(send("status wavefile mode").reply, "paused") << goOn;
        const auto pausedAt = capture.samples();
        // Long enough that an unpaused piece would have reached its end meanwhile.
        ASSERT_TRUE(waitForCaptured(capture, pausedAt + rate));
        EXPECT_EQ(send("pause wavefile").code, 0u); // paused already: nothing changes
        EXPECT_EQ(send("status wavefile mode").reply, "paused") << goOn;
        const auto resumedAt = capture.samples();
        ASSERT_EQ(send(goOn).code, 0u);
        EXPECT_EQ(send("status wavefile mode").reply, "playing") << goOn;
        ASSERT_TRUE(waitForCaptured(capture, resumedAt + rate - pausedAt));
        const auto output = capture.taken();
        EXPECT_TRUE(sourceAt(output, 0, 0, pausedAt)) << goOn;
        EXPECT_TRUE(silent(output, pausedAt, resumedAt)) << goOn;
        EXPECT_TRUE(sourceAt(output, resumedAt, pausedAt, rate - pausedAt)) << goOn;
        ASSERT_EQ(send("stop wavefile").code, 0u);
    }
}

TEST_F(Pause, APauseAtTheRenderedEndIsNotTheEndAndTheLoopStaysSeamless)
{
    OutputCapture capture(rate * 6);
    ASSERT_EQ(send("play wavefile from 0").code, 0u);
    // Rendered to its end (the lookahead is ahead of what is heard), the rest still to play.
    while (send("status wavefile mode").reply == "playing")
        ASSERT_TRUE(capture.pull());
    ASSERT_LT(capture.samples(), static_cast<std::size_t>(rate));
    ASSERT_EQ(send("pause wavefile").code, 0u);
    // The program restarts a piece that reads "stopped"; a paused one must not read so.
    EXPECT_EQ(send("status wavefile mode").reply, "paused");
    const auto pausedAt = capture.samples();
    ASSERT_TRUE(waitForCaptured(capture, pausedAt + rate / 2));
    const auto resumedAt = capture.samples();
    const auto wakes = wakeCount();
    ASSERT_EQ(send("resume wavefile").code, 0u);
    // Back at the end: the program's loop is woken and restarts it right after the last frame.
    EXPECT_EQ(send("status wavefile mode").reply, "stopped");
    EXPECT_GT(wakeCount(), wakes);
    ASSERT_TRUE(loopUntilCaptured("wavefile", capture, resumedAt + (rate - pausedAt) + rate / 2));
    const auto output = capture.taken();
    EXPECT_TRUE(sourceAt(output, 0, 0, pausedAt));
    EXPECT_TRUE(silent(output, pausedAt, resumedAt));
    const auto rest = rate - pausedAt;
    EXPECT_TRUE(sourceAt(output, resumedAt, pausedAt, rest));
    EXPECT_TRUE(sourceAt(output, resumedAt + rest, 0, rate / 2));
}

TEST_F(Pause, OnlyAPlayingDevicePauses)
{
    // Opened, never played: a pause leaves it stopped, and a resume does not start it.
    EXPECT_EQ(send("pause wavefile").code, 0u);
    EXPECT_EQ(send("status wavefile mode").reply, "stopped");
    EXPECT_EQ(send("resume wavefile").code, 0u);
    EXPECT_EQ(send("status wavefile mode").reply, "stopped");

    OutputCapture capture(rate * 2);
    ASSERT_EQ(send("play wavefile from 0").code, 0u);
    EXPECT_EQ(send("resume wavefile").code, 0u);
    EXPECT_EQ(send("status wavefile mode").reply, "playing");
    ASSERT_EQ(send("pause wavefile").code, 0u);
    // Stop and a play from a position end a pause.
    ASSERT_EQ(send("stop wavefile").code, 0u);
    EXPECT_EQ(send("status wavefile mode").reply, "stopped");
    ASSERT_EQ(send("play wavefile from 0").code, 0u);
    ASSERT_EQ(send("pause wavefile").code, 0u);
    ASSERT_EQ(send("play wavefile from 500").code, 0u);
    EXPECT_EQ(send("status wavefile mode").reply, "playing");
    const auto at = capture.samples();
    ASSERT_TRUE(waitForCaptured(capture, at + rate / 4));
    const auto output = capture.taken();
    // After the short fade of what was rendered ahead.
    const auto from = source_.decoded.begin() + rate / 2;
    const auto found
        = std::search(output.begin() + static_cast<std::ptrdiff_t>(at), output.end(), from, from + 2000);
    EXPECT_LE(found - output.begin(), static_cast<std::ptrdiff_t>(at + rate * 3 / 1000));
}

struct CommandCase {
    const char* command;
    MCIERROR code;
    const char* reply;
};

TEST_F(Pause, CommandsAreParsedAndBoundedLikeTheOthers)
{
    const CommandCase cases[] = {
        { "pause", MCIERR_MISSING_DEVICE_NAME, "" },
        { "resume", MCIERR_MISSING_DEVICE_NAME, "" },
        { "pause other", MCIERR_INVALID_DEVICE_NAME, "" },
        { "resume other", MCIERR_INVALID_DEVICE_NAME, "" },
        { "pause wavefile now", MCIERR_UNRECOGNIZED_KEYWORD, "" },
        { "resume wavefile from 0", MCIERR_UNRECOGNIZED_KEYWORD, "" },
        { "PAUSE WaveFile", 0, "" },
        { "Resume WAVEFILE", 0, "" },
        { "status wavefile length", 0, "1000" },
        { "status wavefile LENGTH", 0, "1000" },
        { "status wavefile mode length", MCIERR_FLAGS_NOT_COMPATIBLE, "" },
        { "status wavefile length length", MCIERR_DUPLICATE_FLAGS, "" },
        { "status wavefile", MCIERR_MISSING_PARAMETER, "" },
        { "status other length", MCIERR_INVALID_DEVICE_NAME, "" },
    };
    for (const CommandCase& c : cases) {
        const auto result = send(c.command);
        EXPECT_EQ(result.code, c.code) << c.command;
        EXPECT_EQ(result.reply, c.reply) << c.command;
    }
}

TEST_F(Pause, LengthInWholeMilliseconds)
{
    const std::string odd = folder_.file("odd.wav");
    // 22,051 frames at 22,050 Hz: one second and a frame, which is still 1000 ms.
    writeFileBytes(odd, encodeWave({ WaveEncoding::Pcm16, 22050, 2, false }, testSignal(22051, 2)).bytes);
    ASSERT_EQ(send("open " + quoted(odd) + " type waveaudio alias odd").code, 0u);
    EXPECT_EQ(send("status odd length").reply, "1000");
    send("close odd");
}

} // namespace
