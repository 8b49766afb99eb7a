// The player's command texts and loop decisions, against a scripted MCI service.
#include "playback/player.h"
#include "tests/playback/scripted_mci.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

namespace {

// The scripted service is one object shared by the tests, holding both the replies to give and the
// commands received.
class PlayerCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Drops replies and recorded commands of an earlier test, which would otherwise shift the
        // sequences compared here.
        scriptedMci() = {};
        connectEngineWakeUp();
    }
};

// What MciStopClose sends for kind 0 and then for a wave kind; MciPlay sends the same four before
// it opens anything.
const std::vector<std::string> closeBoth
    = { "stop midifile ", "close midifile", "stop wavefile ", "close wavefile" };

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_F(PlayerCommands, AliasOfKind)
{
    EXPECT_EQ(DeviceAliasOf(0), "midifile");
    // Any kind but 0 is a wave. The cast makes a failure print the number, since a std::uint8_t
    // streams as a character.
    for (std::uint8_t kind : { 1, 2, 255 })
        EXPECT_EQ(DeviceAliasOf(kind), "wavefile") << int(kind);
}

TEST_F(PlayerCommands, AliasFieldIsEightCharacters)
{
    // Short text is padded with blanks and long text is cut; "midifile" and "wavefile" are exactly
    // eight characters, so both pass unchanged.
    DeviceAlias = std::string("abc");
    EXPECT_EQ(DeviceAlias.str(), "abc     ");
    DeviceAlias = std::string("abcdefghijk");
    EXPECT_EQ(DeviceAlias.str(), "abcdefgh");
}

TEST_F(PlayerCommands, StopCloseSendsStopWithTrailingBlankThenClose)
{
    EXPECT_EQ(MciStopClose(0), 0);
    EXPECT_EQ(MciStopClose(7), 0);
    EXPECT_EQ(scriptedMci().commands, closeBoth);
}

TEST_F(PlayerCommands, LoopRestartsOnStoppedIgnoresOtherCodesAndEndsOn263)
{
    // One reply for each turn of the loop. The second, third and fifth restart the piece, in
    // whatever case they are written; "stop" is too short to match, and the last one ends the
    // loop.
    scriptedMci().statusReplies = {
        { 0, "playing" },
        { 0, "stopped" },
        { 0, "STOPPED" },
        { 277, "" }, // any other failure keeps the loop going
        { 0, "Stopped soon" }, // only the first seven characters count
        { 0, "stop" },
        { MCIERR_INVALID_DEVICE_NAME, "" },
    };
    // The path comes already quoted and goes into the open command as it is, blanks included.
    // Ending on 263 is the normal way out, so the result is 0.
    EXPECT_EQ(MciPlay("\"/music/a b/曲.mid\"", 0), 0);

    const std::string status = "status midifile mode";
    const std::string again = "play midifile from 0";
    // After the open come the first play and seven status queries, with three more plays, each
    // right after a reply that reads as stopped.
    EXPECT_EQ(scriptedMci().commands,
        joined({ closeBoth,
            { "open \"/music/a b/曲.mid\" type sequencer alias midifile", again, status, status, again,
                status, again, status, status, again, status, status } }));
    // The buffer is blank again before each query, so a failed call without text cannot be taken
    // for the previous "stopped". The length passed is one less than its 16 characters.
    for (const std::string& buffer : scriptedMci().statusBuffersSeen)
        EXPECT_EQ(buffer, std::string(16, ' '));
    for (unsigned int length : scriptedMci().statusLengthsSeen)
        EXPECT_EQ(length, 15u);
}

TEST_F(PlayerCommands, WaveKindOpensWaveaudio)
{
    MciPlay("\"/x.wav\"", 1);
    // Stops the test before the indexing below could run past the end; entries 0 to 3 are the
    // closing commands.
    ASSERT_GE(scriptedMci().commands.size(), 7u);
    EXPECT_EQ(scriptedMci().commands[4], "open \"/x.wav\" type waveaudio alias wavefile");
    EXPECT_EQ(scriptedMci().commands[5], "play wavefile from 0");
    EXPECT_EQ(scriptedMci().commands[6], "status wavefile mode");
}

struct ModeCase {
    std::deque<ScriptedStatus> replies;
    DeviceMode mode;
    std::vector<std::string> afterPause; // what pauseDevice sends once it has asked
    std::vector<std::string> afterResume;
};

// The open device is the first of the two aliases that answers its mode; only a device in the
// mode a command leaves gets it.
TEST_F(PlayerCommands, PauseAndResumeGoToTheOpenDeviceInTheModeTheyLeave)
{
    const std::string midiMode = "status midifile mode";
    const std::string waveMode = "status wavefile mode";
    // A 263 from the MIDI alias passes the question on to the wave alias. A stopped device counts
    // as Playing, because the loop is about to restart it, so a pause is still sent to it.
    const ModeCase cases[] = {
        { {}, DeviceMode::Closed, { midiMode, waveMode }, { midiMode, waveMode } },
        { { { 0, "playing" } }, DeviceMode::Playing, { midiMode, "pause midifile" }, { midiMode } },
        { { { 263, "" }, { 0, "stopped" } }, DeviceMode::Playing, { midiMode, waveMode, "pause wavefile" },
            { midiMode, waveMode } },
        { { { 263, "" }, { 0, "paused" } }, DeviceMode::Paused, { midiMode, waveMode },
            { midiMode, waveMode, "resume wavefile" } },
    };
    for (const ModeCase& c : cases) {
        scriptedMci() = {};
        scriptedMci().statusReplies = c.replies;
        EXPECT_EQ(deviceMode(), c.mode);
        // Each call asks for the mode anew, so the script is set again and the command record
        // emptied before every one.
        scriptedMci() = {};
        scriptedMci().statusReplies = c.replies;
        pauseDevice();
        EXPECT_EQ(scriptedMci().commands, c.afterPause);
        scriptedMci() = {};
        scriptedMci().statusReplies = c.replies;
        resumeDevice();
        EXPECT_EQ(scriptedMci().commands, c.afterResume);
    }
}

TEST_F(PlayerCommands, PieceLengthFromTheOpenDevicesStatus)
{
    // The replies answer the mode queries first and then the length: in the third row 263 rules
    // out the MIDI alias, "paused" finds the wave device and "1000" is its length. A failed or not
    // wholly numeric answer gives 0, so "12x" is not read as 12.
    const std::pair<std::deque<ScriptedStatus>, std::uint64_t> cases[] = {
        { {}, 0 },
        { { { 0, "playing" }, { 0, "83521" } }, 83521 },
        { { { 263, "" }, { 0, "paused" }, { 0, "1000" } }, 1000 },
        { { { 0, "playing" }, { 261, "" } }, 0 }, // an engine without the item
        { { { 0, "playing" }, { 0, "12x" } }, 0 },
    };
    for (const auto& [replies, millis] : cases) {
        scriptedMci() = {};
        scriptedMci().statusReplies = replies;
        EXPECT_EQ(pieceLengthMillis(), millis);
    }
    scriptedMci() = {};
    scriptedMci().statusReplies = { { 0, "playing" }, { 0, "5" } };
    pieceLengthMillis();
    // The length is asked of the alias that answered, and the wave alias is not queried at all.
    EXPECT_EQ(scriptedMci().commands,
        (std::vector<std::string> { "status midifile mode", "status midifile length" }));
}

} // namespace
