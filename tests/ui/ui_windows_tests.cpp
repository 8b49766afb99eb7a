#include "app/state.h"
#include "tests/toolkit/qt_test_app.h"
#include "toolkit/app_identity.h"
#include "ui/command_sink.h"
#include "ui/frmAbout.h"
#include "ui/frmMain.h"
#include "ui/frmSplash.h"

#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace {

using testing_support::Settle;

struct Sent {
    std::int16_t code;
    std::uint8_t source;
    bool operator==(const Sent&) const = default;
};

std::vector<Sent> sent;
std::int16_t replaceWith = -1; // >= 0: the sink writes this back instead of upper-casing

// Stands in for the dispatcher: records, upper-cases letters, and hides the About box on its OK.
void RecordingSink(std::int16_t& code, std::uint8_t source)
{
    sent.push_back({ code, source });
    if (replaceWith >= 0)
        code = replaceWith;
    else if (code >= 'a' && code <= 'z')
        code = static_cast<std::int16_t>(code - 'a' + 'A');
    if (source == 1 && code == 'O' && AboutBox)
        AboutBox->Hide();
}

// Records what a control finally receives.
class KeyRecorder : public QObject {
public:
    std::vector<std::pair<int, QString>> keys;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            keys.emplace_back(key->key(), key->text());
        }
        return false;
    }
};

QWidget* WindowOf(const toolkit::Form& form) { return static_cast<QWidget*>(form.hWnd()); }

QString Text(const toolkit::Control& control)
{
    if (auto* label = qobject_cast<QLabel*>(control.Widget()))
        return label->text();
    return static_cast<QPushButton*>(control.Widget())->text();
}

void ExpectFont(const toolkit::Control& control, const char* family, double points, bool bold, bool italic)
{
    const QFont font = control.Widget()->font();
    EXPECT_EQ(QFontInfo(font).family().toStdString(), family) << Text(control).toStdString();
    EXPECT_DOUBLE_EQ(font.pointSizeF(), points) << Text(control).toStdString();
    EXPECT_EQ(font.bold(), bold) << Text(control).toStdString();
    EXPECT_EQ(font.italic(), italic) << Text(control).toStdString();
}

// Every control lies wholly inside the window's client area.
void ExpectAllInside(const toolkit::Form& form)
{
    QWidget* window = WindowOf(form);
    for (QWidget* child : window->findChildren<QWidget*>()) {
        const QRect place(child->mapTo(window, QPoint(0, 0)), child->size());
        EXPECT_TRUE(window->rect().contains(place))
            << child->metaObject()->className() << " " << place.x() << "," << place.y() << " "
            << place.width() << "x" << place.height() << " in " << window->width() << "x" << window->height();
    }
}

class Windows : public ::testing::Test {
protected:
    void SetUp() override
    {
        sent.clear();
        replaceWith = -1;
        CurrentFile.clear();
        SetCommandSink(&RecordingSink);
        MainWindow = new frmMain;
        AboutBox = new frmAbout;
        MainWindow->Load();
        AboutBox->Load();
    }
    void TearDown() override
    {
        SetCommandSink(nullptr);
        toolkit::Form* main = MainWindow;
        toolkit::Form* about = AboutBox;
        MainWindow = nullptr;
        AboutBox = nullptr;
        main->Unload();
        about->Unload();
        toolkit::Form::Release(main);
        toolkit::Form::Release(about);
        Settle();
    }
};

TEST_F(Windows, MainWindowTextsFontsAndPlace)
{
    frmMain& w = *MainWindow;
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
        ExpectFont(*button, "IPAGothic", 9, false, false);
    }
    EXPECT_TRUE(static_cast<QPushButton*>(w.cbtPlay.Widget())->isDefault());
    ExpectFont(w.lblCap[0], "IPAGothic", 9, true, false);
    ExpectFont(w.lblDIR, "IPAGothic", 11.25, false, false);
    ExpectFont(w.lblFile, "IPAGothic", 11.25, false, false);
    EXPECT_EQ(static_cast<QLabel*>(w.lblFile.Widget())->frameShape(), QFrame::StyledPanel);
    for (const toolkit::Label* path : { &w.lblDIR, &w.lblFile }) {
        EXPECT_TRUE(path->Widget()->autoFillBackground());
        EXPECT_EQ(
            path->Widget()->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Base));
        EXPECT_EQ(path->Widget()->palette().color(QPalette::WindowText),
            QApplication::palette().color(QPalette::Text));
    }
    // No settings file beside the test: the top-left corner.
    EXPECT_EQ(w.Left(), 0);
    EXPECT_EQ(w.Top(), 0);
    ExpectAllInside(w);
}

