/*
 * Wraps Qt widgets as the controls of a form, placed in twips. Each constructor creates its widget
 * and hands it to the Control base, which gives it a Qt parent and a pixel position; the derived
 * constructor then applies the style. The Qt parent owns the widget and the control only watches
 * it, so a control can outlive its widget. That is why methods called later check the pointer
 * first.
 */
#include "toolkit/controls.h"

#include "toolkit/form_private.h"
#include "toolkit/qt_text.h"
#include "toolkit/style_qt.h"
#include "toolkit/twips.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace toolkit {

void installFormKeys();

namespace {

    // Converts the edges and subtracts, instead of converting the size, so controls that touch in
    // twips also touch in pixels. If 15 twips make a pixel and rounding is to the nearest, left 5
    // and width 20 give edges 0 and 2, so width 2, where the width alone would give 1.
    QRect toPixels(const Placement& place)
    {
        const int left = twipsToPixelsX(place.left);
        const int top = twipsToPixelsY(place.top);
        return { left, top, twipsToPixelsX(place.left + place.width) - left,
            twipsToPixelsY(place.top + place.height) - top };
    }

    Qt::Alignment toQt(Alignment alignment)
    {
        switch (alignment) {
        case Alignment::Right:
            return Qt::AlignRight | Qt::AlignTop;
        case Alignment::Center:
            return Qt::AlignHCenter | Qt::AlignTop;
        case Alignment::Left:
            break;
        }
        return Qt::AlignLeft | Qt::AlignTop;
    }

    // Changes one role in a copy of the current palette, so a colour set earlier for another role
    // survives.
    void setColour(QWidget* widget, QPalette::ColorRole role, Colour colour)
    {
        QPalette palette = widget->palette();
        palette.setColor(role, toQColor(colour));
        widget->setPalette(palette);
    }

} // namespace

// QPointer becomes null by itself when Qt deletes the widget.
struct Control::Impl {
    QPointer<QWidget> widget;
};

Control::Control(Form& form, Control* container, QWidget* widget, const Placement& place)
    : form_(form)
    , impl_(std::make_unique<Impl>())
{
    installFormKeys();
    impl_->widget = widget;
    // The parent comes before the geometry, because the position counts from the parent's corner.
    // A container whose widget is gone is passed over for the form's client area.
    widget->setParent(container && container->widget() ? container->widget() : form.client());
    widget->setGeometry(toPixels(place));
}

// Defined here because Impl is incomplete in the header. The widget is left to its Qt parent.
Control::~Control() = default;

QWidget* Control::widget() const { return impl_->widget; }

// The focus within its own window, whether or not that window is the active one.
bool Control::hasFocus() const
{
    return impl_->widget && impl_->widget->window()->focusWidget() == impl_->widget;
}

Label::Label(Form& form, const Placement& place, const LabelStyle& style, Control* container)
    : Control(form, container, new QLabel, place)
    , style_(style)
    , designed_(place)
{
    auto* label = static_cast<QLabel*>(widget());
    // Captions are shown literally, even when they look like markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(toQt(style.alignment));
    label->setFocusPolicy(Qt::NoFocus);
    if (style.border)
        label->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // Transparent wins over a given background colour.
    if (style.back && !style.transparent) {
        label->setAutoFillBackground(true);
        setColour(label, QPalette::Window, *style.back);
    }
    if (style.fore)
        setColour(label, QPalette::WindowText, *style.fore);
    if (style.font)
        label->setFont(toQFont(*style.font));
    if (style.shadow) {
        auto* effect = new QGraphicsDropShadowEffect(label);
        effect->setColor(toQColor(*style.shadow));
        effect->setOffset(1.5);
        effect->setBlurRadius(3);
        label->setGraphicsEffect(effect);
    }
}

