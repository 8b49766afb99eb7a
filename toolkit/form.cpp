/*
 * Carries a form from construction to deletion, keeping two lifetimes apart: the window's and the
 * Form object's. Load puts the form in loadedForms; destroyWindow takes it out, and when that list
 * empties the running event loop is told to exit. release moves the object to releasedForms, where
 * it waits until no HandlerScope counts it as busy and a zero timer deletes it. The lists and
 * flags are plain globals without a lock, so all of this belongs on the UI thread.
 */
#include "toolkit/form.h"

#include "toolkit/controls.h"
#include "toolkit/form_private.h"
#include "toolkit/qt_text.h"
#include "toolkit/style_qt.h"
#include "toolkit/twips.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QMimeData>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace toolkit {

namespace {

    // Not owned, in load order. A form is listed from just before its Form_Load until
    // destroyWindow or its destructor removes it.
    std::vector<Form*> loadedForms;
    // Forms given up through release and still to be deleted; Impl::released keeps a form from
    // being listed twice.
    std::vector<Form*> releasedForms;
    bool eventLoopRunning = false;
    // True only while endSession runs, so that a close request arriving meanwhile reports
    // vbAppWindows and not vbFormControlMenu.
    bool sessionEnding = false;

    // The frame a window system adds to a fixed window, as the design's outer sizes assume it.
    constexpr int nominalBorderPixels = 3;
    constexpr int nominalCaptionPixels = 19;
    // Space kept between the outermost control and the client area's edge.
    constexpr int clientMarginPixels = 8;

    // Wayland tells a client neither where its window is nor lets it place one.
    bool positionsKnown() { return !QGuiApplication::platformName().startsWith(QStringLiteral("wayland")); }

    // How far apart two rectangles are; 0 when they touch or overlap.
    double distance(const QRect& a, const QRect& b)
    {
        // On each axis at most one difference is positive, and that is the gap. Gaps of 30 across
        // and 40 down give a distance of 50.
        const int dx = std::max({ 0, b.left() - a.right(), a.left() - b.right() });
        const int dy = std::max({ 0, b.top() - a.bottom(), a.top() - b.bottom() });
        return std::hypot(dx, dy);
    }

    // The zero timer lets the caller unwind first: Unload and closeRequested still read impl_
    // after their HandlerScope has ended. deleteReleasedForms checks busy again when the timer
    // fires, and a form that is busy by then is scheduled anew by its last scope.
    void scheduleDeletion()
    {
        if (!QCoreApplication::instance()) {
            deleteReleasedForms(false);
            return;
        }
        QTimer::singleShot(0, QCoreApplication::instance(), [] { deleteReleasedForms(false); });
    }

    void noteUnloaded(Form* form)
    {
        std::erase(loadedForms, form);
        if (loadedForms.empty() && eventLoopRunning)
            QCoreApplication::exit(0);
    }

