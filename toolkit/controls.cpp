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

void InstallFormKeys();

namespace {

    QRect ToPixels(const Placement& place)
    {
        const int left = TwipsToPixelsX(place.left);
        const int top = TwipsToPixelsY(place.top);
        return { left, top, TwipsToPixelsX(place.left + place.width) - left,
            TwipsToPixelsY(place.top + place.height) - top };
    }

    Qt::Alignment ToQt(Alignment alignment)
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

    void SetColour(QWidget* widget, QPalette::ColorRole role, Colour colour)
    {
        QPalette palette = widget->palette();
        palette.setColor(role, ToQColor(colour));
        widget->setPalette(palette);
    }

} // namespace

struct Control::Impl {
    QPointer<QWidget> widget;
};

Control::Control(Form& form, Control* container, QWidget* widget, const Placement& place)
    : form_(form)
    , impl_(std::make_unique<Impl>())
{
    InstallFormKeys();
    impl_->widget = widget;
    widget->setParent(container && container->Widget() ? container->Widget() : form.Client());
    widget->setGeometry(ToPixels(place));
}

Control::~Control() = default;

QWidget* Control::Widget() const { return impl_->widget; }

Placement Control::Place() const
{
    const QWidget* widget = impl_->widget;
    if (!widget)
        return {};
    const QRect r = widget->geometry();
    const double x = TwipsPerPixelX();
    const double y = TwipsPerPixelY();
    return { r.x() * x, r.y() * y, r.width() * x, r.height() * y };
}

// The focus within its own window, whether or not that window is the active one.
bool Control::HasFocus() const
{
    return impl_->widget && impl_->widget->window()->focusWidget() == impl_->widget;
}

Label::Label(Form& form, const Placement& place, const LabelStyle& style, Control* container)
    : Control(form, container, new QLabel, place)
    , style_(style)
    , designed_(place)
{
    auto* label = static_cast<QLabel*>(Widget());
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(ToQt(style.alignment));
    label->setFocusPolicy(Qt::NoFocus);
    if (style.border)
        label->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    if (style.back && !style.transparent) {
        label->setAutoFillBackground(true);
        SetColour(label, QPalette::Window, *style.back);
    }
    if (style.fore)
        SetColour(label, QPalette::WindowText, *style.fore);
    if (style.font)
        label->setFont(ToQFont(*style.font));
    if (style.shadow) {
        auto* effect = new QGraphicsDropShadowEffect(label);
        effect->setColor(ToQColor(*style.shadow));
        effect->setOffset(1.5);
        effect->setBlurRadius(3);
        label->setGraphicsEffect(effect);
    }
}

void Label::SetCaption(const std::string& caption)
{
    auto* label = static_cast<QLabel*>(Widget());
    if (!label)
        return;
    label->setText(ToQt(caption));
    if (!style_.autoSize)
        return;
    const QRect designed = ToPixels(designed_);
    const QSize fit = label->sizeHint();
    int left = designed.left();
    if (style_.alignment == Alignment::Right)
        left = designed.right() + 1 - fit.width();
    else if (style_.alignment == Alignment::Center)
        left = designed.left() + (designed.width() - fit.width()) / 2;
    label->setGeometry(left, designed.top(), fit.width(), fit.height());
}

std::string Label::Caption() const
{
    auto* label = static_cast<QLabel*>(Widget());
    return label ? FromQt(label->text()) : std::string {};
}

CommandButton::CommandButton(Form& form, const Placement& place, const ButtonStyle& style)
    : Control(form, nullptr, new QPushButton, place)
{
    auto* button = static_cast<QPushButton*>(Widget());
    button->setAutoDefault(false);
    button->setDefault(style.isDefault);
    button->setFocusPolicy(Qt::StrongFocus);
    if (style.font)
        button->setFont(ToQFont(*style.font));
    form.RegisterButton(this, style.isDefault, style.isCancel);
    QObject::connect(button, &QPushButton::clicked, button, [this] {
        if (!click_)
            return;
        HandlerScope scope(Owner());
        // A copy: the handler may replace the button's handler or unload the form.
        const auto handler = click_;
        handler();
    });
}

void CommandButton::SetCaption(const std::string& caption)
{
    if (auto* button = static_cast<QPushButton*>(Widget()))
        button->setText(ToQt(caption));
}

std::string CommandButton::Caption() const
{
    auto* button = static_cast<QPushButton*>(Widget());
    return button ? FromQt(button->text()) : std::string {};
}

void CommandButton::SetEnabled(bool enabled)
{
    if (QWidget* button = Widget())
        button->setEnabled(enabled);
}

bool CommandButton::Enabled() const { return Widget() && Widget()->isEnabled(); }

void CommandButton::OnClick(std::function<void()> handler) { click_ = std::move(handler); }

void CommandButton::Click()
{
    if (auto* button = static_cast<QPushButton*>(Widget()))
        button->click();
}

PictureBox::PictureBox(Form& form, const Placement& place, Control* container)
    : Control(form, container, new QLabel, place)
{
    auto* label = static_cast<QLabel*>(Widget());
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setFocusPolicy(Qt::TabFocus);
}

void PictureBox::SetPicture(Picture picture)
{
    if (auto* label = static_cast<QLabel*>(Widget()))
        label->setPixmap(LoadPicture(picture));
}

Image::Image(Form& form, const Placement& place, Control* container)
    : Control(form, container, new QLabel, place)
{
    auto* label = static_cast<QLabel*>(Widget());
    label->setScaledContents(true);
    label->setFocusPolicy(Qt::NoFocus);
}

void Image::SetPicture(Picture picture)
{
    if (auto* label = static_cast<QLabel*>(Widget()))
        label->setPixmap(LoadPicture(picture));
}

Frame::Frame(Form& form, const Placement& place)
    : Control(form, nullptr, new QFrame, place)
{
    auto* frame = static_cast<QFrame*>(Widget());
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    frame->setFocusPolicy(Qt::NoFocus);
}

} // namespace toolkit
