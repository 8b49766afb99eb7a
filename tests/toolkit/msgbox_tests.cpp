/*
 * Opens a real message box and inspects it from a timer that fires while the box is waiting for an
 * answer. The timer copies what the box shows into locals and presses Esc, and the checks run once
 * MsgBox has returned.
 */
#include "tests/support/qt_app.h"
#include "toolkit/msgbox.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

TEST(MsgBox, InformationWithOneOkButtonLineBreakAtCarriageReturnAndEscCloses)
{
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    bool plain = false;
    // Has to be queued first, because MsgBox blocks until the box is closed.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
        buttons = static_cast<int>(box->buttons().size());
        plain = box->textFormat() == Qt::PlainText;
        QTest::keyClick(box, Qt::Key_Escape);
    });
    const int result = toolkit::MsgBox("ファイルが<b>ない</b>\r選んでください",
        toolkit::vbOKOnly | toolkit::vbInformation, "えら～ですぅ(;_;)");
    // Esc counts as OK here, the only button there is.
    EXPECT_EQ(result, toolkit::vbOK);
    EXPECT_EQ(text, QStringLiteral("ファイルが<b>ない</b>\n選んでください"));
    EXPECT_EQ(title, QStringLiteral("えら～ですぅ(;_;)"));
    EXPECT_EQ(icon, QMessageBox::Information);
    EXPECT_EQ(buttons, 1);
    EXPECT_TRUE(plain); // a file name is never taken for markup
}

} // namespace
