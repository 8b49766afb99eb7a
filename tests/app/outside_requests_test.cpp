// Requests from outside a key or click while the dispatcher shows a modal window: held until it
// has returned, then carried out from the event loop; a message box absorbs a flood of them.
#include "app/commands.h"
#include "app/desktop_link.h"
#include "app/startup.h"
#include "app/state.h"
#include "tests/app/modal_watcher.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/qt_app.h"
#include "ui/command_sink.h"
#include "ui/frmAbout.h"
#include "ui/frmMain.h"

#include <QFileDialog>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

const QString noFile
    = QString::fromUtf8("ファイルが選択されていないですぅ(;_;)\nファイルを選択して欲しいですぅ～");
const QString unplayable = QString::fromUtf8("再生できないファイルが\n選択されているですぅ(;_;)");

class OutsideRequests : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fs::remove(test_support::settingsFileBesideExecutable());
        StartUp();
        setFileSink(&openAndPlay);
    }
    static void TearDownTestSuite() { fs::remove(test_support::settingsFileBesideExecutable()); }
    void SetUp() override
    {
        CurrentFile.clear();
        // Not a kind the player takes: Play's check answers with a message box and returns, so
        // where the request ran shows without a loop to stop.
        given_ = folder_.file("notes.txt");
        test_support::writeFileBytes(given_, { 'x' });
    }
    void TearDown() override { test_support::settle(); }

    test_support::ScratchFolder folder_;
    std::string given_;
};

// Opens a modal as its key does. Inside its event loop, `send` runs from an event of its own, as
// a request from outside arrives; then `check`, still inside; then the modal closes.
class InsideModal {
public:
    InsideModal(char key, std::function<void()> send, std::function<void()> check = {})
        : send_(std::move(send))
        , check_(std::move(check))
        , watcher([this](QWidget* modal) { step(modal); })
    {
        std::int16_t code = key;
        DoCommand(code, command_source::mainWindow);
        // The rest runs from the loop the modal returned to, one request per turn.
        for (int turn = 0; turn < 8; ++turn)
            test_support::settle();
    }

private:
    void step(QWidget* modal)
    {
        if (!posted_) {
            posted_ = true;
            QTimer::singleShot(0, [this] {
                send_();
                sent_ = true;
            });
            return;
        }
        if (!sent_)
            return;
        if (check_)
            check_();
        if (auto* dialog = qobject_cast<QFileDialog*>(modal))
            dialog->reject();
        else
            aboutBox->Hide();
    }

    std::function<void()> send_;
    std::function<void()> check_;
    bool posted_ = false;
    bool sent_ = false;

public:
    ModalWatcher watcher;
};

struct WayIn {
    const char* name;
    std::function<void(const std::string& file)> send;
    QString boxAfter; // what Play's check says once the request has run
    bool makesCurrent;
};

TEST_F(OutsideRequests, EachWayInWaitsForTheOpenDialogAndTheAboutBox)
{
    const desktop::PlayerPort port = mediaPort();
    const WayIn ways[] = {
        { "drop", [](const std::string& file) { sendFile(file); }, unplayable, true },
        { "hand-over", [](const std::string& file) { openAndPlay(file); }, unplayable, true },
        { "media Open", [port](const std::string& file) { port.open(file); }, unplayable, true },
        { "media Play", [port](const std::string&) { port.play(); }, noFile, false },
        { "media PlayPause", [port](const std::string&) { port.playPause(); }, noFile, false },
        { "media Stop", [port](const std::string&) { port.stop(); }, noFile, false },
    };
    for (const char key : { 'a', 'o' }) {
        for (const WayIn& way : ways) {
            CurrentFile.clear();
            const std::string what = std::string(way.name) + " under " + key;
            std::string currentWhileUp = "unset";
            InsideModal modal(
                key,
                [&] {
                    way.send(given_);
                    way.send(given_); // of two of a kind, one runs
                },
                [&] { currentWhileUp = CurrentFile; });
            EXPECT_EQ(currentWhileUp, "") << what;
            ASSERT_FALSE(modal.watcher.otherModalsSeen.empty()) << what;
            // Shown after the modal, not inside it: a nested one would have been seen first.
            ASSERT_EQ(modal.watcher.messageBoxes.size(), 1u) << what;
            EXPECT_EQ(modal.watcher.messageBoxes[0].text, way.boxAfter) << what;
            EXPECT_EQ(CurrentFile, way.makesCurrent ? given_ : "") << what;
        }
    }
}

