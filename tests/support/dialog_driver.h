#pragma once
// Drives the modal file dialog from inside its own event loop: polls for it, then runs a step
// on every tick until the step says it is done. Whatever is still modal at the deadline is
// rejected, so a stuck test fails instead of hanging.
#include "tests/support/qt_app.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

class DialogDriver {
public:
    // The step returns true when it has accepted, rejected or otherwise finished with the dialog.
    explicit DialogDriver(std::function<bool(QFileDialog&)> step)
        : step_(std::move(step))
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start();
    }

    bool sawDialog() const { return sawDialog_; }

private:
    void tick()
    {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog != nullptr && dialog->isVisible() && !done_) {
            sawDialog_ = true;
            done_ = step_(*dialog);
        }
        if (done_ && QApplication::activeModalWidget() == nullptr) {
            timer_.stop();
            return;
        }
        if (deadline_.hasExpired()) {
            timer_.stop();
            ADD_FAILURE() << "the dialog did not reach the expected state in time, or stayed open";
            // Whatever is modal (the dialog, or a warning over it) goes, so the call returns.
            while (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                ADD_FAILURE() << "closing " << modal->metaObject()->className();
                modal->reject();
                modal->hide();
            }
        }
    }

    std::function<bool(QFileDialog&)> step_;
    QTimer timer_;
    QDeadlineTimer deadline_ { 30000 };
    bool sawDialog_ = false;
    bool done_ = false;
};

// Confirms `path` as a user typing it would. selectFile() alone leaves the name field alone once
// it has the focus, so the field is filled directly.
inline void confirmPath(QFileDialog& dialog, const QString& path)
{
    dialog.selectFile(path);
    if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->setText(path);
    static_cast<QDialog&>(dialog).accept(); // QFileDialog::accept checks the choice
}

// Names the dialog lists in its current folder, once the folder has been read. Names hidden by
// the filter are absent or disabled, depending on the platform's default.
inline std::optional<QStringList> listedNames(QFileDialog& dialog)
{
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (model == nullptr)
        return std::nullopt;
    QModelIndex folder = model->index(dialog.directory().absolutePath());
    if (model->canFetchMore(folder))
        model->fetchMore(folder);
    QStringList names;
    for (int row = 0; row < model->rowCount(folder); ++row) {
        QModelIndex entry = model->index(row, 0, folder);
        if (model->flags(entry) & Qt::ItemIsEnabled)
            names << entry.data().toString();
    }
    names.sort();
    return names;
}

// Readable failure messages for Qt text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}
