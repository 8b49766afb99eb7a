// Command strings in, return code and reply out.
#include "tests/platform/mci/engine_harness.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/smf_writer.h"
#include "tests/support/wave_writer.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace test_support;

namespace {

// One note held for 480 ticks, then the end of track at a delta of 0. The note gives the piece its
// length; a track holding only its end is refused when opened.
std::vector<std::uint8_t> shortSmf()
{
    SmfTrack track;
    track.noteOn(0, 0, 60, 100).noteOff(480, 0, 60).endOfTrack(0);
    return smfFile(0, 480, { track });
}

class CommandStrings : public ::testing::Test {
protected:
    // The folder is created first because both good files go into it. Every test gets its own
    // fixture, so these files are written afresh each time.
    void SetUp() override
    {
        std::filesystem::create_directories(folder_.path() / "with blanks");
        writeFileBytes(midi_, shortSmf());
        // 44100 mono samples, short enough that position 5000 lies past the end in the Errors
        // test.
        writeFileBytes(wave_, encodeWave({}, testSignal(44100, 1)).bytes);
        // This file exists but has no MIDI header, so opening it gets past the file-not-found
        // check and fails on its content instead.
        writeFileBytes(garbage_, { 'n', 'o', 't', ' ', 'm', 'i', 'd', 'i' });
    }
    // Open aliases outlive the fixture, and one left behind would make the next test's open fail.
    // The return codes are ignored because a test may have closed its device already or never
    // opened it.
    void TearDown() override
    {
        mciSendStringA("close midifile", nullptr, 0, nullptr);
        mciSendStringA("close wavefile", nullptr, 0, nullptr);
    }

    // Must stay above the three paths: members are initialised in the order they are declared, and
    // each path is built from this folder.
    ScratchFolder folder_;
    // The blank in the folder name and the non-ASCII file name make every open of this path depend
    // on quoting and on bytes passing through unchanged.
    const std::string midi_ = folder_.file("with blanks/ソング.mid");
    const std::string wave_ = folder_.file("with blanks/a.wav");
    const std::string garbage_ = folder_.file("garbage.mid");
};

struct Row {
    std::string command;
    MCIERROR code;
    std::string reply;
};

// Rows run in order on one engine, so each sees the state left by those before it. A mismatch is
// reported with its command and the remaining rows still run. An expected reply of "" is a real
// check, since send() fills the buffer with blanks beforehand.
void expectRows(const std::vector<Row>& rows)
{
    for (const auto& row : rows) {
        const auto result = send(row.command);
        EXPECT_EQ(result.code, row.code) << row.command;
        EXPECT_EQ(result.reply, row.reply) << row.command;
    }
}

} // namespace

// An alias is unknown before its open and again after its close, while stopping a device that is
// already stopped succeeds. Each change of mode shows in the very next status, with no waiting in
// between.
TEST_F(CommandStrings, LifecycleOfBothDevicesAsTheProgramSendsIt)
{
    expectRows({
        { "stop midifile ", MCIERR_INVALID_DEVICE_NAME, "" },
        { "close midifile", MCIERR_INVALID_DEVICE_NAME, "" },
        { "status midifile mode", MCIERR_INVALID_DEVICE_NAME, "" },
        { "open " + quoted(midi_) + " type sequencer alias midifile", 0, "" },
        { "status midifile mode", 0, "stopped" },
        { "play midifile from 0", 0, "" },
        { "status midifile mode", 0, "playing" },
        { "stop midifile ", 0, "" },
        { "status midifile mode", 0, "stopped" },
        { "stop midifile ", 0, "" },
        { "close midifile", 0, "" },
        { "status midifile mode", MCIERR_INVALID_DEVICE_NAME, "" },
        { "play midifile from 0", MCIERR_INVALID_DEVICE_NAME, "" },
        { "open " + quoted(wave_) + " type waveaudio alias wavefile", 0, "" },
        { "play wavefile from 0", 0, "" },
        { "status wavefile mode", 0, "playing" },
        { "stop wavefile ", 0, "" },
        { "close wavefile", 0, "" },
        { "close wavefile", MCIERR_INVALID_DEVICE_NAME, "" },
    });
}

// WaveFile, WAVEFILE and wavefile are one alias, hence the duplicate, and a tab separates words as
// a blank does. In the name with a stray quote, the string ends after /a/b and the rest counts as
// extra characters. The last row shows that neither refused open left the alias behind.
TEST_F(CommandStrings, CaseBlanksAndQuotes)
{
    expectRows({
        { "  OPEN   " + quoted(wave_) + "   TYPE WaveAudio   ALIAS WaveFile  ", 0, "" },
        { "STATUS WAVEFILE MODE", 0, "stopped" },
        { "status\twavefile\tmode\t", 0, "stopped" },
        { "open " + quoted(wave_) + " type waveaudio alias WAVEFILE", MCIERR_DUPLICATE_ALIAS, "" },
        { "open " + quoted(midi_) + " type sequencer alias midifile", 0, "" },
        { "status \"midifile\" mode", 0, "stopped" },
        // A name cannot hold a quote: refused, never cut short to another file.
        { "open \"/a/b\"c.mid\" type sequencer alias other", MCIERR_EXTRA_CHARACTERS, "" },
        { "open \"" + midi_ + " type sequencer alias other", MCIERR_NO_CLOSING_QUOTE, "" },
        { "status other mode", MCIERR_INVALID_DEVICE_NAME, "" },
    });
}

