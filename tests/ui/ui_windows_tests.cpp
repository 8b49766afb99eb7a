/*
 * Builds the main window, the About box and the splash window with real Qt widgets and checks
 * their texts, fonts, layout, focus and key handling. The fixture installs a recording command
 * sink, so key presses and clicks end up in a shared list that the tests compare with the expected
 * letters. A second shared value lets a test choose what the sink writes back to the window. Both
 * are globals and must be reset before each fixture test. The splash test stands outside the
 * fixture and cleans up after itself.
 */
#include "app/state.h"
#include "resources/version.h"
#include "tests/support/qt_app.h"
#include "toolkit/app_identity.h"
#include "ui/command_sink.h"
#include "ui/frmAbout.h"
#include "ui/frmMain.h"
#include "ui/frmSplash.h"
#include "ui/release_windows.h"

#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// major.minor.0.revision of the project's version.
std::string shownVersion()
{
    return std::to_string(resources::versionMajor) + "." + std::to_string(resources::versionMinor) + ".0."
        + std::to_string(resources::versionRevision);
}

using test_support::settle;

// One call of the sink: the code as it arrived, before the sink changed it, and the source. The
// tests expect source 0 from the main window and 1 from the About box.
struct Sent {
    std::int16_t code;
    std::uint8_t source;
    bool operator==(const Sent&) const = default;
};

// The sink is a plain function with no state of its own, so its record lives here and SetUp
// empties it.
std::vector<Sent> sent;
std::int16_t replaceWith = -1; // >= 0: the sink writes this back instead of upper-casing

// Stands in for the dispatcher: records, upper-cases letters, and hides the About box on its OK.
void recordingSink(std::int16_t& code, std::uint8_t source)
{
    // Recorded before the rewrite below: a typed 'q' is kept as 'q' although the control then
    // receives 'Q'.
    sent.push_back({ code, source });
    // Zero counts as a replacement too; that is how a test has a key swallowed. Only a negative
    // value means upper-casing.
    if (replaceWith >= 0)
        code = replaceWith;
    else if (code >= 'a' && code <= 'z')
        code = static_cast<std::int16_t>(code - 'a' + 'A');
    // Hiding the box is what ends a modal Show, so without this the OK, Enter and Esc cases would
    // never return.
    if (source == 1 && code == 'O' && aboutBox)
        aboutBox->Hide();
}

// Records what a control finally receives.
class KeyRecorder : public QObject {
public:
    // Key code and text of each press, in order of arrival.
    std::vector<std::pair<int, QString>> keys;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Releases are ignored, so one keyClick leaves one entry.
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            keys.emplace_back(key->key(), key->text());
        }
        // False lets the event go on to the control, so recording does not change what it does.
        return false;
    }
};

QWidget* windowOf(const toolkit::Form& form) { return static_cast<QWidget*>(form.hWnd()); }

QString text(const toolkit::Control& control)
{
    // A control that is not a label is taken for a push button without a check, so pass only
    // labels and buttons here.
    if (auto* label = qobject_cast<QLabel*>(control.widget()))
        return label->text();
    return static_cast<QPushButton*>(control.widget())->text();
}

void expectFont(const toolkit::Control& control, const char* family, double points, bool bold, bool italic)
{
    const QFont font = control.widget()->font();
    // QFontInfo names the family that was really found, so a font missing on the machine fails
    // here instead of being silently substituted. Size, bold and italic are read from the font as
    // requested.
    EXPECT_EQ(QFontInfo(font).family().toStdString(), family) << text(control).toStdString();
    EXPECT_DOUBLE_EQ(font.pointSizeF(), points) << text(control).toStdString();
    EXPECT_EQ(font.bold(), bold) << text(control).toStdString();
    EXPECT_EQ(font.italic(), italic) << text(control).toStdString();
}

// Every control lies wholly inside the window's client area.
void expectAllInside(const toolkit::Form& form)
{
    QWidget* window = windowOf(form);
    // The search is recursive, so controls nested in a frame are covered as well.
    for (QWidget* child : window->findChildren<QWidget*>()) {
        // A nested child's own position is relative to its parent; mapTo turns it into window
        // coordinates before the comparison.
        const QRect place(child->mapTo(window, QPoint(0, 0)), child->size());
        EXPECT_TRUE(window->rect().contains(place))
            << child->metaObject()->className() << " " << place.x() << "," << place.y() << " "
            << place.width() << "x" << place.height() << " in " << window->width() << "x" << window->height();
    }
}

