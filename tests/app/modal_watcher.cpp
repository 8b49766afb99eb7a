#include "modal_watcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

ModalWatcher::ModalWatcher(std::function<void(QWidget*)> otherModal)
    : m_otherModal(std::move(otherModal))
    , m_timer(new QTimer)
{
    m_timer->setInterval(10);
    QObject::connect(m_timer, &QTimer::timeout, [this] { Poll(); });
    m_timer->start();
}

ModalWatcher::~ModalWatcher() { delete m_timer; }

void ModalWatcher::Poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    if (m_deadline.hasExpired()) {
        // A window the handler could not close fails the test instead of hanging it.
        ADD_FAILURE() << "modal " << modal->metaObject()->className() << " still open";
        modal->close();
        return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        messageBoxes.push_back({ box->windowTitle(), box->text(), box->icon() == QMessageBox::Information,
            static_cast<int>(box->buttons().size()) });
        box->buttons().front()->click();
        return;
    }
    otherModalsSeen.push_back(QString::fromLatin1(modal->metaObject()->className()));
    if (m_otherModal)
        m_otherModal(modal);
    else
        modal->close();
}
