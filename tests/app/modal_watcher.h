#pragma once
// Answers the modal windows a command opens, so commands that wait for the user can be tested:
// every message box is recorded and accepted; other modal windows go to a handler.
#include <QDeadlineTimer>
#include <QString>
#include <functional>
#include <vector>

class QWidget;

struct SeenMessageBox {
    QString title;
    QString text;
    bool informationIcon;
    int buttonCount;
};

class ModalWatcher {
public:
    // Called for a modal window that is not a message box; it must close it.
    explicit ModalWatcher(std::function<void(QWidget*)> otherModal = {});
    ~ModalWatcher();
    ModalWatcher(const ModalWatcher&) = delete;
    ModalWatcher& operator=(const ModalWatcher&) = delete;

    // Runs while each message box is up, before it is accepted (its text is recorded by then);
    // false keeps the box up until the next poll asks again.
    std::function<bool()> whileMessageBoxUp;

    std::vector<SeenMessageBox> messageBoxes;
    std::vector<QString> otherModalsSeen; // their class names

private:
    void poll();
    std::function<void(QWidget*)> otherModal_;
    QDeadlineTimer deadline_ { 30000 };
    class QTimer* timer_;
    QWidget* recordedBox_ = nullptr;
};
