/*
 * Checks how ShowPath divides a path between the main window's folder and file labels, and that it
 * tolerates a missing window. The first test runs its table against one loaded window, reached
 * through the global mainWindow, and releases it at the end.
 */
#include "app/state.h"
#include "tests/support/qt_app.h"
#include "ui/frmMain.h"
#include "ui/release_windows.h"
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
    // ShowPath finds its labels through this global, so the window must exist and be loaded before
    // the first case.
    mainWindow = new frmMain;
    mainWindow->Load();
    for (const auto& c : cases) {
        const std::string path = c.path;
        ShowPath(path);
        EXPECT_EQ(mainWindow->lblDIR.Caption(), c.folder) << c.path;
        EXPECT_EQ(mainWindow->lblFile.Caption(), c.file) << c.path;
        // The caller's string must come through the split unchanged.
        EXPECT_EQ(path, c.path);
    }
    releaseWindows();
    test_support::settle();
}

TEST(ShowPath, DoesNothingWithoutAMainWindow)
{
    mainWindow = nullptr;
    ShowPath("/a/b"); // must not crash
}

} // namespace