TEST_F(OutsideRequests, HeldRequestsRunInTheOrderTheyCameNewestOfEachKind)
{
    const desktop::PlayerPort port = mediaPort();
    const std::string other = folder_.file("other.txt");
    test_support::writeFileBytes(other, { 'y' });
    std::size_t boxesWhileUp = 99;
    InsideModal modal(
        'a',
        [&] {
            port.play(); // runs first: nothing is chosen yet
            openAndPlay(given_);
            openAndPlay(folder_.file("missing.mid")); // opens nothing: the held one stays
            openAndPlay(other);
        },
        [&] { boxesWhileUp = modal.watcher.messageBoxes.size(); });
    EXPECT_EQ(boxesWhileUp, 0u);
    ASSERT_EQ(modal.watcher.messageBoxes.size(), 2u);
    EXPECT_EQ(modal.watcher.messageBoxes[0].text, noFile);
    EXPECT_EQ(modal.watcher.messageBoxes[1].text, unplayable);
    EXPECT_EQ(CurrentFile, other);
}

TEST_F(OutsideRequests, AMessageBoxAbsorbsAFloodOfPlayRequestsButNotAFile)
{
    const desktop::PlayerPort port = mediaPort();
    ModalWatcher watcher;
    // From an event of its own, inside the box's loop, as requests from the bus arrive; the box
    // stays up until they have come.
    int shown = 0;
    bool sent = false;
    watcher.whileMessageBoxUp = [&] {
        if (++shown == 1)
            QTimer::singleShot(0, [&] {
                for (int i = 0; i < 200; ++i) {
                    port.play();
                    port.playPause();
                    port.stop();
                    port.pause();
                }
                sent = true;
            });
        return sent;
    };
    port.play();
    for (int turn = 0; turn < 8; ++turn)
        test_support::settle();
    EXPECT_EQ(watcher.messageBoxes.size(), 1u);

    // A file handed over while the box is up still opens once it closes, and the Play that
    // followed it is not absorbed: it plays that file.
    watcher.messageBoxes.clear();
    shown = 0;
    sent = false;
    watcher.whileMessageBoxUp = [&] {
        if (++shown == 1)
            QTimer::singleShot(0, [&] {
                openAndPlay(given_);
                port.play();
                sent = true;
            });
        return sent;
    };
    port.play();
    for (int turn = 0; turn < 8; ++turn)
        test_support::settle();
    ASSERT_EQ(watcher.messageBoxes.size(), 3u);
    EXPECT_EQ(watcher.messageBoxes[0].text, noFile);
    EXPECT_EQ(watcher.messageBoxes[1].text, unplayable);
    EXPECT_EQ(watcher.messageBoxes[2].text, unplayable);
    EXPECT_EQ(CurrentFile, given_);
}

TEST_F(OutsideRequests, QuitDuringAModalExitsOnceItHasReturnedAndNothingRunsAfter)
{
    const desktop::PlayerPort port = mediaPort();
    bool stillThereWhileUp = false;
    InsideModal modal(
        'a',
        [&] {
            port.exit();
            port.play();
        },
        [&] { stillThereWhileUp = mainWindow != nullptr && aboutBox != nullptr; });
    EXPECT_TRUE(stillThereWhileUp);
    EXPECT_EQ(mainWindow, nullptr);
    EXPECT_TRUE(fs::exists(test_support::settingsFileBesideExecutable()));
    EXPECT_TRUE(modal.watcher.messageBoxes.empty()); // the Play after Quit never ran
}

} // namespace
