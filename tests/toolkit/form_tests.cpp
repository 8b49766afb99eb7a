/*
 * Drives toolkit forms through the Qt windows behind them and checks how they close, move, route
 * keys, block their owner and take dropped files. The test forms record what their event handlers
 * receive, and each test compares those records with the state of the form or window. Forms are
 * created with new and given up through Unload() and Form::release() instead of delete, after
 * which settle() lets pending work run. A test that sets a refusal or a callback does so before
 * the action that triggers it.
 */
#include "tests/support/qt_app.h"
#include "toolkit/controls.h"
#include "toolkit/form.h"
#include "toolkit/twips.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace {

using test_support::settle;

// Form with one button whose event handlers record their arguments or forward to callbacks a test
// can replace. The button is declared last, so the callbacks and records exist before it is
// constructed.
class TestForm : public toolkit::Form {
public:
    explicit TestForm(bool keyPreview = false, const toolkit::ButtonStyle& buttonStyle = {})
        : Form(style(keyPreview))
        , button(*this, { 120, 120, 1200, 375 }, buttonStyle)
    {
        // The callback is looked up at each click, so a test can assign it after construction; an
        // empty one is skipped.
        button.onClick([this] {
            if (onClick)
                onClick(*this);
        });
    }

    std::vector<int> unloadModes;
    // Copied into Cancel at every unload query; nonzero refuses the unload.
    int cancel = 0;
    std::function<void(TestForm&)> onClick;
    // Gets the key by reference, so a test can replace the character or set it to 0 to swallow it.
    std::function<void(std::int16_t&)> onKey;
    toolkit::CommandButton button;

protected:
    void Form_QueryUnload(int& Cancel, int UnloadMode) override
    {
        // Recorded before the answer is given, so refused attempts are listed too.
        unloadModes.push_back(UnloadMode);
        Cancel = cancel;
    }
    void Form_KeyPress(std::int16_t& KeyAscii) override
    {
        if (onKey)
            onKey(KeyAscii);
    }

private:
    // Static because it runs while the base class is still being constructed.
    static toolkit::FormStyle style(bool keyPreview)
    {
        toolkit::FormStyle style;
        style.width = 4000;
        style.height = 3000;
        style.keyPreview = keyPreview;
        return style;
    }
};

// Null once the form has been unloaded, so fetch the window before that.
QWidget* windowOf(toolkit::Form& form) { return static_cast<QWidget*>(form.hWnd()); }

// Unloads and releases a form, including one that is already unloaded. The form's cancel must be
// 0, or the unload is refused. release() takes its pointer by reference and clears it, hence the
// local base pointer; the caller's own pointer is not cleared and must not be used afterwards.
void discard(TestForm* form)
{
    toolkit::Form* base = form;
    base->Unload();
    toolkit::Form::release(base);
    settle();
}

TEST(Form, QueryUnloadTellsAFrameCloseFromCodeAndSessionEnd)
{
    struct Case {
        const char* how;
        std::function<void(TestForm&)> close;
        int mode;
    };
    // Three ways to close the same kind of form, each with the reason code its query must receive.
    const Case cases[] = {
        { "Unload", [](TestForm& f) { f.Unload(); }, toolkit::vbFormCode },
        { "frame", [](TestForm& f) { windowOf(f)->close(); }, toolkit::vbFormControlMenu },
        { "session", [](TestForm&) { toolkit::endSession(); }, toolkit::vbAppWindows },
    };
    for (const Case& c : cases) {
        auto* form = new TestForm;
        form->Load();
        form->Show();
        c.close(*form);
        // Comparing the whole vector also proves that the query ran exactly once.
        EXPECT_EQ(form->unloadModes, std::vector<int> { c.mode }) << c.how;
        EXPECT_FALSE(form->loaded()) << c.how;
        EXPECT_EQ(form->hWnd() != nullptr, false) << c.how;
        discard(form);
    }
}