// Gives each test a freshly loaded main window and About box, neither of them shown, with an empty
// record and the default sink behaviour.
class Windows : public ::testing::Test {
protected:
    void SetUp() override
    {
        sent.clear();
        replaceWith = -1;
        CurrentFile.clear();
        // The sink is in place before any window exists, so nothing the windows send can miss it.
        setCommandSink(&recordingSink);
        mainWindow = new frmMain;
        aboutBox = new frmAbout;
        mainWindow->Load();
        aboutBox->Load();
    }
    void TearDown() override
    {
        // The sink is taken out first, so nothing is recorded while the windows are being
        // released.
        setCommandSink(nullptr);
        releaseWindows();
        settle();
    }
};

TEST_F(Windows, MainWindowTextsFontsAndPlace)
{
    frmMain& w = *mainWindow;
    EXPECT_EQ(w.Caption(), "ぽこたむ Lite");
    EXPECT_EQ(w.lblDIR.Caption(), "(none)");
    EXPECT_EQ(w.lblFile.Caption(), "(none)");
    EXPECT_EQ(w.lblCap[0].Caption(), "DIR");
    EXPECT_EQ(w.lblCap[1].Caption(), "Files");
    const std::pair<toolkit::CommandButton*, const char*> buttons[] = {
        { &w.cbtOpen, "&Open" },
        { &w.cbtPlay, "&Play" },
        { &w.cbtStop, "&Stop" },
        { &w.cbtAbout, "&About" },
        { &w.cbtExit, "E&xit" },
    };
    for (const auto& [button, caption] : buttons) {
        EXPECT_EQ(button->Caption(), caption);
        expectFont(*button, "IPAGothic", 9, false, false);
    }
    EXPECT_TRUE(static_cast<QPushButton*>(w.cbtPlay.widget())->isDefault());
    expectFont(w.lblCap[0], "IPAGothic", 9, true, false);
    expectFont(w.lblDIR, "IPAGothic", 11.25, false, false);
    expectFont(w.lblFile, "IPAGothic", 11.25, false, false);
    EXPECT_EQ(static_cast<QLabel*>(w.lblFile.widget())->frameShape(), QFrame::StyledPanel);
    // Both path labels must look like text fields, with the palette's Base behind its Text colour.
    // A QLabel paints its own background only when autoFillBackground is on, so the colour alone
    // would not be enough.
    for (const toolkit::Label* path : { &w.lblDIR, &w.lblFile }) {
        EXPECT_TRUE(path->widget()->autoFillBackground());
        EXPECT_EQ(
            path->widget()->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Base));
        EXPECT_EQ(path->widget()->palette().color(QPalette::WindowText),
            QApplication::palette().color(QPalette::Text));
    }
    // No settings file beside the test: the top-left corner.
    EXPECT_EQ(w.Left(), 0);
    EXPECT_EQ(w.Top(), 0);
    expectAllInside(w);
}

