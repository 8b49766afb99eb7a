// The toolkit's application object makes Qt's own dialog texts Japanese, whatever the locale.
#include "toolkit/application.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(QtTranslation, TheOpenDialogsOwnButtonsAreJapanese)
{
    // The locale is set before Qt starts, and to one that is not Japanese, so the texts checked
    // below can only come from the translator that the application object installs.
    setenv("LANG", "C.UTF-8", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    // A platform chosen by the caller wins; otherwise offscreen lets the test run without a
    // display.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "translation_test";
    char* argv[] = { name, nullptr };
    toolkit::Application application(argc, argv);

    QFileDialog dialog;
    // The button box is a child widget only in Qt's own dialog, not in a native one.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(buttons, nullptr);
    ASSERT_NE(buttons->button(QDialogButtonBox::Cancel), nullptr);
    EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text().toStdString(), "キャンセル");
    EXPECT_EQ(QFileDialog::tr("File &name:").toStdString(), "ファイル名(&N):");
}

} // namespace
