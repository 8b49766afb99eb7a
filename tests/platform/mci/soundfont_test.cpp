// Which SoundFont the sequencer loads, and when.
#include "platform/mci/midi/soundfont_search.h"
#include "platform/mci/midi/synth_seams.h"
#include "tests/platform/mci/engine_harness.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/smf_writer.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

using namespace test_support;

namespace {

// Head of the built-in list, and so the first choice whenever no configuration names a font.
const std::string systemDefault = "/usr/share/sounds/sf2/default-GM.sf2";

// `configHome` stands for the configuration folder itself, so a caller imitating HOME has to pass
// its `.config` subfolder.
void writeConfig(const std::filesystem::path& configHome, const std::string& text)
{
    std::filesystem::create_directories(configHome / "pokotamu-lite");
    writeFileText((configHome / "pokotamu-lite" / "mci.conf").string(), text);
}

} // namespace

TEST(SoundFontSearch, UserFontFirstThenTheSystemOnes)
{
    ScratchFolder folder;
    const auto xdg = folder.path() / "xdg";
    const auto home = folder.path() / "home";
    // The comment, the blank line and the spaces around key and value must all be dropped, leaving
    // exactly `/fonts/mine.sf2`.
    writeConfig(xdg, "# my font\n\n  soundfont = /fonts/mine.sf2  \n");
    writeConfig(home / ".config", "soundfont=/fonts/from-home.sf2\n");

    // An empty string in the first two folders stands for an unset variable and is passed on as a
    // null pointer below.
    struct Case {
        const char* what;
        std::string xdgConfigHome;
        std::string homeFolder;
        std::string first;
    };
    const Case cases[] = {
        { "XDG_CONFIG_HOME wins", xdg.string(), home.string(), "/fonts/mine.sf2" },
        { "HOME/.config without XDG_CONFIG_HOME", "", home.string(), "/fonts/from-home.sf2" },
        { "a relative XDG_CONFIG_HOME is ignored", "relative", home.string(), "/fonts/from-home.sf2" },
        { "no configuration", (folder.path() / "empty").string(), "", systemDefault },
    };
    for (const auto& c : cases) {
        const auto list
            = mci::soundFontCandidates(c.xdgConfigHome.empty() ? nullptr : c.xdgConfigHome.c_str(),
                c.homeFolder.empty() ? nullptr : c.homeFolder.c_str());
        ASSERT_FALSE(list.empty()) << c.what;
        EXPECT_EQ(list.front(), c.first) << c.what;
        // The system fonts stay in the list behind the user's, so a configured font is an addition
        // and not a replacement.
        EXPECT_EQ(list.back(), "/usr/share/sounds/sf2/TimGM6mb.sf2") << c.what;
    }
}

TEST(SoundFontSearch, SystemOrder)
{
    const auto list = mci::soundFontCandidates(nullptr, nullptr);
    const std::vector<std::string> expected { systemDefault, "/usr/share/sounds/sf3/default-GM.sf3",
        "/usr/share/soundfonts/default.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2",
        "/usr/share/sounds/sf2/TimGM6mb.sf2" };
    // Compares the whole list, so adding, dropping or moving a system path has to be matched here.
    EXPECT_EQ(list, expected);
}

// Runs in its own process: the font is loaded once per process.
TEST(SoundFontLoading, TheUsersFontIsLoadedAtTheFirstSequencerOpen)
{
    ScratchFolder folder;
    // This font is the last of the system candidates. Where an earlier one is installed too,
    // loading this one shows that the configuration was followed.
    const std::string font = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    ASSERT_TRUE(std::filesystem::exists(font));
    writeConfig(folder.path(), "soundfont=" + font + "\n");
    // Has to be set before the first sequencer open, which is when the font is chosen; it is not
    // restored afterwards.
    setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);

    SmfTrack track;
    track.noteOn(0, 0, 60, 100).noteOff(240, 0, 60).endOfTrack(0);
    const auto midi = folder.file("a.mid");
    writeFileBytes(midi, smfFile(0, 480, { track }));
    const auto wave = folder.file("a.wav");
    // Four bytes are no playable WAVE, and the result of opening it is ignored: only whether the
    // attempt loads a font matters.
    writeFileBytes(wave, { 'R', 'I', 'F', 'F' });

    EXPECT_EQ(mci::loadedSoundFont(), "");
    mciSendStringA(
        ("open " + test_support::quoted(wave) + " type waveaudio alias w").c_str(), nullptr, 0, nullptr);
    EXPECT_EQ(mci::loadedSoundFont(), ""); // not for WAVE, not at start
    ASSERT_EQ(test_support::MciCode { mciSendStringA(
                  ("open " + test_support::quoted(midi) + " type sequencer alias midifile").c_str(), nullptr,
                  0, nullptr) },
        0u);
    // Checked before any play command, so the open alone must have loaded the font.
    EXPECT_EQ(mci::loadedSoundFont(), font);
    mciSendStringA("close midifile", nullptr, 0, nullptr);
}