TEST_F(Windows, MainWindowOpensOnPlayAndTabsThroughTheButtonsInOrder)
{
    frmMain& w = *MainWindow;
    w.Show();
    QWidget* window = WindowOf(w);
    EXPECT_EQ(window->focusWidget(), w.cbtPlay.Widget());
    const toolkit::CommandButton* order[] = { &w.cbtAbout, &w.cbtStop, &w.cbtOpen, &w.cbtExit, &w.cbtPlay };
    for (const auto* next : order) {
        QTest::keyClick(window->focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(window->focusWidget(), next->Widget()) << next->Caption();
    }
}

TEST_F(Windows, EveryKeyReachesTheMainWindowFirstAndTheControlGetsWhatItLeaves)
{
    frmMain& w = *MainWindow;
    w.Show();
    for (toolkit::CommandButton* focus : { &w.cbtOpen, &w.cbtPlay, &w.cbtStop, &w.cbtAbout, &w.cbtExit }) {
        sent.clear();
        focus->Widget()->setFocus();
        KeyRecorder recorder;
        focus->Widget()->installEventFilter(&recorder);
        QTest::keyClick(focus->Widget(), 'q'); // no command: only the upper-casing shows
        focus->Widget()->removeEventFilter(&recorder);
        EXPECT_EQ(sent, (std::vector<Sent> { { 'q', 0 } })) << focus->Caption();
        ASSERT_EQ(recorder.keys.size(), 1u) << focus->Caption();
        EXPECT_EQ(recorder.keys[0].second, QStringLiteral("Q"));
        EXPECT_EQ(recorder.keys[0].first, Qt::Key_Q);
    }
}

TEST_F(Windows, ASwallowedKeyNeverReachesTheControlAndWideCharactersPassSafely)
{
    frmMain& w = *MainWindow;
    w.Show();
    QWidget* target = w.cbtStop.Widget();
    target->setFocus();
    KeyRecorder recorder;
    target->installEventFilter(&recorder);

    replaceWith = 0;
    QTest::keyClick(target, 'z');
    EXPECT_TRUE(recorder.keys.empty());

    replaceWith = -1;
    sent.clear();
    QTest::sendKeyEvent(QTest::Press, target, Qt::Key_unknown, QStringLiteral("あ"), Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Press, target, Qt::Key_unknown, QString::fromUtf8("😀"), Qt::NoModifier);
    target->removeEventFilter(&recorder);
    ASSERT_EQ(sent.size(), 2u);
    // Outside the single-byte range, so no letter can be mistaken for them.
    for (const Sent& s : sent)
        EXPECT_TRUE(s.code < 0 || s.code > 255) << s.code;
    ASSERT_EQ(recorder.keys.size(), 2u);
    EXPECT_EQ(recorder.keys[0].second, QStringLiteral("あ"));
}

TEST_F(Windows, ButtonsAndEnterRouteTheirLetters)
{
    frmMain& w = *MainWindow;
    w.Show();
    w.cbtOpen.Click();
    w.cbtPlay.Click();
    w.cbtStop.Click();
    w.cbtAbout.Click();
    w.cbtExit.Click();
    EXPECT_EQ(sent, (std::vector<Sent> { { 'O', 0 }, { 'P', 0 }, { 'S', 0 }, { 'A', 0 }, { 'X', 0 } }));

    // Enter previews as 13, then presses the focused button (Stop), not the default one.
    sent.clear();
    w.cbtStop.Widget()->setFocus();
    QTest::keyClick(w.cbtStop.Widget(), Qt::Key_Return);
    EXPECT_EQ(sent, (std::vector<Sent> { { 13, 0 }, { 'S', 0 } }));
}

TEST_F(Windows, ClosingTheMainWindowFromItsFrameIsExitAndUnloadingIsNot)
{
    frmMain& w = *MainWindow;
    w.Show();
    w.Unload();
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(w.Loaded());

    toolkit::Form* second = new frmMain;
    second->Load();
    second->Show();
    WindowOf(*second)->close();
    EXPECT_EQ(sent, (std::vector<Sent> { { 'X', 0 } }));
    EXPECT_FALSE(second->Loaded());
    toolkit::Form::Release(second);
}

TEST_F(Windows, AboutBoxTextsFontsAndFocus)
{
    frmAbout& a = *AboutBox;
    EXPECT_EQ(a.Caption(), "Version 情報");
    EXPECT_EQ(a.lblTitle.Caption(), "ぽこたむ Lite");
    EXPECT_EQ(a.lblVersion.Caption(), "Version 0.12.0.17");
    EXPECT_EQ(a.lblCopyright.Caption(), toolkit::App::LegalCopyright());
    EXPECT_FALSE(a.lblCopyright.Caption().empty());
    EXPECT_EQ(a.lblMail.Caption().rfind("E-Mail : ", 0), 0u);
    EXPECT_NE(a.lblURL.Caption().find("example.org"), std::string::npos);
    EXPECT_EQ(a.cbtOK.Caption(), "OK");
    EXPECT_EQ(a.cbtSysInfo.Caption(), "ｼｽﾃﾑ情報(&S)...");
    EXPECT_FALSE(a.cbtSysInfo.Enabled());
    ExpectFont(a.lblTitle, "IPAGothic", 18, true, true);
    ExpectFont(a.lblVersion, "Liberation Serif", 14.25, true, true);
    ExpectFont(a.lblMail, "Liberation Serif", 9.75, true, false);
    ExpectFont(a.lblURL, "Liberation Serif", 9.75, true, true);
    ExpectFont(a.lblCopyright, "Liberation Serif", 9.75, true, true);
    ExpectFont(a.cbtOK, "IPAPGothic", 9, false, false);
    ExpectAllInside(a);
    EXPECT_FALSE(a.Visible());

    a.Show(toolkit::vbModeless, MainWindow);
    QWidget* window = WindowOf(a);
    EXPECT_EQ(window->focusWidget(), a.cbtOK.Widget());
    QTest::keyClick(window->focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(window->focusWidget(), a.picIcon.Widget());
    QTest::keyClick(window->focusWidget(), Qt::Key_Tab); // the disabled System Info is skipped
    EXPECT_EQ(window->focusWidget(), a.cbtOK.Widget());
}

TEST_F(Windows, AboutBoxIsModalOverTheMainWindowAndItsKeysAndFrameOnlyHideIt)
{
    MainWindow->Show();
    const std::pair<const char*, std::function<void()>> closers[] = {
        { "OK", [] { AboutBox->cbtOK.Click(); } },
        { "Enter", [] { QTest::keyClick(AboutBox->cbtOK.Widget(), Qt::Key_Return); } },
        { "Esc", [] { QTest::keyClick(AboutBox->cbtOK.Widget(), Qt::Key_Escape); } },
        { "frame", [] { WindowOf(*AboutBox)->close(); } },
    };
    for (const auto& [name, close] : closers) {
        sent.clear();
        bool blockedMain = false;
        QTimer::singleShot(0, [&, close = close] {
            blockedMain = QApplication::activeModalWidget() == WindowOf(*AboutBox);
            close();
        });
        AboutBox->Show(toolkit::vbModal, MainWindow); // returns once hidden
        EXPECT_TRUE(blockedMain) << name;
        EXPECT_FALSE(AboutBox->Visible()) << name;
        EXPECT_TRUE(AboutBox->Loaded()) << name;
        EXPECT_EQ(AboutBox->lblVersion.Caption(), "Version 0.12.0.17") << name;
        const std::vector<Sent> expected
            = std::string(name) == "frame" ? std::vector<Sent> {} : std::vector<Sent> { { 'O', 1 } };
        EXPECT_EQ(sent, expected) << name;
    }
}

TEST(Splash, TextsFontsAndLayout)
{
    frmSplash* splash = new frmSplash;
    splash->Load();
    EXPECT_EQ(splash->lblVersion.Caption(), "0.12.0.17");
    EXPECT_EQ(splash->lblProductName.Caption(), "ぽこたむ");
    EXPECT_EQ(splash->lblAppName2.Caption(), "Lite");
    EXPECT_EQ(splash->lblPlatform.Caption(), "Platform Version");
    EXPECT_EQ(splash->lblCopyright.Caption(), toolkit::App::LegalCopyright());
    ExpectFont(splash->lblProductName, "IPAGothic", 27.75, true, true);
    ExpectFont(splash->lblAppName2, "Liberation Serif", 27.75, true, true);
    ExpectFont(splash->lblCopyright, "Liberation Serif", 11.25, true, false);
    EXPECT_EQ(splash->lblProductName.Widget()->palette().color(QPalette::WindowText),
        QApplication::palette().color(QPalette::Highlight));
    EXPECT_EQ(splash->lblAppName2.Widget()->palette().color(QPalette::WindowText),
        QApplication::palette().color(QPalette::HighlightedText));
    // Controls inside the frame, the frame inside the window.
    EXPECT_EQ(splash->imgLogo.Widget()->parentWidget(), splash->fram.Widget());
    ExpectAllInside(*splash);
    for (QWidget* child : splash->fram.Widget()->findChildren<QWidget*>())
        EXPECT_TRUE(splash->fram.Widget()->rect().contains(child->geometry()))
            << child->metaObject()->className();
    splash->Unload();
    toolkit::Form* form = splash;
    toolkit::Form::Release(form);
    Settle();
}

} // namespace
