#pragma once
// Controls of a form, placed in twips relative to the form's client area or their container.
#include "toolkit/form.h"
#include "toolkit/style.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace toolkit {

struct Placement {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
};

class Control {
public:
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;
    virtual ~Control();

    bool hasFocus() const;
    // The control's QWidget; null once its form is unloaded.
    QWidget* widget() const;

protected:
    Control(Form& form, Control* container, QWidget* widget, const Placement& place);
    Form& owner() const { return form_; }

private:
    struct Impl;
    Form& form_;
    std::unique_ptr<Impl> impl_;
};

struct LabelStyle {
    Alignment alignment = Alignment::Left;
    // Fits the label to its text; the edge named by alignment stays where it was placed.
    bool autoSize = false;
    bool border = false;
    bool transparent = false;
    std::optional<Colour> back = std::nullopt;
    std::optional<Colour> fore = std::nullopt;
    std::optional<Font> font = std::nullopt; // the form's font when not given
    // A shadow in this colour behind the text, for light text on a light background.
    std::optional<Colour> shadow = std::nullopt;
};

class Label : public Control {
public:
    Label(Form& form, const Placement& place, const LabelStyle& style = {}, Control* container = nullptr);
    void SetCaption(const std::string& caption);
    std::string Caption() const;

private:
    LabelStyle style_;
    Placement designed_;
};

struct ButtonStyle {
    bool isDefault = false; // Enter presses it unless another button has the focus
    bool isCancel = false; // Esc presses it
    std::optional<Font> font = std::nullopt;
};

class CommandButton : public Control {
public:
    CommandButton(Form& form, const Placement& place, const ButtonStyle& style = {});
    // "&" marks the access key.
    void SetCaption(const std::string& caption);
    std::string Caption() const;
    void SetEnabled(bool enabled);
    bool Enabled() const;
    void onClick(std::function<void()> handler);
    // Presses the button as the user would: nothing when it is disabled.
    void click();

private:
    std::function<void()> click_;
};

class PictureBox : public Control {
public:
    PictureBox(Form& form, const Placement& place, Control* container = nullptr);
    void SetPicture(Picture picture);
};

// Shows its picture stretched to the control.
class Image : public Control {
public:
    Image(Form& form, const Placement& place, Control* container = nullptr);
    void SetPicture(Picture picture);
};

// A container without caption; controls placed in it are relative to it.
class Frame : public Control {
public:
    Frame(Form& form, const Placement& place);
};

} // namespace toolkit