TEST(Form, CancelKeepsTheFormLoaded)
{
    auto* form = new TestForm;
    form->Load();
    form->Show();
    // Refuses both attempts below, one from code and one from the window frame; each must still
    // ask, in that order.
    form->cancel = 1;
    form->Unload();
    windowOf(*form)->close();
    EXPECT_EQ(form->unloadModes, (std::vector<int> { toolkit::vbFormCode, toolkit::vbFormControlMenu }));
    EXPECT_TRUE(form->loaded());
    EXPECT_TRUE(form->Visible());
    // Without this reset the unload in discard() would be refused as well.
    form->cancel = 0;
    discard(form);
}

TEST(Form, AHandlerMayUnloadAndReleaseItsOwnForm)
{
    auto* form = new TestForm;
    // A QPointer turns null when its widget is destroyed, so the end of the window can be observed
    // without touching the form, which may be gone by then.
    QPointer<QWidget> window = windowOf(*form);
    form->onClick = [](TestForm& self) {
        toolkit::Form* me = &self;
        me->Unload();
        toolkit::Form::release(me);
        EXPECT_EQ(me, nullptr);
        // Still inside the handler: pending work runs, the form and its button must survive it.
        QCoreApplication::processEvents();
        // The value is only a marker. Writing it touches the form's memory after events have run,
        // which is valid only if destruction waits for the handler to return.
        self.unloadModes.push_back(99);
    };
    form->Load();
    form->Show();
    form->button.click();
    // No discard() here: the handler has already released the form.
    settle();
    EXPECT_TRUE(window.isNull());
}

TEST(Form, PositionKeepsFractionalAndNegativeTwipsAndPlacesRoundedPixels)
{
    auto* form = new TestForm;
    form->Load();
    QWidget* window = windowOf(*form);
    const double perPixel = toolkit::TwipsPerPixelX();
    struct Case {
        double twips;
        int pixels;
    };
    // At 15 twips a pixel, 1.5 twips is 0.1 pixel and rounds to 0, 735 is exactly 49, and 22.5 is
    // 1.5 pixels and rounds to 2. The huge value checks that the pixel position is capped at 32000
    // while the twips are still returned unchanged.
    const Case cases[] = { { 1.5, 0 }, { -300, -20 }, { 735, 49 }, { 22.5, 2 }, { 1e300, 32000 } };
    ASSERT_DOUBLE_EQ(perPixel, 15); // the offscreen screen reports 96 DPI
    for (const Case& c : cases) {
        form->SetLeft(c.twips);
        form->SetTop(c.twips);
        EXPECT_DOUBLE_EQ(form->Left(), c.twips);
        EXPECT_DOUBLE_EQ(form->Top(), c.twips);
        EXPECT_EQ(window->x(), c.pixels) << c.twips;
        EXPECT_EQ(window->y(), c.pixels) << c.twips;
    }
    // Moved by the user: the position now comes from where the window is.
    window->move(100, 7);
    // 100 pixels times 15 is 1500 twips and 7 times 15 is 105, replacing the twips stored by the
    // last case.
    EXPECT_DOUBLE_EQ(form->Left(), 1500);
    EXPECT_DOUBLE_EQ(form->Top(), 105);
    discard(form);
}

