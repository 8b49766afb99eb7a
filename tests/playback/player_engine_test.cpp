// The looping player over the real engine (SDL's dummy driver plays in real time, silently).
#include "platform/mci/mci.h"
#include "playback/player.h"
#include "tests/support/fixtures.h"
#include "tests/support/qt_app.h"
#include "tests/support/wave_writer.h"

#include <QDialog>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

using test_support::ScratchFolder;

std::string mode(const std::string& alias)
{
    char reply[32] = {};
    const MCIERROR code = mciSendStringA(("status " + alias + " mode").c_str(), reply, sizeof reply, nullptr);
    return code == 0 ? std::string(reply) : "error " + std::to_string(code);
}

class PlayerEngine : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // SDL's dummy driver plays in real time, silently, with no sound card.
        if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER"))
            qputenv("SDL_AUDIODRIVER", "dummy");
        connectEngineWakeUp();
    }

    void SetUp() override
    {
        // 0.2 s of sound, longer than the lookahead: it ends several times while a test runs.
        const auto wave = test_support::encodeWave({}, test_support::testSignal(8820, 1));
        test_support::writeFileBytes(shortWave_, wave.bytes);
    }

    void TearDown() override { closeBothDevices(); }

    // Runs fn from the event loop once playback is under way.
    static void after(int milliseconds, std::function<void()> fn) { QTimer::singleShot(milliseconds, fn); }

    ScratchFolder folder_;
    std::string shortWave_ = folder_.file("short clip.wav");
    std::string quoted() const { return "\"" + shortWave_ + "\""; }
};

TEST_F(PlayerEngine, RestartsThePieceUntilStopEndsThePlayCommand)
{
    // Long after the first pass, only restarts keep the device playing. A look may fall in the
    // moment between a pass's end and its restart, so the mode is sampled many times.
    int looks = 0;
    int playing = 0;
    QTimer sampler;
    sampler.setInterval(20);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        ++looks;
        playing += mode("wavefile") == "playing" ? 1 : 0;
    });
    after(300, [&] { sampler.start(); });
    after(700, [&] {
        sampler.stop();
        MciStopClose(file_kind::wave);
    });
    EXPECT_EQ(MciPlay(quoted(), file_kind::wave), 0);
    EXPECT_GT(looks, 0);
    EXPECT_GT(playing, looks / 2) << playing << " of " << looks << " looks found it playing";
    EXPECT_EQ(mode("wavefile"), "error 263");
}

TEST_F(PlayerEngine, UnplayableFileEndsTheLoopAtOnce)
{
    test_support::writeFileBytes(
        folder_.file("noise.wav"), { 'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e' });
    for (const std::string& path : { folder_.file("noise.wav"), folder_.file("missing.wav") }) {
        EXPECT_EQ(MciPlay("\"" + path + "\"", file_kind::wave), 0) << path;
        EXPECT_EQ(mode("wavefile"), "error 263");
    }
}

TEST_F(PlayerEngine, PlayDuringPlayRestartsAndReturnsWithBoundedDepth)
{
    int nestedReturned = 0;
    std::string modeAfterNested;
    after(150, [&] {
        // Auto-repeat on the P key: every one must come straight back.
        for (int i = 0; i < 100; ++i) {
            MciPlay(quoted(), file_kind::wave);
            ++nestedReturned;
        }
        modeAfterNested = mode("wavefile");
        after(300, [] { MciStopClose(file_kind::wave); });
    });
    MciPlay(quoted(), file_kind::wave);
    EXPECT_EQ(nestedReturned, 100);
    EXPECT_EQ(modeAfterNested, "playing");
}

TEST_F(PlayerEngine, NestedPlayOfTheOtherKindKeepsTheRunningLoopOnTheNewAlias)
{
    // A sequencer that cannot open leaves no device: the loop, now on that alias, ends.
    test_support::writeFileBytes(folder_.file("broken.mid"), { 'M', 'T', 'h', 'd' });
    after(150, [&] { MciPlay("\"" + folder_.file("broken.mid") + "\"", file_kind::midi); });
    MciPlay(quoted(), file_kind::wave);
    EXPECT_EQ(DeviceAlias.str(), "midifile");
    EXPECT_EQ(mode("wavefile"), "error 263");
}

TEST_F(PlayerEngine, ModalWindowSuspendsTheLoopUntilItCloses)
{
    // Waits for events, not for times: on a loaded machine the 0.2 s piece may take far longer to
    // end, and a look after the dialog may fall between a pass's end and its restart.
    constexpr int lookMillis = 10;
    constexpr int bound = 30'000 / lookMillis; // looks before a wait fails
    constexpr int stillStoppedLooks = 30; // ample for a loop that is not held to restart it
    bool endedWhileModal = false;
    int stoppedLooks = 0;
    bool playingAfterModal = false;
    QTimer afterModal;
    after(50, [&] {
        QDialog dialog;
        QTimer watch;
        watch.setInterval(lookMillis);
        int looks = 0;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const bool stopped = mode("wavefile") == "stopped";
            endedWhileModal = endedWhileModal || stopped;
            stoppedLooks = endedWhileModal && stopped ? stoppedLooks + 1 : stoppedLooks;
            const bool restarted = endedWhileModal && !stopped;
            if (restarted || stoppedLooks >= stillStoppedLooks || ++looks >= bound)
                dialog.accept();
        });
        watch.start();
        dialog.exec();
        watch.stop();
        afterModal.start();
    });
    int looksAfter = 0;
    afterModal.setInterval(lookMillis);
    QObject::connect(&afterModal, &QTimer::timeout, [&] {
        playingAfterModal = mode("wavefile") == "playing";
        if (playingAfterModal || ++looksAfter >= bound) {
            afterModal.stop();
            MciStopClose(file_kind::wave);
        }
    });
    MciPlay(quoted(), file_kind::wave);
    EXPECT_TRUE(endedWhileModal) << "the piece never ended while the dialog was open";
    EXPECT_EQ(stoppedLooks, stillStoppedLooks) << "the loop restarted the piece under the dialog";
    EXPECT_TRUE(playingAfterModal) << "the loop never went on after the dialog";
}

} // namespace
