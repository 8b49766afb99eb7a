// The dispatcher as the windows drive it: code conversion, routing, Open, About and the exit
// sequence, with the real windows under the offscreen platform.
#include "app/commands.h"
#include "app/startup.h"
#include "app/state.h"
#include "resources/version.h"
#include "tests/app/modal_watcher.h"
#include "tests/support/dialog_driver.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/qt_app.h"
#include "toolkit/app_identity.h"
#include "toolkit/form.h"
#include "ui/frmAbout.h"
#include "ui/frmMain.h"

#include <QFileDialog>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::int16_t dispatch(std::int16_t code, std::uint8_t source)
{
    DoCommand(code, source);
    return code;
}

// Picks `choice` in the open dialog, or cancels it when choice is empty.
std::function<void(QWidget*)> answerDialog(std::string choice)
{
    return [choice](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        if (choice.empty()) {
            dialog->reject();
            return;
        }
        confirmPath(*dialog, QString::fromStdString(choice));
    };
}

class Commands : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fs::remove(test_support::settingsFileBesideExecutable());
        StartUp();
    }
    static void TearDownTestSuite() { fs::remove(test_support::settingsFileBesideExecutable()); }
    void TearDown() override { test_support::settle(); }

    // Open and a given file make the chosen file's folder current, and the test then removes it.
    test_support::KeepCurrentDirectory keepDirectory_;
};

struct CodeCase {
    std::int16_t code;
    std::uint8_t source;
    std::int16_t after;
};

TEST_F(Commands, CodesWithoutACommandAreUpperCasedAndDoNothing)
{
    const CodeCase cases[] = {
        { 'q', 0, 'Q' },
        { 'Z', 0, 'Z' },
        { '1', 0, '1' },
        { 13, 0, 13 },
        { 0x3042, 0, 0x3042 }, // a character from an input method
        { -200, 0, -200 },
        { 'x', 1, 'X' }, // only Open acts from the About box
        { 's', 1, 'S' },
        { 'p', 1, 'P' },
        { 'a', 2, 'A' },
    };
    for (const CodeCase& c : cases) {
        ModalWatcher watcher;
        EXPECT_EQ(dispatch(c.code, c.source), c.after) << c.code << " from " << int(c.source);
        EXPECT_TRUE(watcher.messageBoxes.empty() && watcher.otherModalsSeen.empty()) << c.code;
        ASSERT_NE(mainWindow, nullptr);
        EXPECT_TRUE(mainWindow->Visible());
    }
}

TEST_F(Commands, PlayAndStopLettersInBothCasesReachTheFileCheck)
{
    CurrentFile.clear();
    for (std::int16_t code : { 'p', 'P', 's', 'S' }) {
        ModalWatcher watcher;
        dispatch(code, command_source::mainWindow);
        EXPECT_EQ(watcher.messageBoxes.size(), 1u) << char(code);
    }
}

TEST_F(Commands, AboutIsModalOverTheMainWindowAndOkFromTheBoxHidesIt)
{
    for (std::int16_t code : { 'a', 'A' }) {
        bool shownModal = false;
        ModalWatcher watcher([&](QWidget* modal) {
            shownModal = modal == aboutBox->hWnd() && aboutBox->Visible();
            EXPECT_EQ(dispatch(std::int16_t { 'o' }, command_source::aboutBox), 'O');
        });
        EXPECT_EQ(dispatch(code, command_source::mainWindow), 'A');
        EXPECT_TRUE(shownModal) << char(code);
        EXPECT_FALSE(aboutBox->Visible());
    }
}

TEST_F(Commands, OpenReplacesTheCurrentFileOnlyForANewChoice)
{
    test_support::ScratchFolder folder;
    const std::string chosen = folder.file("song one.mid");
    test_support::writeFileBytes(chosen, { 'M', 'T', 'h', 'd' });
    CurrentFile = "/before/old.wav";

    {
        ModalWatcher cancel(answerDialog(""));
        EXPECT_EQ(dispatch('o', command_source::mainWindow), 'O');
        EXPECT_EQ(cancel.otherModalsSeen.size(), 1u);
        EXPECT_EQ(CurrentFile, "/before/old.wav");
    }
    {
        ModalWatcher pick(answerDialog(chosen));
        EXPECT_EQ(dispatch('O', command_source::mainWindow), 'O');
        EXPECT_EQ(CurrentFile, chosen);
        EXPECT_EQ(mainWindow->lblFile.Caption(), "song one.mid");
        EXPECT_EQ(mainWindow->lblDIR.Caption(), folder.path().string() + "/");
    }
    {
        // The same file again changes nothing, so the labels stay as the user left them.
        mainWindow->lblFile.SetCaption("untouched");
        ModalWatcher pickAgain(answerDialog(chosen));
        dispatch('o', command_source::mainWindow);
        EXPECT_EQ(mainWindow->lblFile.Caption(), "untouched");
    }
}

TEST_F(Commands, AGivenFileBecomesCurrentAsTheDialogWouldMakeItThenGoesToPlay)
{
    test_support::ScratchFolder folder;
    // Its ending is not one the player takes, so Play's check answers with a message and the
    // call returns: proof it went the way of Play, without a loop to stop.
    const std::string given = folder.file("notes.txt");
    test_support::writeFileBytes(given, { 'x' });
    CurrentFile = "/before/old.wav";

    for (const std::string& ignored :
        { folder.file("missing.mid"), folder.path().string(), std::string {} }) {
        ModalWatcher watcher;
        openAndPlay(ignored);
        EXPECT_EQ(CurrentFile, "/before/old.wav") << ignored;
        EXPECT_TRUE(watcher.messageBoxes.empty()) << ignored;
    }
    {
        ModalWatcher watcher;
        openAndPlay(given);
        EXPECT_EQ(CurrentFile, given);
        EXPECT_EQ(mainWindow->lblFile.Caption(), "notes.txt");
        EXPECT_EQ(mainWindow->lblDIR.Caption(), folder.path().string() + "/");
        EXPECT_EQ(fs::current_path(), folder.path());
        ASSERT_EQ(watcher.messageBoxes.size(), 1u); // Play's refusal of the kind
    }
}

// Last: it ends the windows.
TEST_F(Commands, ExitWritesTheFiveKeysInOrderThenReleasesBothWindows)
{
    CurrentFile = "/music/曲 1.wav";
    mainWindow->SetLeft(735);
    mainWindow->SetTop(-60.5);
    EXPECT_EQ(dispatch('x', command_source::mainWindow), 'X');
    EXPECT_EQ(test_support::readFileText(test_support::settingsFileBesideExecutable()),
        "[Main]\r\nLeft=735\r\nTop=-60.5\r\nVersion=" + std::to_string(resources::versionMajor) + "."
            + std::to_string(resources::versionMinor) + "\r\nRevision="
            + std::to_string(resources::versionRevision) + "\r\nLastFiles=/music/曲 1.wav\r\n");
    EXPECT_EQ(mainWindow, nullptr);
    EXPECT_EQ(aboutBox, nullptr);
    test_support::settle();
    EXPECT_FALSE(toolkit::Form::anyLoaded());
}

} // namespace