// A saved position is used as it is, off-screen parts and negatives included, unless no part of
// the title bar would be on a screen: then the window comes onto the nearest one, whole.
TEST(Form, AWindowWhoseTitleBarWouldBeOnNoScreenComesOntoTheNearest)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_EQ(QGuiApplication::screens().size(), 1);
    const double perPixel = toolkit::TwipsPerPixelX();
    struct Case {
        const char* what;
        QPoint saved; // pixels
        std::optional<QPoint> moved; // none: kept
    };
    // The cases depend on the window's size in pixels, so a throwaway form of the same style is
    // loaded to measure it.
    auto* probe = new TestForm;
    probe->Load();
    const QSize window = windowOf(*probe)->size();
    discard(probe);
    const int barHeight = 22; // the nominal frame and caption
    // The frame adds 6 to the width and 6 + 19 = 25 to the height; barHeight is the part of that
    // at the top.
    const QSize outer(window.width() + 6, window.height() + 6 + 19);
    // QRect::right() and bottom() are the last pixels inside, so 1 is added to get the edge. On a
    // screen 800 wide, an outer width of 300 gives x = 500.
    const QPoint farCorner(screen.right() + 1 - outer.width(), screen.bottom() + 1 - outer.height());
    // The cases sit on both sides of each limit. At y = -21 the 22 rows of the bar end on row 0,
    // so one is visible and the position is kept; at -22 they end on row -1 and the window moves
    // to y = 0. Likewise x = screen.right() shows one column and one pixel further shows none. A
    // coordinate that already fits is kept when the other is corrected.
    const Case cases[] = {
        { "on the screen", { 49, 40 }, std::nullopt },
        { "mostly off the left", { -window.width() + 20, 40 }, std::nullopt },
        { "bar's last row at the top", { 10, -barHeight + 1 }, std::nullopt },
        { "bar's first column at the right", { screen.right(), 10 }, std::nullopt },
        { "below the screen but the bar", { 10, screen.bottom() }, std::nullopt },
        { "far away", { 2000, 2000 }, farCorner },
        { "above the top", { 10, -barHeight }, QPoint(10, 0) },
        { "wholly left", { -outer.width() - 5, 100 }, QPoint(0, 100) },
        { "just right of it", { screen.right() + 1, 10 }, QPoint(farCorner.x(), 10) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* form = new TestForm;
        form->Load();
        // The position is set between Load() and Show(), and the result is read after Show().
        form->SetLeft(c.saved.x() * perPixel);
        form->SetTop(c.saved.y() * perPixel);
        form->Show();
        EXPECT_EQ(windowOf(*form)->pos(), c.moved.value_or(c.saved));
        if (!c.moved) {
            // Exit saves what was read.
            EXPECT_DOUBLE_EQ(form->Left(), c.saved.x() * perPixel);
            EXPECT_DOUBLE_EQ(form->Top(), c.saved.y() * perPixel);
        } else {
            EXPECT_DOUBLE_EQ(form->Left(), c.moved->x() * perPixel);
        }
        discard(form);
    }
}

TEST(Form, KeyPreviewSeesKeysBeforeAnyControlAndWithoutPreviewItDoesNot)
{
    for (const bool preview : { true, false }) {
        auto* form = new TestForm(preview);
        auto* edit = new QLineEdit(windowOf(*form));
        std::vector<std::int16_t> seen;
        // Swallows x and turns other lower-case letters into capitals, so typing axb leaves AB
        // when the preview works.
        form->onKey = [&](std::int16_t& key) {
            seen.push_back(key);
            if (key == 'x')
                key = 0;
            else if (key >= 'a' && key <= 'z')
                key = static_cast<std::int16_t>(key - 'a' + 'A');
        };
        form->Load();
        form->Show();
        // The edit has the focus and would receive the keys itself, so any change to them must
        // come from the form's preview.
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("axb"));
        if (preview) {
            EXPECT_EQ(seen, (std::vector<std::int16_t> { 'a', 'x', 'b' }));
            EXPECT_EQ(edit->text(), QStringLiteral("AB"));
        } else {
            EXPECT_TRUE(seen.empty());
            EXPECT_EQ(edit->text(), QStringLiteral("axb"));
        }
        discard(form);
    }
}

TEST(Form, EnterAndEscPressTheDefaultAndCancelButtonsFromAnyOtherControl)
{
    // Enter is paired with a default button and Esc with a cancel button; the steps are the same
    // for both.
    for (const auto& [key, style] :
        { std::pair { Qt::Key_Return, toolkit::ButtonStyle { .isDefault = true } },
            std::pair { Qt::Key_Escape, toolkit::ButtonStyle { .isCancel = true } } }) {
        auto* form = new TestForm(false, style);
        auto* edit = new QLineEdit(windowOf(*form));
        int clicks = 0;
        form->onClick = [&](TestForm&) { ++clicks; };
        form->Load();
        form->Show();
        // Focus stays off the button, so a click can only come from the form passing the key on.
        edit->setFocus();
        QTest::keyClick(edit, key);
        EXPECT_EQ(clicks, 1) << key;
        form->button.SetEnabled(false); // a disabled button is not pressed
        QTest::keyClick(edit, key);
        EXPECT_EQ(clicks, 1) << key;
        discard(form);
    }
}

