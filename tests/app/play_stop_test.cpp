// The file-kind check and the play/stop commands in front of the player.
#include "app/play_stop.h"
#include "app/state.h"
#include "tests/app/modal_watcher.h"
#include "tests/support/fixtures.h"
#include "tests/support/qt_app.h"

#include <QString>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

const QString title = QString::fromUtf8("えら～ですぅ(;_;)");
const QString noFile
    = QString::fromUtf8("ファイルが選択されていないですぅ(;_;)\nファイルを選択して欲しいですぅ～");
const QString unplayable = QString::fromUtf8("再生できないファイルが\n選択されているですぅ(;_;)");

class PlayStop : public ::testing::Test {
protected:
    // CurrentFile is a global that outlives each fixture object. Emptying it here lets the no-file
    // test count on an empty path in whatever order the tests run.
    void TearDown() override { CurrentFile.clear(); }
};

// kind is the expected return of CheckFileKind: 0 for the MIDI endings, 1 for the wave endings, -1
// for a refusal. Only three characters count, so "a.midi" is judged by "idi" and "a.WAVE" by
// "ave"; that is why "song_midi" passes without a dot.
struct KindCase {
    const char* path;
    int kind;
};

// The ending alone decides, on characters, after lower-casing; a refusal names the reason.
const KindCase kindCases[] = {
    { "/music/song.mid", 0 },
    { "/music/SONG.MID", 0 },
    { "/music/a.midi", 0 },
    { "/music/a.Rmi", 0 },
    { "/music/a.wav", 1 },
    { "/music/a.WAVE", 1 },
    { "/music/song_midi", 0 },
    { "/music/song_wave", 1 },
    { "mid", 0 },
    { "/音楽/曲.mid", 0 },
    { "id", -1 },
    { "d", -1 },
    { "/music/a.mp3", -1 },
    { "/music/a.mid ", -1 },
    { "/music/みでぃ", -1 },
    { "/music/a.ＭＩＤ", -1 },
};

TEST_F(PlayStop, KindFromTheLastThreeCharacters)
{
    for (const KindCase& c : kindCases) {
        CurrentFile = c.path;
        // A new watcher for each path, so a box raised for one case cannot be counted for the
        // next.
        ModalWatcher watcher;
        EXPECT_EQ(CheckFileKind(), c.kind) << c.path;
        if (c.kind == -1) {
            // ASSERT rather than EXPECT, because the next line indexes the first box and must not
            // run on an empty list.
            ASSERT_EQ(watcher.messageBoxes.size(), 1u) << c.path;
            EXPECT_EQ(watcher.messageBoxes[0].text, unplayable);
        } else {
            EXPECT_TRUE(watcher.messageBoxes.empty()) << c.path;
        }
    }
}

TEST_F(PlayStop, NoFileRefusesPlayAndStopAlike)
{
    for (int action : { 0, 1 }) {
        ModalWatcher watcher;
        EXPECT_EQ(PlayOrStop(action), -1);
        ASSERT_EQ(watcher.messageBoxes.size(), 1u);
        const SeenMessageBox& box = watcher.messageBoxes[0];
        EXPECT_EQ(box.title, title);
        EXPECT_EQ(box.text, noFile);
        EXPECT_TRUE(box.informationIcon);
        EXPECT_EQ(box.buttonCount, 1);
    }
}

TEST_F(PlayStop, KnownKindsThePlayerCannotOpenEndSilently)
{
    // Each ends the play loop at once, with nothing shown; stopping a closed device is no error.
    test_support::ScratchFolder folder;
    std::filesystem::create_directory(folder.path() / "folder.mid");
    const std::string quoted = folder.file("say \"hi\".wav");
    const std::string newline = folder.file("two\nlines.mid");
    test_support::writeFileBytes(quoted, { 'R', 'I', 'F', 'F' });
    test_support::writeFileBytes(newline, { 'M', 'T', 'h', 'd' });
    // All four names end in "wav" or "mid", so they pass the kind check and get as far as the
    // player: one has no file on disk, one is a folder, and two carry a quote or a line break in
    // the name.
    for (const std::string& path :
        { folder.file("deleted song.wav"), folder.file("folder.mid"), quoted, newline }) {
        CurrentFile = path;
        for (int action : { 0, 1, 2 }) {
            ModalWatcher watcher;
            // The result is 1 here, against the -1 that a start without a file gives.
            EXPECT_EQ(PlayOrStop(action), 1) << path << " action " << action;
            EXPECT_TRUE(watcher.messageBoxes.empty()) << path;
        }
    }
}

} // namespace