TEST_F(Windows, MainWindowOpensOnPlayAndTabsThroughTheButtonsInOrder)
{
    frmMain& w = *mainWindow;
    w.Show();
    QWidget* window = windowOf(w);
    EXPECT_EQ(window->focusWidget(), w.cbtPlay.widget());
    // Focus starts on Play, so Play comes last: five Tabs make a full circle.
    const toolkit::CommandButton* order[] = { &w.cbtAbout, &w.cbtStop, &w.cbtOpen, &w.cbtExit, &w.cbtPlay };
    for (const auto* next : order) {
        // Each Tab goes to whatever holds the focus now, so every step continues from the one
        // before.
        QTest::keyClick(window->focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(window->focusWidget(), next->widget()) << next->Caption();
    }
}

TEST_F(Windows, EveryKeyReachesTheMainWindowFirstAndTheControlGetsWhatItLeaves)
{
    frmMain& w = *mainWindow;
    w.Show();
    for (toolkit::CommandButton* focus : { &w.cbtOpen, &w.cbtPlay, &w.cbtStop, &w.cbtAbout, &w.cbtExit }) {
        sent.clear();
        focus->widget()->setFocus();
        KeyRecorder recorder;
        focus->widget()->installEventFilter(&recorder);
        QTest::keyClick(focus->widget(), 'q'); // no command: only the upper-casing shows
        focus->widget()->removeEventFilter(&recorder);
        // The window saw 'q' (113), the sink wrote back 'Q' (81), and the button must receive
        // exactly one press carrying the new value in both its text and its key code.
        EXPECT_EQ(sent, (std::vector<Sent> { { 'q', 0 } })) << focus->Caption();
        ASSERT_EQ(recorder.keys.size(), 1u) << focus->Caption();
        EXPECT_EQ(recorder.keys[0].second, QStringLiteral("Q"));
        EXPECT_EQ(recorder.keys[0].first, Qt::Key_Q);
    }
}

TEST_F(Windows, ASwallowedKeyNeverReachesTheControlAndWideCharactersPassSafely)
{
    frmMain& w = *mainWindow;
    w.Show();
    QWidget* target = w.cbtStop.widget();
    target->setFocus();
    KeyRecorder recorder;
    target->installEventFilter(&recorder);

    // The sink now answers 0 for 'z', and the button must not see the press at all.
    replaceWith = 0;
    QTest::keyClick(target, 'z');
    EXPECT_TRUE(recorder.keys.empty());

    replaceWith = -1;
    sent.clear();
    // These characters do not fit the char that keyClick takes, so they travel as the event's text
    // with an unknown key.
    QTest::sendKeyEvent(QTest::Press, target, Qt::Key_unknown, QStringLiteral("あ"), Qt::NoModifier);
    // U+1F600 is the surrogate pair 0xD83D 0xDE00 in UTF-16. Such a unit turns negative in a
    // std::int16_t, while あ (0x3042) stays positive at 12354, hence the two-sided check below. The
    // pair must still count as a single press.
    QTest::sendKeyEvent(QTest::Press, target, Qt::Key_unknown, QString::fromUtf8("😀"), Qt::NoModifier);
    target->removeEventFilter(&recorder);
    ASSERT_EQ(sent.size(), 2u);
    // Outside the single-byte range, so no letter can be mistaken for them.
    for (const Sent& s : sent)
        EXPECT_TRUE(s.code < 0 || s.code > 255) << s.code;
    // Both presses get through to the button, since the sink leaves codes outside 'a' to 'z' as
    // they are.
    ASSERT_EQ(recorder.keys.size(), 2u);
    EXPECT_EQ(recorder.keys[0].second, QStringLiteral("あ"));
}

TEST_F(Windows, ButtonsAndEnterRouteTheirLetters)
{
    frmMain& w = *mainWindow;
    w.Show();
    w.cbtOpen.click();
    w.cbtPlay.click();
    w.cbtStop.click();
    w.cbtAbout.click();
    w.cbtExit.click();
    EXPECT_EQ(sent, (std::vector<Sent> { { 'O', 0 }, { 'P', 0 }, { 'S', 0 }, { 'A', 0 }, { 'X', 0 } }));

    // Enter previews as 13, then presses the focused button (Stop), not the default one.
    sent.clear();
    w.cbtStop.widget()->setFocus();
    QTest::keyClick(w.cbtStop.widget(), Qt::Key_Return);
    EXPECT_EQ(sent, (std::vector<Sent> { { 13, 0 }, { 'S', 0 } }));
}

TEST_F(Windows, ClosingTheMainWindowFromItsFrameIsExitAndUnloadingIsNot)
{
    frmMain& w = *mainWindow;
    w.Show();
    // Unloading from code must not send the Exit letter.
    w.Unload();
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(w.loaded());

    // TearDown releases the windows behind the globals and does not know this one, so the test
    // releases it itself.
    toolkit::Form* second = new frmMain;
    second->Load();
    second->Show();
    // Closing the widget stands for the frame's close button. The sink only records the 'X', yet
    // the form must be unloaded afterwards.
    windowOf(*second)->close();
    EXPECT_EQ(sent, (std::vector<Sent> { { 'X', 0 } }));
    EXPECT_FALSE(second->loaded());
    toolkit::Form::release(second);
}

TEST_F(Windows, AboutBoxTextsFontsAndFocus)
{
    frmAbout& a = *aboutBox;
    EXPECT_EQ(a.Caption(), "Version 情報");
    EXPECT_EQ(a.lblTitle.Caption(), "ぽこたむ Lite");
    EXPECT_EQ(a.lblVersion.Caption(), "Version " + shownVersion());
    EXPECT_EQ(a.lblCopyright.Caption(), toolkit::App::LegalCopyright());
    EXPECT_FALSE(a.lblCopyright.Caption().empty());
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(a.lblMail.Caption().rfind("E-Mail : ", 0), 0u);
    EXPECT_NE(a.lblURL.Caption().find("example.org"), std::string::npos);
    EXPECT_EQ(a.cbtOK.Caption(), "OK");
    EXPECT_EQ(a.cbtSysInfo.Caption(), "ｼｽﾃﾑ情報(&S)...");
    EXPECT_FALSE(a.cbtSysInfo.Enabled());
    expectFont(a.lblTitle, "IPAGothic", 18, true, true);
    expectFont(a.lblVersion, "Liberation Serif", 14.25, true, true);
    expectFont(a.lblMail, "Liberation Serif", 9.75, true, false);
    expectFont(a.lblURL, "Liberation Serif", 9.75, true, true);
    expectFont(a.lblCopyright, "Liberation Serif", 9.75, true, true);
    expectFont(a.cbtOK, "IPAPGothic", 9, false, false);
    expectAllInside(a);
    EXPECT_FALSE(a.Visible());

    // Modeless, so Show returns and the focus can be examined.
    a.Show(toolkit::vbModeless, mainWindow);
    QWidget* window = windowOf(a);
    EXPECT_EQ(window->focusWidget(), a.cbtOK.widget());
    // The icon is no Tab stop and the disabled System Info is skipped: Tab stays on OK.
    QTest::keyClick(window->focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(window->focusWidget(), a.cbtOK.widget());
}

TEST_F(Windows, AboutBoxIsModalOverTheMainWindowAndItsKeysAndFrameOnlyHideIt)
{
    mainWindow->Show();
    // Four ways to dismiss the box; each runs while the modal Show below is still waiting.
    const std::pair<const char*, std::function<void()>> closers[] = {
        { "OK", [] { aboutBox->cbtOK.click(); } },
        { "Enter", [] { QTest::keyClick(aboutBox->cbtOK.widget(), Qt::Key_Return); } },
        { "Esc", [] { QTest::keyClick(aboutBox->cbtOK.widget(), Qt::Key_Escape); } },
        { "frame", [] { windowOf(*aboutBox)->close(); } },
    };
    for (const auto& [name, close] : closers) {
        sent.clear();
        bool blockedMain = false;
        // Show blocks, so the closing is queued beforehand and runs inside the modal event loop.
        // There it first notes whether the box is the active modal window.
        QTimer::singleShot(0, [&, close = close] {
            blockedMain = QApplication::activeModalWidget() == windowOf(*aboutBox);
            close();
        });
        aboutBox->Show(toolkit::vbModal, mainWindow); // returns once hidden
        EXPECT_TRUE(blockedMain) << name;
        EXPECT_FALSE(aboutBox->Visible()) << name;
        // The box is hidden but not unloaded, so the same one serves the next round with its texts
        // intact.
        EXPECT_TRUE(aboutBox->loaded()) << name;
        EXPECT_EQ(aboutBox->lblVersion.Caption(), "Version " + shownVersion()) << name;
        // Enter and Esc must leave only the OK button's 'O', with no code 13 or 27 before it,
        // unlike Enter in the main window. Closing by the frame sends nothing.
        const std::vector<Sent> expected
            = std::string(name) == "frame" ? std::vector<Sent> {} : std::vector<Sent> { { 'O', 1 } };
        EXPECT_EQ(sent, expected) << name;
    }
}

TEST(Splash, TextsFontsAndLayout)
{
    frmSplash* splash = new frmSplash;
    splash->Load();
    EXPECT_EQ(splash->lblVersion.Caption(), shownVersion());
    EXPECT_EQ(splash->lblProductName.Caption(), "ぽこたむ");
    EXPECT_EQ(splash->lblAppName2.Caption(), "Lite");
    EXPECT_EQ(splash->lblPlatform.Caption(), "Platform Version");
    EXPECT_EQ(splash->lblCopyright.Caption(), toolkit::App::LegalCopyright());
    expectFont(splash->lblProductName, "IPAGothic", 27.75, true, true);
    expectFont(splash->lblAppName2, "Liberation Serif", 27.75, true, true);
    expectFont(splash->lblCopyright, "Liberation Serif", 11.25, true, false);
    EXPECT_EQ(splash->lblProductName.widget()->palette().color(QPalette::WindowText),
        QApplication::palette().color(QPalette::Highlight));
    EXPECT_EQ(splash->lblAppName2.widget()->palette().color(QPalette::WindowText),
        QApplication::palette().color(QPalette::HighlightedText));
    // Controls inside the frame, the frame inside the window.
    EXPECT_EQ(splash->imgLogo.widget()->parentWidget(), splash->fram.widget());
    expectAllInside(*splash);
    // geometry() is relative to the child's parent, so this comparison with the frame's rectangle
    // holds for controls placed directly in the frame.
    for (QWidget* child : splash->fram.widget()->findChildren<QWidget*>())
        EXPECT_TRUE(splash->fram.widget()->rect().contains(child->geometry()))
            << child->metaObject()->className();
    // No fixture tidies up here, so the window is unloaded and released by hand.
    splash->Unload();
    toolkit::Form* form = splash;
    toolkit::Form::release(form);
    settle();
}

} // namespace