    Qt::WindowFlags flagsFor(const FormStyle& style)
    {
        // Returns early: without a title bar, fixedDialog, minButton and showInTaskbar have no
        // effect.
        if (!style.titleBar)
            return Qt::SplashScreen | Qt::FramelessWindowHint;
        // CustomizeWindowHint drops the default decorations, so only the hints named here apply
        // and no maximise button is asked for.
        Qt::WindowFlags flags = (style.fixedDialog ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint
            | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (style.minButton)
            flags |= Qt::WindowMinimizeButtonHint;
        // Qt::Tool contains the bits of Qt::Window, so adding it changes the window type to a tool
        // window, which normally has no taskbar entry.
        if (!style.showInTaskbar && !style.fixedDialog)
            flags |= Qt::Tool;
        return flags;
    }

} // namespace

// Deletes the released forms that are idle, or with all set the busy ones too; then no handler of
// a released form may still be on the stack, as its HandlerScope would touch the deleted form.
void deleteReleasedForms(bool all)
{
    // Busy forms are moved to the front and the list is cut before anything is deleted: ~Form
    // erases from releasedForms itself, which would upset a loop still walking it.
    auto keep = releasedForms.begin();
    std::vector<Form*> doomed;
    for (Form* form : releasedForms) {
        if (all || form->impl_->busy == 0)
            doomed.push_back(form);
        else
            *keep++ = form;
    }
    releasedForms.erase(keep, releasedForms.end());
    for (Form* form : doomed)
        delete form;
}

void setEventLoopRunning(bool running) { eventLoopRunning = running; }

QPixmap LoadPicture(Picture picture)
{
    // A null pixmap is the answer for None and also for a picture that cannot be read.
    if (picture == Picture::None)
        return {};
    // Read as the PNG it is, by Qt's own reader: left to detect the format, the reader first
    // offers the picture to every image plugin, and so loads them all at start.
    QImageReader reader(picturePath(picture), "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

QString picturePath(Picture picture)
{
    switch (picture) {
    case Picture::ProgramIcon:
        return QStringLiteral(":/pokotamu/program_icon_32.png");
    case Picture::AboutIcon:
        return QStringLiteral(":/pokotamu/about_icon_32.png");
    case Picture::SplashLogo:
        return QStringLiteral(":/pokotamu/splash_logo.png");
    case Picture::None:
        break;
    }
    return {};
}

// A count and not a flag, because handlers nest: a modal Show holds one scope, and a key handled
// in its loop adds a second. The form must outlive the scope.
HandlerScope::HandlerScope(Form& form)
    : form_(form)
{
    ++form_.impl_->busy;
}

HandlerScope::~HandlerScope()
{
    // release schedules nothing for a busy form, so the last scope to end has to.
    if (--form_.impl_->busy == 0 && form_.impl_->released)
        scheduleDeletion();
}

void FormWindow::closeEvent(QCloseEvent* event)
{
    // A window already cut off from its form has nobody to ask and simply closes.
    bool accept = true;
    if (form)
        form->closeRequested(accept);
    event->setAccepted(accept);
}

namespace {

    // The first of the dropped things, when it is a local file (no host, or this one), as the
    // bytes of its name: a name that is not UTF-8 comes percent-encoded and stays itself.
    std::string droppedFile(const QMimeData* data)
    {
        if (data == nullptr || !data->hasUrls() || data->urls().isEmpty())
            return {};
        const QUrl first = data->urls().constFirst();
        const QString host = first.host();
        if (!first.isLocalFile()
            || !(host.isEmpty() || host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0))
            return {};
        // Decoding the fully encoded path to bytes avoids a detour through QString: %FF becomes
        // the single byte 0xFF.
        const QByteArray path = QByteArray::fromPercentEncoding(first.path(QUrl::FullyEncoded).toLatin1());
        // Only an absolute path passes. A %00 would decode to a null byte, at which C file
        // functions would cut the name short.
        if (!path.startsWith('/') || path.contains('\0'))
            return {};
        return path.toStdString();
    }

} // namespace

void FormWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (form && !droppedFile(event->mimeData()).empty())
        event->acceptProposedAction();
}

void FormWindow::dropEvent(QDropEvent* event)
{
    const std::string path = droppedFile(event->mimeData());
    if (!form || path.empty())
        return;
    event->acceptProposedAction();
    // After the drop has been answered: the handler may run a loop of its own (Play), and the
    // drag source waits for the answer until then.
    QPointer<FormWindow> window(this);
    // The path was copied out because the drop's data need not outlast the event. By the time the
    // timer fires the form may be unloaded, which leaves window->form null.
    QTimer::singleShot(0, this, [window, path] {
        if (!window || !window->form)
            return;
        HandlerScope scope(*window->form);
        window->form->Form_FileDropped(path);
    });
}

Form::Form(const FormStyle& style)
    : impl_(std::make_unique<Impl>())
{
    needDesktop();
    impl_->style = style;
    auto* window = new FormWindow(this);
    impl_->window = window;
    window->setWindowFlags(flagsFor(style));
    if (!style.titleBar) {
        window->setFrameStyle(QFrame::Panel | QFrame::Raised);
        window->setLineWidth(2);
    }
    window->setFont(toQFont(style.font));
    if (style.icon != Picture::None)
        window->setWindowIcon(QIcon(LoadPicture(style.icon)));
    // The full outer size for now; after Form_Load, fitClientArea replaces it with the client
    // size.
    window->setFixedSize(twipsToPixelsX(style.width), twipsToPixelsY(style.height));
    window->setAcceptDrops(style.acceptFileDrops);
}

// Deleting a form that is still loaded unloads it without raising Form_QueryUnload. After
// destroyWindow the window may still await its deferred deletion; asking for that twice is
// harmless.
Form::~Form()
{
    if (impl_->loaded)
        noteUnloaded(this);
    std::erase(releasedForms, this);
    if (FormWindow* window = impl_->window) {
        window->form = nullptr;
        window->hide();
        window->deleteLater();
    }
}

QWidget* Form::client() const { return impl_->window; }

void Form::Load()
{
    if (impl_->loadedOnce || !impl_->window)
        return;
    // Set before Form_Load runs, so a handler that calls Load or Show does not start loading
    // again.
    impl_->loaded = impl_->loadedOnce = true;
    loadedForms.push_back(this);
    {
        HandlerScope scope(*this);
        Form_Load();
    }
    // Form_Load may have unloaded the form.
    if (impl_->loaded)
        fitClientArea();
}

// Turns the outer size into a client size, then widens it for controls that would not fit. An
// outer 300 x 200 pixels with a title bar gives 294 x 175; a child whose last pixel column is 290
// raises the width to 290 + 1 + 8 = 299.
void Form::fitClientArea()
{
    QWidget* window = impl_->window;
    const FormStyle& style = impl_->style;
    const int frameWidth = 2 * nominalBorderPixels;
    const int frameHeight = 2 * nominalBorderPixels + (style.titleBar ? nominalCaptionPixels : 0);
    int width = twipsToPixelsX(style.width) - frameWidth;
    int height = twipsToPixelsY(style.height) - frameHeight;
    // Direct children only: the geometry of deeper ones is relative to their own parent, not to
    // the window.
    for (QWidget* child : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        width = std::max(width, child->geometry().right() + 1 + clientMarginPixels);
        height = std::max(height, child->geometry().bottom() + 1 + clientMarginPixels);
    }
    window->setFixedSize(width, height);
}

void Form::placeOnScreen(Form* owner)
{
    QWidget* window = impl_->window;
    QRect area;
    using Position = FormStyle::Position;
    // CenterOwner without a usable owner falls back to the screen's centre; Manual leaves area
    // invalid, so the window is not moved.
    if (impl_->style.startUpPosition == Position::CenterOwner && owner && owner->impl_->window)
        area = owner->impl_->window->frameGeometry();
    else if (impl_->style.startUpPosition != Position::Manual && window->screen())
        area = window->screen()->availableGeometry();
    if (!area.isValid())
        return;
    const QSize size = window->frameGeometry().size();
    QPoint place = area.center() - QPoint(size.width() / 2, size.height() / 2);
    // Centred over an owner near the screen's edge, a box would hang off it: keep it on screen.
    if (const QScreen* screen = window->screen()) {
        const QRect screenArea = screen->availableGeometry();
        // The inner max keeps clamp's upper bound from falling below its lower one. For a window
        // 1000 wide on a screen 800 wide starting at 0, the bound would be -200; it becomes 0 and
        // the left edge stays visible.
        place.setX(std::clamp(place.x(), screenArea.left(),
            std::max(screenArea.left(), screenArea.right() + 1 - size.width())));
        place.setY(std::clamp(place.y(), screenArea.top(),
            std::max(screenArea.top(), screenArea.bottom() + 1 - size.height())));
    }
    window->move(place);
}

void Form::keepTitleBarReachable()
{
    QWidget* window = impl_->window;
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (!impl_->style.titleBar || !positionsKnown() || screens.isEmpty())
        return;
    // The frame the window system will add: the title bar is its top strip.
    const QSize outer(window->width() + 2 * nominalBorderPixels,
        window->height() + 2 * nominalBorderPixels + nominalCaptionPixels);
    const QRect titleBar(window->pos(), QSize(outer.width(), nominalBorderPixels + nominalCaptionPixels));
    QScreen* nearest = nullptr;
    double nearestDistance = 0;
    for (QScreen* screen : screens) {
        if (screen->geometry().intersects(titleBar))
            return; // some of it can be seen and grabbed: used as it is
        const double away = distance(screen->geometry(), titleBar);
        if (nearest == nullptr || away < nearestDistance) {
            nearest = screen;
            nearestDistance = away;
        }
    }
    // Moves no further than needed. On an area from 0 to 1919, an outer width of 400 at x = 3000
    // goes to 1520, and at x = -900 to 0.
    const QRect area = nearest->availableGeometry();
    const int x
        = std::clamp(window->x(), area.left(), std::max(area.left(), area.right() + 1 - outer.width()));
    const int y
        = std::clamp(window->y(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height()));
    window->move(x, y);
}

void Form::Show(int modal, Form* owner)
{
    if (!impl_->loadedOnce)
        Load();
    FormWindow* window = impl_->window;
    if (!impl_->loaded || !window)
        return;
    if (modal == vbModal && window->isVisible())
        return;
    // Held through the modal loop as well, since impl_ is used after it: a release from inside
    // must wait until Show is done.
    HandlerScope scope(*this);
    if (!window->isVisible()) {
        // A form centred on its owner is placed again at each showing, as the owner may have
        // moved; others keep the place they had.
        if (!impl_->shownOnce || impl_->style.startUpPosition == FormStyle::Position::CenterOwner)
            placeOnScreen(owner);
        if (!impl_->shownOnce && impl_->style.startUpPosition == FormStyle::Position::Manual)
            keepTitleBarReachable();
        impl_->shownOnce = true;
        // Qt applies a change of modality only when a window is next shown, so this has to come
        // before show.
        window->setWindowModality(modal == vbModal ? Qt::ApplicationModal : Qt::NonModal);
        if (owner && owner->impl_->window) {
            // Forces the native window into being; until then windowHandle may be null.
            window->winId();
            if (QWindow* ownerWindow = owner->impl_->window->windowHandle())
                window->windowHandle()->setTransientParent(ownerWindow);
        }
    }
    window->show();
    window->raise();
    window->activateWindow();
    // A focus that is already set, for instance by Form_Load, is kept.
    if (!window->focusWidget()) {
        for (Control* control : impl_->tabOrder) {
            QWidget* widget = control->widget();
            if (widget && widget->isEnabled() && widget->focusPolicy() != Qt::NoFocus) {
                widget->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }
    if (modal != vbModal)
        return;
    QEventLoop loop;
    impl_->modalLoop = &loop;
    loop.exec(QEventLoop::DialogExec);
    // The loop lives in this stack frame, so Hide and destroyWindow must not find the pointer
    // afterwards.
    impl_->modalLoop = nullptr;
}

void Form::Hide()
{
    if (impl_->window)
        impl_->window->hide();
    // Makes a modal Show return, though the form stays loaded and can be shown again.
    if (impl_->modalLoop)
        impl_->modalLoop->quit();
}

void Form::Unload()
{
    if (!impl_->loaded)
        return;
    int cancel = 0;
    {
        HandlerScope scope(*this);
        Form_QueryUnload(cancel, vbFormCode);
    }
    // The handler may itself have brought about the unloading, which must not be done twice. Any
    // nonzero cancel keeps the form.
    if (impl_->loaded && cancel == 0)
        destroyWindow();
}

void Form::closeRequested(bool& accept)
{
    accept = true;
    if (!impl_->loaded)
        return;
    int cancel = 0;
    {
        HandlerScope scope(*this);
        Form_QueryUnload(cancel, sessionEnding ? vbAppWindows : vbFormControlMenu);
    }
    if (!impl_->loaded)
        return;
    if (cancel != 0) {
        accept = false;
        return;
    }
    destroyWindow();
}

// loaded is cleared first, so calls arriving from here on see an unloaded form. The window loses
// its form before it is hidden, and is deleted later because this may be running inside its own
// closeEvent.
void Form::destroyWindow()
{
    impl_->loaded = false;
    if (impl_->modalLoop)
        impl_->modalLoop->quit();
    if (FormWindow* window = impl_->window) {
        window->form = nullptr;
        window->hide();
        window->deleteLater();
    }
    noteUnloaded(this);
}

void Form::activate()
{
    FormWindow* window = impl_->window;
    if (!window || !window->isVisible())
        return;
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    window->activateWindow();
}

void Form::repaint()
{
    FormWindow* window = impl_->window;
    if (!window || !window->isVisible())
        return;
    // A window the window system has not mapped yet cannot be drawn on: give it the moment
    // it needs, handling window-system events only (no input, so no handler of ours runs).
    for (int tries = 0; tries < 50 && window->windowHandle() && !window->windowHandle()->isExposed();
         ++tries) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (!window->windowHandle()->isExposed())
            QThread::msleep(10);
    }
    window->repaint();
}

bool Form::loaded() const { return impl_->loaded; }

bool Form::Visible() const { return impl_->window && impl_->window->isVisible(); }

double Form::Left() const
{
    const QWidget* window = impl_->window;
    // While the window is still on the pixel SetLeft chose, the exact twips come back, so reading
    // and setting again does not drift. Once the window is gone the last value set is returned,
    // not where the user moved it.
    if (!window || !positionsKnown() || window->x() == impl_->placedLeft)
        return impl_->leftTwips;
    return window->x() * TwipsPerPixelX();
}

double Form::Top() const
{
    const QWidget* window = impl_->window;
    if (!window || !positionsKnown() || window->y() == impl_->placedTop)
        return impl_->topTwips;
    return window->y() * TwipsPerPixelY();
}

void Form::SetLeft(double twips)
{
    impl_->leftTwips = twips;
    impl_->placedLeft = twipsToPixelsX(twips);
    if (QWidget* window = impl_->window)
        window->move(impl_->placedLeft, window->y());
}

void Form::SetTop(double twips)
{
    impl_->topTwips = twips;
    impl_->placedTop = twipsToPixelsY(twips);
    if (QWidget* window = impl_->window)
        window->move(window->x(), impl_->placedTop);
}

void Form::SetCaption(const std::string& caption)
{
    if (impl_->window)
        impl_->window->setWindowTitle(toQt(caption));
}

std::string Form::Caption() const
{
    return impl_->window ? fromQt(impl_->window->windowTitle()) : std::string {};
}

void* Form::hWnd() const
{
    // After unloading, the window object can linger until its deferred deletion, so the pointer
    // alone would not show that it is closed.
    if (impl_->loadedOnce && !impl_->loaded)
        return nullptr;
    return static_cast<QWidget*>(impl_->window.data());
}

// The caller's reference is nulled even when the form was released before. A form still loaded is
// not asked; its destructor closes the window.
void Form::release(Form*& form)
{
    Form* doomed = form;
    form = nullptr;
    if (!doomed || doomed->impl_->released)
        return;
    doomed->impl_->released = true;
    releasedForms.push_back(doomed);
    if (doomed->impl_->busy == 0)
        scheduleDeletion();
}

bool Form::anyLoaded() { return !loadedForms.empty(); }

void Form::setTabOrder(std::initializer_list<Control*> controls)
{
    impl_->tabOrder.clear();
    QWidget* previous = nullptr;
    for (Control* control : controls) {
        QWidget* widget = control->widget();
        if (!widget || widget->focusPolicy() == Qt::NoFocus)
            continue;
        impl_->tabOrder.push_back(control);
        // Qt links the order pair by pair: A, B, C become A-B and B-C. previous stays put on a
        // skipped control, so the chain closes over it.
        if (previous)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

// The buttons are not owned. If several claim to be default or cancel, the last one registered
// wins.
void Form::registerButton(CommandButton* button, bool isDefault, bool isCancel)
{
    impl_->buttons.push_back(button);
    if (isDefault)
        impl_->defaultButton = button;
    if (isCancel)
        impl_->cancelButton = button;
}

void endSession()
{
    sessionEnding = true;
    // A copy, because destroyWindow erases from loadedForms during the loop.
    const std::vector<Form*> forms = loadedForms;
    for (Form* form : forms) {
        // An earlier form's handler may have unloaded or deleted this one; only the pointer is
        // compared before it is known to be alive.
        if (std::find(loadedForms.begin(), loadedForms.end(), form) == loadedForms.end())
            continue;
        int cancel = 0;
        {
            HandlerScope scope(*form);
            form->Form_QueryUnload(cancel, vbAppWindows);
        }
        // A form that cancels stays loaded, and the loop goes on to the next.
        if (form->impl_->loaded && cancel == 0)
            form->destroyWindow();
    }
    sessionEnding = false;
}

} // namespace toolkit
