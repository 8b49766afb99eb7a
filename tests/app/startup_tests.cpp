/*
 * Runs the real StartUp inside the test process, once for each settings text, and checks what it
 * leaves in the globals CurrentFile, mainWindow and aboutBox. Each round puts the settings file
 * beside the executable first, then records window events through an application-wide filter
 * during the call alone. The record shows the order of splash and main window; the globals show
 * how the text was read. The windows are released and the path cleared before the next round,
 * because the cases share one process and one settings file.
 */
#include "app/startup.h"
#include "app/state.h"
#include "tests/support/files.h"
#include "tests/support/qt_app.h"
#include "toolkit/app_identity.h"
#include "ui/frmAbout.h"
#include "ui/frmMain.h"
#include "ui/release_windows.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Which top-level windows were shown and hidden, in order.
class WindowLog : public QObject {
public:
    // The test only compares these pointers, so an entry may outlast its window.
    std::vector<std::pair<QEvent::Type, QWidget*>> events;

protected:
    // Installed on the application, the filter sees the events of child widgets too; isWindow()
    // leaves only top-level ones. Returning false lets each event go on to its receiver, so
    // watching changes nothing.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow())
                events.emplace_back(event->type(), widget);
        }
        return false;
    }
};

// One settings text and the state expected after it. Numbers are read from the front: "12abc"
// gives 12, while "abc" and an empty value give 0. Without a file to restore, both labels read
// "(none)".
struct StartCase {
    const char* name;
    std::optional<std::string> settings; // no file when empty
    std::string currentFile;
    std::string folder;
    std::string file;
    double left;
    double top;
};

TEST(StartUp, RestoresFileAndPositionAndShowsTheSplashOnlyWhileStarting)
{
    // The instance lock is this process's from here on; StartUp must find no other instance.
    ASSERT_FALSE(toolkit::App::PrevInstance());
    constexpr char garbageBytes[] = "\x00\xff\xfe[Main\x00]\nLeft=\x80\x81\r\r\x00LastFiles";
    // The length is given because the bytes begin with a NUL: built from the pointer alone the
    // string would be empty. The 1 taken off is the literal's own closing NUL.
    const std::string garbage(garbageBytes, sizeof garbageBytes - 1);
    const StartCase cases[] = {
        { "no settings file", std::nullopt, "", "(none)", "(none)", 0, 0 },
        { "written by the program",
            "[Main]\r\nLeft=735\r\nTop=600\r\nVersion=0.12\r\nRevision=17\r\nLastFiles=/no/such/dir/"
            "song.mid\r\n",
            "/no/such/dir/song.mid", "/no/such/dir/", "song.mid", 735, 600 },
        { "number then junk, negative", "[Main]\r\nLeft=12abc\r\nTop=-300\r\n", "", "(none)", "(none)", 12,
            -300 },
        { "no number, empty", "[Main]\r\nLeft=abc\r\nTop=\r\n", "", "(none)", "(none)", 0, 0 },
        { "fractions", "[Main]\r\nLeft=1.5\r\nTop=-0.25\r\n", "", "(none)", "(none)", 1.5, -0.25 },
        { "byte-order mark, LF lines", "\xEF\xBB\xBF[Main]\nLeft=30\nLastFiles=/曲/ぽこ.wav\n",
            "/曲/ぽこ.wav", "/曲/", "ぽこ.wav", 30, 0 },
        { "binary garbage", garbage, "", "(none)", "(none)", 0, 0 },
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed first, so the case without settings does not find the file of an earlier run.
        fs::remove(test_support::settingsFileBesideExecutable());
        if (c.settings)
            test_support::writeFileText(test_support::settingsFileBesideExecutable(), *c.settings);
        WindowLog log;
        QCoreApplication::instance()->installEventFilter(&log);

        StartUp();

        QCoreApplication::instance()->removeEventFilter(&log);
        // Fatal checks, as the lines below go through both pointers.
        ASSERT_NE(mainWindow, nullptr);
        ASSERT_NE(aboutBox, nullptr);
        EXPECT_EQ(CurrentFile, c.currentFile);
        EXPECT_EQ(mainWindow->lblDIR.Caption(), c.folder);
        EXPECT_EQ(mainWindow->lblFile.Caption(), c.file);
        EXPECT_DOUBLE_EQ(mainWindow->Left(), c.left);
        EXPECT_DOUBLE_EQ(mainWindow->Top(), c.top);
        EXPECT_TRUE(mainWindow->Visible());
        EXPECT_EQ(static_cast<QWidget*>(mainWindow->hWnd())->focusWidget(), mainWindow->cbtPlay.widget());
        EXPECT_TRUE(aboutBox->loaded());
        EXPECT_FALSE(aboutBox->Visible());
        // Start-up reads the settings and never writes them.
        EXPECT_EQ(test_support::readFileText(test_support::settingsFileBesideExecutable()), c.settings);

        // The splash was shown and hidden again before the main window appeared.
        QWidget* mainWidget = static_cast<QWidget*>(mainWindow->hWnd());
        // Exactly three events: splash shown, splash hidden, main window shown. The count is fatal
        // because the entries are indexed next.
        ASSERT_EQ(log.events.size(), 3u);
        QWidget* splash = log.events[0].second;
        EXPECT_NE(splash, mainWidget);
        EXPECT_EQ(log.events[0].first, QEvent::Show);
        EXPECT_EQ(log.events[1], std::make_pair(QEvent::Hide, splash));
        EXPECT_EQ(log.events[2], std::make_pair(QEvent::Show, mainWidget));

        // The next StartUp has to build its own windows, so those of this round go before the loop
        // comes back.
        releaseWindows();
        test_support::settle();
        CurrentFile.clear();
    }
    fs::remove(test_support::settingsFileBesideExecutable());
}

} // namespace
