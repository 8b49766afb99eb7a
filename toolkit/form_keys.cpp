// Key preview, and Enter / Esc for the default and cancel buttons.
#include "toolkit/controls.h"
#include "toolkit/form_private.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace toolkit {

// An application-wide event filter that sees a key press before its widget does. handle offers the
// character to the form, may turn it into a button click, and otherwise deliver sends a copy in
// place of the original.
class FormKeys : public QObject {
public:
    static void install()
    {
        static FormKeys* keys = nullptr;
        if (keys || !QCoreApplication::instance())
            return;
        keys = new FormKeys;
        keys->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(keys);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The copy from deliver passes through this filter too; recognising it by address keeps it
        // from being handled again without end.
        if (event->type() != QEvent::KeyPress || event == resending_ || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        auto* window = dynamic_cast<FormWindow*>(widget->window());
        if (!window || !window->form)
            return false;
        return handle(*window->form, widget, static_cast<QKeyEvent*>(event));
    }

private:
    // The code a character key hands the form: its first UTF-16 unit. Characters beyond one
    // byte land outside 0..255 (wide ones even negative), so they can never pose as a letter.
    static std::int16_t codeOf(const QString& text)
    {
        return static_cast<std::int16_t>(text.at(0).unicode());
    }

    static CommandButton* buttonWithFocus(Form::Impl& form)
    {
        for (CommandButton* button : form.buttons)
            if (button->hasFocus())
                return button;
        return nullptr;
    }

    bool handle(Form& form, QWidget* target, QKeyEvent* key)
    {
        const QString text = key->text();
        // Keys that type nothing, such as arrows, and Alt combinations go their normal way.
        if (text.isEmpty() || (key->modifiers() & Qt::AltModifier))
            return false;
        Form::Impl& impl = *form.impl_;
        HandlerScope scope(form);
        std::int16_t code = codeOf(text);
        const std::int16_t typed = code;
        // Form_KeyPress can run code that deletes the target widget; the QPointer then turns null.
        QPointer<QWidget> receiver = target;
        if (impl.style.keyPreview)
            form.Form_KeyPress(code);
        // Accepted, so that Qt does not offer the key to the parent widgets as well.
        key->accept();
        if (code == 0 || !receiver || !impl.loaded)
            return true;
        // Tests the code the form left, not the one typed. A focused button comes before the
        // default one; with neither, Enter reaches the control as a character.
        if (code == '\r') {
            CommandButton* button = buttonWithFocus(impl);
            if (!button)
                button = impl.defaultButton;
            if (button) {
                button->click();
                return true;
            }
        }
        if (code == 0x1b && impl.cancelButton) {
            impl.cancelButton->click();
            return true;
        }
        deliver(receiver, key, code == typed ? text : QString(QChar(static_cast<char16_t>(code))), code);
        return true;
    }

    void deliver(QWidget* receiver, QKeyEvent* original, const QString& text, std::int16_t code)
    {
        // The key code follows a replaced letter: 'a' changed to 'B' is sent as Key_B. Other
        // characters keep the original key.
        int keyCode = original->key();
        if (code >= 'a' && code <= 'z')
            keyCode = Qt::Key_A + (code - 'a');
        else if (code >= 'A' && code <= 'Z')
            keyCode = Qt::Key_A + (code - 'A');
        QKeyEvent copy(original->type(), keyCode, original->modifiers(), original->nativeScanCode(),
            original->nativeVirtualKey(), original->nativeModifiers(), text, original->isAutoRepeat(),
            static_cast<quint16>(original->count()));
        // Saved and restored because the receiver may run an event loop in which another key is
        // resent.
        QEvent* outer = resending_;
        resending_ = &copy;
        QCoreApplication::sendEvent(receiver, &copy);
        resending_ = outer;
    }

    QEvent* resending_ = nullptr;
};

void installFormKeys() { FormKeys::install(); }

} // namespace toolkit
