/*
 * A timer keeps firing inside the nested event loop of a blocking modal call, so each poll can
 * find the active modal window and answer it on the same thread.
 */
#include "tests/app/modal_watcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

ModalWatcher::ModalWatcher(std::function<void(QWidget*)> otherModal)
    : otherModal_(std::move(otherModal))
    , timer_(new QTimer)
{
    timer_->setInterval(10);
    QObject::connect(timer_, &QTimer::timeout, [this] { poll(); });
    timer_->start();
}

ModalWatcher::~ModalWatcher() { delete timer_; }

void ModalWatcher::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    // The 30 seconds run from the watcher's construction and are shared by all its modals.
    if (deadline_.hasExpired()) {
        // A window the handler could not close fails the test instead of hanging it.
        ADD_FAILURE() << "modal " << modal->metaObject()->className() << " still open";
        modal->close();
        return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        // A box held up by the callback is polled again, yet gets one entry.
        if (box != recordedBox_)
            messageBoxes.push_back({ box->windowTitle(), box->text(), box->icon() == QMessageBox::Information,
                static_cast<int>(box->buttons().size()) });
        recordedBox_ = box;
        if (whileMessageBoxUp && !whileMessageBoxUp())
            return;
        // Forgotten before the click, as a later box may reuse the address.
        recordedBox_ = nullptr;
        box->buttons().front()->click();
        return;
    }
    // Added on every poll: a window left open for three polls is listed three times.
    otherModalsSeen.push_back(QString::fromLatin1(modal->metaObject()->className()));
    if (otherModal_)
        otherModal_(modal);
    else
        modal->close();
}