void Label::SetCaption(const std::string& caption)
{
    auto* label = static_cast<QLabel*>(widget());
    if (!label)
        return;
    label->setText(toQt(caption));
    if (!style_.autoSize)
        return;
    // Starts from the designed place, not the current one, so repeated captions do not make the
    // label drift.
    const QRect designed = toPixels(designed_);
    const QSize fit = label->sizeHint();
    int left = designed.left();
    // QRect::right() is one less than left plus width, hence the 1. Designed at left 100 with
    // width 50, a text 30 wide starts at 149 + 1 - 30 = 120 when right-aligned and at 110 when
    // centred. A text 70 wide overhangs evenly when centred, starting at 90.
    if (style_.alignment == Alignment::Right)
        left = designed.right() + 1 - fit.width();
    else if (style_.alignment == Alignment::Center)
        left = designed.left() + (designed.width() - fit.width()) / 2;
    label->setGeometry(left, designed.top(), fit.width(), fit.height());
}

std::string Label::Caption() const
{
    auto* label = static_cast<QLabel*>(widget());
    return label ? fromQt(label->text()) : std::string {};
}

CommandButton::CommandButton(Form& form, const Placement& place, const ButtonStyle& style)
    : Control(form, nullptr, new QPushButton, place)
{
    auto* button = static_cast<QPushButton*>(widget());
    // Stops Qt from making a focused button the default by itself; only the style decides.
    button->setAutoDefault(false);
    button->setDefault(style.isDefault);
    button->setFocusPolicy(Qt::StrongFocus);
    if (style.font)
        button->setFont(toQFont(*style.font));
    form.registerButton(this, style.isDefault, style.isCancel);
    // With the button as context, the connection ends when the widget is destroyed.
    QObject::connect(button, &QPushButton::clicked, button, [this] {
        if (!click_)
            return;
        HandlerScope scope(owner());
        // A copy: the handler may replace the button's handler or unload the form.
        const auto handler = click_;
        handler();
    });
}

void CommandButton::SetCaption(const std::string& caption)
{
    if (auto* button = static_cast<QPushButton*>(widget()))
        button->setText(toQt(caption));
}

std::string CommandButton::Caption() const
{
    auto* button = static_cast<QPushButton*>(widget());
    return button ? fromQt(button->text()) : std::string {};
}

void CommandButton::SetEnabled(bool enabled)
{
    if (QWidget* button = widget())
        button->setEnabled(enabled);
}

bool CommandButton::Enabled() const { return widget() && widget()->isEnabled(); }

void CommandButton::onClick(std::function<void()> handler) { click_ = std::move(handler); }

void CommandButton::click()
{
    // Takes the same route as a mouse click, through the clicked signal and the handler above.
    if (auto* button = static_cast<QPushButton*>(widget()))
        button->click();
}

PictureBox::PictureBox(Form& form, const Placement& place, Control* container)
    : Control(form, container, new QLabel, place)
{
    auto* label = static_cast<QLabel*>(widget());
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A picture takes no input: a Tab stop on it would only hide the focus from the buttons.
    label->setFocusPolicy(Qt::NoFocus);
}

void PictureBox::SetPicture(Picture picture)
{
    if (auto* label = static_cast<QLabel*>(widget()))
        label->setPixmap(LoadPicture(picture));
}

Image::Image(Form& form, const Placement& place, Control* container)
    : Control(form, container, new QLabel, place)
{
    auto* label = static_cast<QLabel*>(widget());
    // Without this the picture would keep its own size, as it does in a PictureBox.
    label->setScaledContents(true);
    label->setFocusPolicy(Qt::NoFocus);
}

void Image::SetPicture(Picture picture)
{
    if (auto* label = static_cast<QLabel*>(widget()))
        label->setPixmap(LoadPicture(picture));
}

Frame::Frame(Form& form, const Placement& place)
    : Control(form, nullptr, new QFrame, place)
{
    auto* frame = static_cast<QFrame*>(widget());
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    frame->setFocusPolicy(Qt::NoFocus);
}

} // namespace toolkit
