// How devices behave over time: lookahead, restarts, the wake-up hook, a missing sound device,
// and nothing left running once every device is closed.
#include "platform/mci/device.h"
#include "platform/mci/output/output_seams.h"
#include "tests/platform/mci/engine_harness.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/wave_writer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using namespace test_support;

namespace {

constexpr int rate = 44100;

class Engine : public ::testing::Test {
protected:
    void SetUp() override
    {
        installWakeHook();
        source_ = encodeWave({ WaveEncoding::Pcm16, rate, 1, false }, testSignal(rate, 1));
        writeFileBytes(path_, source_.bytes);
    }
    void TearDown() override { mciSendStringA("close wavefile", nullptr, 0, nullptr); }

    void open() { ASSERT_EQ(send("open " + quoted(path_) + " type waveaudio alias wavefile").code, 0u); }

    // Where the first `count` samples of the source start in `output`, searching from `from`.
    std::size_t findSourceStart(
        const std::vector<float>& output, std::size_t from, std::size_t count = 2000) const
    {
        const auto it = std::search(output.begin() + static_cast<std::ptrdiff_t>(from), output.end(),
            source_.decoded.begin(), source_.decoded.begin() + static_cast<std::ptrdiff_t>(count));
        return static_cast<std::size_t>(it - output.begin());
    }

    ScratchFolder folder_;
    const std::string path_ = folder_.file("second.wav");
    EncodedWave source_;
};

std::size_t threadCount()
{
    return static_cast<std::size_t>(std::distance(
        std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator {}));
}

// The thread count once it stops falling towards `expected` (generous deadline). A joined thread
// can still be listed in /proc for a moment: join returns before the kernel has released it.
std::size_t threadCountSettlingAt(std::size_t expected)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto count = threadCount();
    while (count > expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        count = threadCount();
    }
    return count;
}

// The thread count once no output is left from an earlier test (generous deadline): its device's
// thread may still be winding down when the next test starts.
std::size_t idleThreadCount()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (mci::outputsHeld() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(mci::outputsHeld(), 0u) << "an earlier output never closed";
    // Its joined thread can still be listed for a moment: the count once it stops falling.
    auto count = threadCount();
    for (int look = 0; look < 100; ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto now = threadCount();
        if (now >= count)
            break;
        count = now;
    }
    return count;
}

// One audio block in flight while a command runs, plus the few ms of ramp.
constexpr std::size_t inFlight = 2048 + rate * 3 / 1000;

} // namespace

TEST_F(Engine, PlayFromZeroMidPieceRestartsAtOnce)
{
    open();
    OutputCapture capture(rate * 4);
    ASSERT_EQ(send("play wavefile from 0").code, 0u);
    ASSERT_TRUE(waitForCaptured(capture, rate / 4));
    ASSERT_EQ(send("play wavefile from 0").code, 0u);
    const auto restartedAt = capture.samples();
    ASSERT_TRUE(waitForCaptured(capture, restartedAt + rate / 4));
    const auto output = capture.taken();
    EXPECT_EQ(findSourceStart(output, 0), 0u);
    const auto second = findSourceStart(output, 1);
    ASSERT_LT(second, output.size());
    EXPECT_LE(second, restartedAt + inFlight);
}

TEST_F(Engine, WithoutARestartTheLookaheadPlaysOutThenSilence)
{
    open();
    const auto wakesBefore = wakeCount();
    OutputCapture capture(rate * 4);
    ASSERT_EQ(send("play wavefile from 0").code, 0u);
    EXPECT_EQ(send("status wavefile mode").reply, "playing");
    // Nobody restarts it, as while a modal window is up.
    ASSERT_TRUE(waitForCaptured(capture, rate * 3 / 2));
    EXPECT_EQ(send("status wavefile mode").reply, "stopped");
    EXPECT_GE(wakeCount(), wakesBefore + 2); // playing, then stopped at the rendered end
    auto output = capture.taken();
    ASSERT_GE(output.size(), source_.decoded.size());
    EXPECT_TRUE(std::equal(source_.decoded.begin(), source_.decoded.end(), output.begin()));
    EXPECT_TRUE(std::all_of(output.begin() + rate, output.end(), [](float s) { return s == 0.0f; }));

    // The position stays at the end: only "from 0" plays it again, from its first frame.
    EXPECT_EQ(send("play wavefile").code, 0u);
    EXPECT_EQ(send("status wavefile mode").reply, "stopped");
    const auto lateAt = capture.samples();
    ASSERT_EQ(send("play wavefile from 0").code, 0u);
    ASSERT_TRUE(waitForCaptured(capture, lateAt + rate / 4));
    output = capture.taken();
    EXPECT_LE(findSourceStart(output, lateAt), lateAt + 2048);
}

TEST_F(Engine, StopSilencesWithinAFewMilliseconds)
{
    open();
    OutputCapture capture(rate * 4);
    ASSERT_EQ(send("play wavefile from 0").code, 0u);
    ASSERT_TRUE(waitForCaptured(capture, rate / 4));
    ASSERT_EQ(send("stop wavefile ").code, 0u);
    const auto stoppedAt = capture.samples();
    EXPECT_EQ(send("status wavefile mode").reply, "stopped");
    ASSERT_TRUE(waitForCaptured(capture, stoppedAt + rate / 4));
    const auto output = capture.taken();
    EXPECT_TRUE(std::all_of(output.begin() + static_cast<std::ptrdiff_t>(stoppedAt + inFlight), output.end(),
        [](float s) { return s == 0.0f; }));
}