TEST(Form, ModalShowReturnsWhenHiddenAndBlocksTheOwner)
{
    auto* owner = new TestForm;
    auto* box = new TestForm;
    owner->Load();
    owner->Show();
    bool ownerBlocked = false;
    // Must be queued before the modal Show(), which does not return until the box is hidden. The
    // timer fires in the event loop running inside that call, notes which widget is modal and then
    // hides the box to end it.
    QTimer::singleShot(0, [&] {
        ownerBlocked = QApplication::activeModalWidget() == windowOf(*box);
        box->Hide();
    });
    box->Show(toolkit::vbModal, owner);
    EXPECT_TRUE(ownerBlocked);
    EXPECT_FALSE(box->Visible());
    // Hiding ends the modal call but does not unload the form, so its state can still be read.
    EXPECT_TRUE(box->loaded());
    discard(box);
    discard(owner);
}

} // namespace

namespace {

// Form that lists the dropped paths in the order they arrive; file drops are switched on or off by
// its style.
class DropForm : public toolkit::Form {
public:
    explicit DropForm(bool acceptDrops)
        : Form(style(acceptDrops))
    {
    }
    std::vector<std::string> dropped;

protected:
    void Form_FileDropped(const std::string& path) override { dropped.push_back(path); }

private:
    static toolkit::FormStyle style(bool acceptDrops)
    {
        toolkit::FormStyle style;
        style.width = 4000;
        style.height = 3000;
        style.acceptFileDrops = acceptDrops;
        return style;
    }
};

// Offers urls to the window as a drag would end over it; true when the window took the drop.
bool drop(QWidget* window, const QList<QUrl>& urls)
{
    // Lives only until this function returns, while the path is reported later from the event
    // loop, so the form has to take what it needs during the drop event.
    QMimeData data;
    data.setUrls(urls);
    const QPointF at(10, 10);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    // A window that refuses the enter event gets no drop, as in a real drag.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    return drop.isAccepted();
}

TEST(Form, AFileDroppedOnTheWindowArrivesAsItsPathTheFirstOfSeveralAndOnlyALocalOne)
{
    auto* form = new DropForm(true);
    form->Show();
    QWidget* window = static_cast<QWidget*>(form->hWnd());
    EXPECT_TRUE(window->acceptDrops());
    const QUrl first = QUrl::fromLocalFile(QStringLiteral("/music/曲 1.mid"));
    const QUrl second = QUrl::fromLocalFile(QStringLiteral("/music/two.wav"));
    const QUrl remote(QStringLiteral("https://host.invalid/song.mid"));
    const QUrl otherHost(QStringLiteral("file://server/music/two.wav"));
    // A name that is no UTF-8 comes as a file manager encodes it, byte for byte.
    const QUrl bytes = QUrl::fromEncoded("file:///music/%FF%FE%20x.wav");
    const QUrl localhost = QUrl::fromEncoded("file://localhost/music/%E6%9B%B2.mid");
    EXPECT_TRUE(drop(window, { first, second }));
    // Only the first URL decides: the local file behind it does not rescue the drop.
    EXPECT_FALSE(drop(window, { remote, second })); // the first thing is no local file
    EXPECT_FALSE(drop(window, { otherHost, second })); // nor one on another host
    EXPECT_FALSE(drop(window, {}));
    EXPECT_TRUE(drop(window, { bytes }));
    EXPECT_TRUE(drop(window, { localhost }));
    // Handled once the drop has been answered, from the event loop.
    EXPECT_TRUE(form->dropped.empty());
    settle();
    // Three of the six drops were taken, and they arrive in drop order. two.wav is absent because
    // only the first URL of a drop counts, and the bytes FF and FE come through undecoded.
    EXPECT_EQ(form->dropped,
        (std::vector<std::string> { "/music/曲 1.mid", "/music/\xff\xfe x.wav", "/music/曲.mid" }));
    // discard() accepts only a TestForm, so its steps are repeated here.
    toolkit::Form* base = form;
    base->Unload();
    toolkit::Form::release(base);
    settle();

    auto* plain = new DropForm(false);
    EXPECT_FALSE(static_cast<QWidget*>(plain->hWnd())->acceptDrops());
    base = plain;
    base->Unload();
    toolkit::Form::release(base);
    settle();
}

} // namespace
