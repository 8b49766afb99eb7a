/*
 * Opens the real file dialog through ShowOpenDialog and answers it from a callback, since the call
 * returns only after the dialog has closed. A DialogDriver is therefore set up before each call
 * and does the checking, confirming or rejecting while the call is under way. The fixture supplies
 * a temporary start folder and an owner window. A confirmed choice moves the process's working
 * directory, so the fixture saves and restores it around each test.
 */
#include "dialogs/open_dialog.h"
#include "tests/support/dialog_driver.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <string>
#include <string_view>

using namespace std::string_view_literals;

namespace {

// The program's own filter text: pairs with their NULs; the list's last NUL comes with the call.
const std::string filter("ぽこたむ(*.mid,*.rmi,*.wav)\0*.mid;*.midi;*.rmi;*.wav;*.wave\0MIDIﾌｧｲﾙ(*.mid,*."
                         "rmi)\0*.mid;*.midi;*.rmi\0"
                         "Wave ﾌｧｲﾙ(*.wav)\0*.wav;*.wave\0"sv);

class OpenDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid());
        savedDirectory_ = QDir::currentPath();
        owner_.show();
    }
    // Runs before folder_ is destroyed, so the process has left the temporary folder by the time
    // it is deleted.
    void TearDown() override { QDir::setCurrent(savedDirectory_); }

    // Creates an empty file with its parent folders and returns the absolute path, the form the
    // dialog is expected to give back.
    QString makeFile(const QString& relativePath) const
    {
        QString path = folder_.filePath(relativePath);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << relativePath.size();
        return QFileInfo(path).absoluteFilePath();
    }

    // Confirms the given path in the dialog and returns what the caller of ShowOpenDialog would
    // get. The driver lives until after the return value is made.
    std::string choose(const QString& path)
    {
        DialogDriver driver([&](QFileDialog& dialog) {
            confirmPath(dialog, path);
            return true;
        });
        return ShowOpenDialog(&owner_, filter, folder_.path().toStdString());
    }

    QTemporaryDir folder_;
    QString savedDirectory_;
    QWidget owner_;
};

TEST_F(OpenDialogTest, ShowsTheFiltersInOrderWithTitleAndStartFolderAndCancelGivesEmpty)
{
    DialogDriver driver([&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.nameFilters(),
            QStringList({ QStringLiteral("ぽこたむ(*.mid,*.rmi,*.wav) (*.mid *.midi *.rmi *.wav *.wave)"),
                QStringLiteral("MIDIﾌｧｲﾙ(*.mid,*.rmi) (*.mid *.midi *.rmi)"),
                QStringLiteral("Wave ﾌｧｲﾙ(*.wav) (*.wav *.wave)") }));
        auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        // The dialog's filters carry the patterns in brackets, but the type box shows the bare
        // labels. The null check comes first in the chain, so a missing box fails the test without
        // being read.
        EXPECT_TRUE(types != nullptr && types->count() == 3 && types->currentIndex() == 0
            && types->itemText(0) == QStringLiteral("ぽこたむ(*.mid,*.rmi,*.wav)")
            && types->itemText(2) == QStringLiteral("Wave ﾌｧｲﾙ(*.wav)"));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("ﾌｧｲﾙを開く"));
        EXPECT_EQ(dialog.directory().absolutePath(), folder_.path());
        EXPECT_EQ(dialog.parentWidget(), &owner_);
        dialog.reject();
        return true;
    });
    EXPECT_EQ(ShowOpenDialog(&owner_, filter, folder_.path().toStdString()), "");
    // Without this, an empty result from a dialog that never opened would pass for a cancel.
    EXPECT_TRUE(driver.sawDialog());
}

TEST_F(OpenDialogTest, ConfirmReturnsTheFullPathIntact)
{
    QString path = makeFile(QStringLiteral("マイ ミュージック/SONG 01.MID"));
    EXPECT_EQ(choose(path), path.toStdString());
    EXPECT_EQ(QDir::currentPath(), QFileInfo(path).absolutePath()) << "the next Open starts here";
}

// 1,023 bytes and the NUL fill the buffer; one byte more is a failure, never a cut path.
TEST_F(OpenDialogTest, PathLongerThanTheBufferGivesEmpty)
{
    // Four folders of 200 characters keep each name below the usual limit of 255 bytes while
    // making the path long.
    QString folder = QString(200, QLatin1Char('d')) + QLatin1Char('/') + QString(200, QLatin1Char('e'))
        + QLatin1Char('/') + QString(200, QLatin1Char('f')) + QLatin1Char('/')
        + QString(200, QLatin1Char('g')) + QLatin1Char('/');
    auto padded = [&](qsizetype total) {
        // The fixed part is the base folder, one slash, the 804 characters of folder and the 4 of
        // ".mid". With a base of 20 bytes that is 829, so 194 letters make 1023 and 195 make 1024.
        qsizetype fixed = folder_.path().toUtf8().size() + 1 + folder.size() + 4;
        return folder + QString(total - fixed, QLatin1Char('n')) + QStringLiteral(".mid");
    };
    QString fits = makeFile(padded(1023));
    QString tooLong = makeFile(padded(1024));
    // Checks the lengths really reached, so the two results below stand for the limit itself and
    // the first byte past it.
    ASSERT_EQ(fits.toUtf8().size(), 1023);
    ASSERT_EQ(tooLong.toUtf8().size(), 1024);

    EXPECT_EQ(choose(fits), fits.toStdString());
    EXPECT_EQ(choose(tooLong), "");
}

} // namespace