// Play as the program sends it during playback: stop, close, open, play. The old piece fades out
// over its ramp and the new one follows on the same output, from its first frame.
TEST_F(Engine, PlayAgainReusesTheOutputAndFollowsTheFadeDirectly)
{
    open();
    OutputCapture capture(rate * 4);
    ASSERT_EQ(send("play wavefile from 0").code, 0u);
    const auto opened = mci::outputsOpened();
    ASSERT_TRUE(waitForCaptured(capture, rate / 4));
    const auto stoppedAt = capture.samples();
    for (const auto* command : { "stop wavefile", "close wavefile" })
        ASSERT_EQ(send(command).code, 0u) << command;
    open();
    ASSERT_EQ(send("play wavefile from 0").code, 0u);
    EXPECT_EQ(mci::outputsOpened(), opened);
    ASSERT_TRUE(waitForCaptured(capture, stoppedAt + rate / 4));

    const auto output = capture.taken();
    ASSERT_EQ(findSourceStart(output, 0), 0u);
    const std::size_t ramp = rate * 3 / 1000;
    for (std::size_t i = 0; i < ramp; ++i) {
        const float gain = static_cast<float>(ramp - i - 1) / static_cast<float>(ramp);
        ASSERT_FLOAT_EQ(output[stoppedAt + i], source_.decoded[stoppedAt + i] * gain) << i;
    }
    EXPECT_EQ(findSourceStart(output, stoppedAt), stoppedAt + ramp);
}

// The same on the sound device itself (SDL's dummy driver): no reopen, and the output closes
// once it has gone unused for a moment.
TEST_F(Engine, PlayAgainKeepsTheSoundDeviceOpen)
{
    const auto idle = idleThreadCount();
    open();
    const auto opened = mci::outputsOpened();
    ASSERT_EQ(send("play wavefile from 0").code, 0u);
    for (int again = 0; again < 5; ++again) {
        for (const auto* command : { "stop wavefile", "close wavefile" })
            ASSERT_EQ(send(command).code, 0u) << command;
        open();
        ASSERT_EQ(send("play wavefile from 0").code, 0u);
        EXPECT_EQ(send("status wavefile mode").reply, "playing");
    }
    EXPECT_EQ(mci::outputsOpened(), opened + 1);
    ASSERT_EQ(send("close wavefile").code, 0u);
    EXPECT_EQ(threadCountSettlingAt(idle), idle);
}

namespace {

struct SourceCalls {
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> onCaller { 0 };
    std::atomic<int> elsewhere { 0 };
    std::atomic<bool> destroyed { false };
    void note() { ++(std::this_thread::get_id() == caller ? onCaller : elsewhere); }
};

// Notes the thread of every call that may take long with a synth: restart, render, silence and
// its own end.
class ThreadNotingSource final : public mci::Source {
public:
    explicit ThreadNotingSource(SourceCalls& calls)
        : calls_(calls)
    {
    }
    ~ThreadNotingSource() override
    {
        calls_.note();
        calls_.destroyed = true;
    }
    int sampleRate() const override { return rate; }
    int channels() const override { return 1; }
    std::uint64_t lengthFrames() const override { return rate; }
    void restart(std::uint64_t, bool) override { calls_.note(); }
    void render(float* frames, std::size_t count) override
    {
        calls_.note();
        std::fill_n(frames, count, 0.5f);
    }
    void silence() override { calls_.note(); }

private:
    SourceCalls& calls_;
};

} // namespace

// Play, stop and close only leave work: the source is restarted, rendered, silenced and freed on
// the render thread, never on the thread that sends commands.
TEST(EngineThreads, TheCallingThreadNeverRunsTheSource)
{
    static SourceCalls calls; // outlives the device, whose source ends on the render thread
    OutputCapture capture(rate * 2);
    {
        mci::Device device(std::make_unique<ThreadNotingSource>(calls));
        ASSERT_EQ(device.play(0), 0u);
        ASSERT_TRUE(waitForCaptured(capture, rate / 4));
        device.stop();
        ASSERT_EQ(device.play(0), 0u);
        ASSERT_TRUE(waitForCaptured(capture, capture.samples() + rate / 4));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!calls.destroyed && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(calls.destroyed);
    EXPECT_EQ(calls.onCaller, 0);
    EXPECT_GT(calls.elsewhere, 3);
    const auto output = capture.taken();
    EXPECT_NE(std::find(output.begin(), output.end(), 0.5f), output.end());
}

TEST_F(Engine, NoSoundDeviceFailsPlayAndTheNextPlayTriesAgain)
{
    open();
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_EQ(send("play wavefile from 0").code, MCIERR_HARDWARE);
    EXPECT_EQ(send("status wavefile mode").reply, "stopped");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_EQ(send("play wavefile from 0").code, 0u);
    EXPECT_EQ(send("status wavefile mode").reply, "playing");
}

TEST_F(Engine, NothingRunsWhileNoDeviceIsOpen)
{
    const auto idle = idleThreadCount();
    open();
    EXPECT_EQ(threadCount(), idle); // an open device does nothing until it plays
    ASSERT_EQ(send("play wavefile from 0").code, 0u);
    EXPECT_GT(threadCount(), idle);
    ASSERT_EQ(send("close wavefile").code, 0u);
    EXPECT_EQ(threadCountSettlingAt(idle), idle);
}
