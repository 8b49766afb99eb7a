#pragma once
// Shared between the form and its controls; not for the program.
#include "toolkit/form.h"

#include <QEventLoop>
#include <QFrame>
#include <QPixmap>
#include <QPointer>

#include <vector>

namespace toolkit {

// The form's top-level window; closing it from outside asks the form first.
class FormWindow : public QFrame {
public:
    explicit FormWindow(Form* owner)
        : form(owner)
    {
    }
    Form* form; // null once the form has let go of the window

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

// While one lives, the form is not deleted (release waits for the last one to end).
class HandlerScope {
public:
    explicit HandlerScope(Form& form);
    ~HandlerScope();
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;

private:
    Form& form_;
};

struct Form::Impl {
    FormStyle style;
    QPointer<FormWindow> window;
    bool loaded = false;
    bool loadedOnce = false;
    double leftTwips = 0;
    double topTwips = 0;
    int placedLeft = 0;
    int placedTop = 0;
    std::vector<Control*> tabOrder;
    std::vector<CommandButton*> buttons;
    CommandButton* defaultButton = nullptr;
    CommandButton* cancelButton = nullptr;
    QEventLoop* modalLoop = nullptr;
    bool shownOnce = false;
    int busy = 0;
    bool released = false;
};

// Pictures compiled into the executable.
QString picturePath(Picture picture);
QPixmap LoadPicture(Picture picture);

// Set by the application object while its event loop runs.
void setEventLoopRunning(bool running);

// Ends the process with status 1 and a line on stderr when the application was made without a
// desktop to show windows on; returns otherwise.
void needDesktop();

// Deletes the released forms none of whose handlers runs; all of them when all is set.
void deleteReleasedForms(bool all);

} // namespace toolkit