// The order matters: a refused open must leave its alias free, or the later open of wavefile could
// not return 0. The unknown verb is sent before wavefile exists, so its code shows that the verb
// is judged ahead of the device name. The closing status shows that none of the refused play
// commands started the device.
TEST_F(CommandStrings, Errors)
{
    expectRows({
        { "open " + quoted(folder_.file("missing.mid")) + " type sequencer alias midifile",
            MCIERR_FILE_NOT_FOUND, "" },
        { "open " + quoted(folder_.file("missing.wav")) + " type waveaudio alias wavefile",
            MCIERR_FILE_NOT_FOUND, "" },
        { "open " + quoted(garbage_) + " type sequencer alias midifile", MCIERR_INVALID_FILE, "" },
        { "status midifile mode", MCIERR_INVALID_DEVICE_NAME, "" },
        { "open " + quoted(wave_) + " type cdaudio alias wavefile", MCIERR_DEVICE_NOT_INSTALLED, "" },
        { "open " + quoted(wave_) + " alias wavefile", MCIERR_DEVICE_TYPE_REQUIRED, "" },
        { "open " + quoted(wave_) + " type waveaudio alias", MCIERR_MISSING_STRING_ARGUMENT, "" },
        { "frobnicate wavefile", MCIERR_UNRECOGNIZED_COMMAND, "" },
        { "", MCIERR_MISSING_COMMAND_STRING, "" },
        { "   ", MCIERR_MISSING_COMMAND_STRING, "" },
        { "status", MCIERR_MISSING_DEVICE_NAME, "" },
        { "open " + quoted(wave_) + " type waveaudio alias wavefile", 0, "" },
        { "open " + quoted(wave_) + " type waveaudio alias wavefile", MCIERR_DUPLICATE_ALIAS, "" },
        { "status wavefile", MCIERR_MISSING_PARAMETER, "" },
        { "status wavefile colour", MCIERR_UNRECOGNIZED_KEYWORD, "" },
        { "status wavefile mode mode", MCIERR_DUPLICATE_FLAGS, "" },
        { "play wavefile from 0x10", MCIERR_BAD_INTEGER, "" },
        { "play wavefile from -1", MCIERR_BAD_INTEGER, "" },
        { "play wavefile from", MCIERR_MISSING_PARAMETER, "" },
        { "play wavefile from 5000", MCIERR_OUTOFRANGE, "" },
        { "play wavefile sideways", MCIERR_UNRECOGNIZED_KEYWORD, "" },
        { "status wavefile mode", 0, "stopped" },
    });
}

// The second open uses a fresh alias, so it is the device that is refused and not the name.
TEST_F(CommandStrings, OnlyOneSequencerAtATime)
{
    expectRows({
        { "open " + quoted(midi_) + " type sequencer alias midifile", 0, "" },
        { "open " + quoted(midi_) + " type sequencer alias second", MCIERR_DEVICE_OPEN, "" },
        { "status second mode", MCIERR_INVALID_DEVICE_NAME, "" },
    });
}

TEST_F(CommandStrings, ReplyBuffers)
{
    ASSERT_EQ(send("open " + quoted(wave_) + " type waveaudio alias wavefile").code, 0u);
    // With no buffer the command still succeeds and its reply is dropped.
    EXPECT_EQ(MciCode { mciSendStringA("status wavefile mode", nullptr, 0, nullptr) }, 0u);

    // "stopped" is seven letters, so eight bytes are the smallest buffer that also holds the
    // terminator.
    char exact[8];
    EXPECT_EQ(MciCode { mciSendStringA("status wavefile mode", exact, sizeof exact, nullptr) }, 0u);
    EXPECT_STREQ(exact, "stopped");

    // One byte less has room for the letters but not the terminator. The reply is then emptied,
    // not cut short.
    char tooShort[7] = "xxxxxx";
    EXPECT_EQ(MciCode { mciSendStringA("status wavefile mode", tooShort, sizeof tooShort, nullptr) },
        MCIERR_PARAM_OVERFLOW);
    EXPECT_EQ(tooShort[0], '\0');

    // A failing command clears the buffer too, so a caller never takes old text for a reply.
    char onError[16] = "xxxxxx";
    EXPECT_EQ(
        MciCode { mciSendStringA("status nothing mode", onError, 15, nullptr) }, MCIERR_INVALID_DEVICE_NAME);
    EXPECT_EQ(onError[0], '\0');
}
