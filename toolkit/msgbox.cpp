/*
 * Blocks in a modal Qt message box owned by the active window, then returns vbOK whichever way the
 * box was closed, since OK is its one button.
 */
#include "toolkit/msgbox.h"

#include "toolkit/app_identity.h"
#include "toolkit/qt_text.h"

#include <QApplication>
#include <QMessageBox>

namespace toolkit {

namespace {
    QString withLineBreaks(const std::string& prompt)
    {
        QString text = toQt(prompt);
        // The pair goes first: replacing lone returns first would turn "a\r\nb" into two line
        // breaks.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        return text;
    }
} // namespace

int MsgBox(const std::string& prompt, int /*buttons: only OK with the information icon is used*/,
    const std::string& title)
{
    QMessageBox box(QMessageBox::Information, toQt(title.empty() ? App::ProductName() : title),
        withLineBreaks(prompt), QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
    return vbOK;
}

} // namespace toolkit
