// The engine's log on stderr, and the names of error numbers. The log reads its variable once
// per process, so each case opens its file in a child (a death test that exits normally) whose
// stderr gtest captures.
#include "platform/mci/core/diagnostics.h"
#include "platform/mci/error_names.h"
#include "tests/platform/mci/engine_harness.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/smf_writer.h"
#include "tests/support/wave_writer.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace test_support;

namespace {

// `what` only labels a failing case; `type` is the word placed after "type" in the open command.
struct Refusal {
    const char* what;
    std::string file;
    const char* type;
    const char* line; // a regular expression for the whole of stderr
};

// Writes the bad files into `folder` and pairs each with the message it should cause. The list
// holds only paths, so the folder must outlive its use. missing.wav is deliberately not written.
std::vector<Refusal> refusals(const ScratchFolder& folder)
{
    // 64 samples per channel are enough, since these files are refused for their format: 500 Hz is
    // below the lowest rate of 1000, and 9 channels exceed 8.
    const auto wave = [](int sampleRate, int channels) {
        return encodeWave(
            { WaveEncoding::Pcm16, sampleRate, channels, channels > 2 }, testSignal(64, channels))
            .bytes;
    };
    SmfTrack silent;
    silent.endOfTrack(0);
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files {
        { "text.wav", { 'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e' } },
        { "slow.wav", wave(500, 1) },
        { "wide.wav", wave(44100, 9) },
        { "silent.mid", smfFile(0, 480, { silent }) },
    };
    for (const auto& [name, bytes] : files)
        writeFileBytes(folder.file(name), bytes);
    // Patterns ending in \n$ allow nothing after the message. The first one stops at "No such
    // file" and leaves the rest of the system's wording open.
    return {
        { "missing", folder.file("missing.wav"), "waveaudio", "refused .*/missing.wav: No such file" },
        { "folder", folder.path().string(), "sequencer", "refused .*: not a regular file\n$" },
        { "no magic", folder.file("text.wav"), "waveaudio",
            "refused .*/text.wav: no RIFF or RIFX WAVE header\n$" },
        { "rate", folder.file("slow.wav"), "waveaudio", "refused .*/slow.wav: 500 Hz, not 1000-384000\n$" },
        { "channels", folder.file("wide.wav"), "waveaudio", "refused .*/wide.wav: 9 channels, not 1-8\n$" },
        { "no length", folder.file("silent.mid"), "sequencer",
            "refused .*/silent.mid: a piece of no length\n$" },
    };
}

// The variable must be set before send(), as the log reads it only once. Changing the environment
// is harmless to later cases because it ends with the child. Exit code 0 means the outcome was the
// expected one: with `refused` true, a code of 296 exits with 0 and a code of 0 exits with 1.
[[noreturn]] void openInChild(const char* debug, const std::string& file, const char* type, bool refused)
{
    if (debug == nullptr)
        unsetenv("POKOTAMU_LITE_DEBUG");
    else
        setenv("POKOTAMU_LITE_DEBUG", debug, 1);
    const auto code = send("open " + quoted(file) + " type " + type + " alias diagnosed").code;
    std::exit((code != 0) == refused ? 0 : 1);
}

// A null pointer stands for an unset variable, which is a different case from an empty one. Of
// these values only "1" turns the detail on.
const char* const variableValues[] = { nullptr, "", "0", "yes", "1" };

} // namespace

// Six refusals times five values make 30 children. gtest runs suites whose names end in DeathTest
// ahead of the others.
TEST(DiagnosticLogDeathTest, OneLineNamesTheRuleThatRefusedAFileWhateverTheVariableSays)
{
    ScratchFolder folder;
    for (const auto& refusal : refusals(folder)) {
        for (const char* debug : variableValues) {
            EXPECT_EXIT(openInChild(debug, refusal.file, refusal.type, true), ::testing::ExitedWithCode(0),
                std::string("^pokotamu-lite: ") + refusal.line)
                << refusal.what << ", POKOTAMU_LITE_DEBUG=" << (debug ? debug : "(unset)");
        }
    }
}

TEST(DiagnosticLogDeathTest, AFileThatOpensIsSilentUnlessTheVariableIsOneThenTheDetailFollows)
{
    ScratchFolder folder;
    SmfTrack tune;
    tune.noteOn(0, 0, 60, 100).noteOff(480, 0, 60).endOfTrack(0);
    const std::string piece = folder.file("tune.mid");
    writeFileBytes(piece, smfFile(0, 480, { tune }));
    for (const char* debug : variableValues) {
        const bool detail = debug != nullptr && std::string(debug) == "1";
        // "^$" matches only an empty stderr. The detail pattern has no end anchor, so more lines
        // may follow the first.
        EXPECT_EXIT(openInChild(debug, piece, "sequencer", false), ::testing::ExitedWithCode(0),
            detail ? "^pokotamu-lite: SoundFont loaded: " : "^$")
            << "POKOTAMU_LITE_DEBUG=" << (debug ? debug : "(unset)");
    }
}

// Numbers without a name give a null pointer, which callers must check before printing. The
// literal 263 and 296 tie the names to the numbers themselves, not just to the constants.
TEST(ErrorNames, NameTheNumbersTheEngineReturns)
{
    EXPECT_STREQ(mci::errorName(0), "0");
    EXPECT_STREQ(mci::errorName(263), "MCIERR_INVALID_DEVICE_NAME");
    EXPECT_STREQ(mci::errorName(MCIERR_INVALID_FILE), "MCIERR_INVALID_FILE");
    EXPECT_STREQ(mci::errorName(MCIERR_DEVICE_NOT_INSTALLED), "MCIERR_DEVICE_NOT_INSTALLED");
    // The base, numbers no MCI error has, and ones no command of ours answers.
    for (const MCIERROR unnamed : { 256u, 257u, 260u, 274u, 276u })
        EXPECT_EQ(mci::errorName(unnamed), nullptr) << unnamed;
    std::ostringstream printed;
    printed << MciCode { 296 };
    EXPECT_EQ(printed.str(), "296 (MCIERR_INVALID_FILE)");
}
