#include "app/state.h"
#include "tests/toolkit/qt_test_app.h"
#include "ui/frmMain.h"
#include "ui/show_path.h"

#include <gtest/gtest.h>

namespace {

struct PathCase {
    const char* path;
    const char* folder;
    const char* file;
};

TEST(ShowPath, SplitsAtTheLastSlashIntoFolderAndName)
{
    const PathCase cases[] = {
        { "/home/user/MIDI/song.mid", "/home/user/MIDI/", "song.mid" },
        { "song.mid", "", "song.mid" }, // no separator: the name alone
        { "/home/user/MIDI/", "/home/user/MIDI/", "" }, // ends in a separator: no name
        { "/song.mid", "/", "song.mid" },
        { "", "", "" },
        { "/曲/ぽこたむ のうた.mid", "/曲/", "ぽこたむ のうた.mid" }, // multi-byte, blank
        { "C:\\MIDI\\song.mid", "", "C:\\MIDI\\song.mid" }, // a backslash is no separator here
        { "/a//b", "/a//", "b" },
    };
    MainWindow = new frmMain;
    MainWindow->Load();
    for (const auto& c : cases) {
        const std::string path = c.path;
        ShowPath(path);
        EXPECT_EQ(MainWindow->lblDIR.Caption(), c.folder) << c.path;
        EXPECT_EQ(MainWindow->lblFile.Caption(), c.file) << c.path;
        EXPECT_EQ(path, c.path);
    }
    MainWindow->Unload();
    toolkit::Form* form = MainWindow;
    MainWindow = nullptr;
    toolkit::Form::Release(form);
    testing_support::Settle();
}

TEST(ShowPath, DoesNothingWithoutAMainWindow)
{
    MainWindow = nullptr;
    ShowPath("/a/b"); // must not crash
}

} // namespace
