/*
 * Drives GetOpenFileNameA through a real Qt dialog and checks what the caller's record, the error
 * code and the current directory hold afterwards. The fixture fills one record whose pointers lead
 * into its own buffers, and a test changes single fields before the call. As the call returns only
 * once the dialog has closed, each test first sets up a DialogDriver whose callback inspects the
 * dialog and then confirms or rejects it. A callback returns false while the dialog is not ready
 * and true when it is done.
 */
#include "platform/commdlg/commdlg.h"
#include "tests/support/dialog_driver.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QWidget>
#include <string>
#include <vector>

namespace {

class OpenFileNameTest : public ::testing::Test {
protected:
    // The record keeps raw pointers into file_, fileTitle_ and initialDir_, so these must not be
    // resized or reassigned while a test uses it.
    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid());
        // Taken before any dialog runs, because a confirmed choice moves the current directory of
        // the whole process.
        savedDirectory_ = QDir::currentPath();
        owner_.show();
        record_.lStructSize = sizeof(OPENFILENAMEA);
        record_.hwndOwner = &owner_;
        // Name and pattern strings alternate, each ended by a NUL, and an empty string ends the
        // list.
        record_.lpstrFilter = "All (listed)\0*.mid;*.WAV\0MIDI\0*.mid\0\0";
        record_.nFilterIndex = 1;
        record_.lpstrFile = file_.data();
        record_.nMaxFile = static_cast<std::uint32_t>(file_.size());
        record_.lpstrFileTitle = fileTitle_.data();
        record_.nMaxFileTitle = static_cast<std::uint32_t>(fileTitle_.size());
        record_.lpstrInitialDir = initialDir_.constData();
        record_.lpstrTitle = "Pick a piece";
        record_.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    }

    // Runs before folder_ is destroyed, so the process does not stay in a directory about to be
    // removed.
    void TearDown() override { QDir::setCurrent(savedDirectory_); }

    // Creates an empty file along with its missing parent folders. The absolute path it returns
    // can be compared directly with what the dialog writes to the record.
    QString makeFile(const QString& relativePath) const
    {
        QString path = folder_.filePath(relativePath);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return QFileInfo(path).absoluteFilePath();
    }

    // Runs the dialog, confirming `path` in it.
    int choosePath(const QString& path)
    {
        DialogDriver driver([&](QFileDialog& dialog) {
            confirmPath(dialog, path);
            return true;
        });
        return GetOpenFileNameA(&record_);
    }

    // Declared before initialDir_, whose initializer reads its path; members are initialized in
    // this order.
    QTemporaryDir folder_;
    QByteArray initialDir_ = folder_.path().toUtf8();
    QString savedDirectory_;
    QWidget owner_;
    std::vector<char> file_ = std::vector<char>(1024, '\0');
    std::vector<char> fileTitle_ = std::vector<char>(1024, '\0');
    OPENFILENAMEA record_ {};
};

TEST_F(OpenFileNameTest, ShowsFiltersTitleAndFolderModalOverOwnerAndCancelGivesZero)
{
    DialogDriver driver([&](QFileDialog& dialog) {
        // Each pair becomes one Qt filter, the pattern in parentheses and semicolons turned into
        // blanks: "*.mid;*.WAV" gives "(*.mid *.WAV)".
        EXPECT_EQ(dialog.nameFilters(),
            QStringList({ QStringLiteral("All (listed) (*.mid *.WAV)"), QStringLiteral("MIDI (*.mid)") }));
        EXPECT_EQ(dialog.selectedNameFilter(), QStringLiteral("All (listed)")); // details hidden
        auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        EXPECT_TRUE(types && types->itemText(0) == QStringLiteral("All (listed)")
            && types->itemText(1) == QStringLiteral("MIDI"));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Pick a piece"));
        EXPECT_EQ(dialog.directory().absolutePath(), folder_.path());
        EXPECT_EQ(dialog.parentWidget(), &owner_);
        EXPECT_TRUE(dialog.isModal());
        EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
        dialog.reject();
        return true;
    });
    EXPECT_EQ(GetOpenFileNameA(&record_), 0);
    // Without this, a dialog that never appeared would pass, as the checks in the callback would
    // not have run.
    EXPECT_TRUE(driver.sawDialog());
    // Zero tells a cancel from a failure, since the call returns 0 for both.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_EQ(file_[0], '\0');
    EXPECT_EQ(QDir::currentPath(), savedDirectory_);
}

TEST_F(OpenFileNameTest, FilterIndexCountsFromOne)
{
    record_.nFilterIndex = 2;
    QString selected;
    QStringList patterns;
    DialogDriver driver([&](QFileDialog& dialog) {
        selected = dialog.selectedNameFilter();
        // If no model is found, patterns stays empty and the comparison below fails.
        if (auto* model = dialog.findChild<QFileSystemModel*>())
            patterns = model->nameFilters();
        dialog.reject();
        return true;
    });
    GetOpenFileNameA(&record_);
    EXPECT_EQ(selected, QStringLiteral("MIDI"));
    EXPECT_EQ(patterns, QStringList({ QStringLiteral("*.mid") }));
}

TEST_F(OpenFileNameTest, PatternsMatchRegardlessOfCase)
{
    makeFile(QStringLiteral("SONG.MID"));
    makeFile(QStringLiteral("song.mid"));
    makeFile(QStringLiteral("notes.txt"));
    record_.nFilterIndex = 2;
    DialogDriver driver([&](QFileDialog& dialog) {
        // Both spellings must be listed and notes.txt left out, though the filter says only
        // "*.mid".
        if (listedNames(dialog) != QStringList({ QStringLiteral("SONG.MID"), QStringLiteral("song.mid") }))
            return false; // the folder may still be loading
        dialog.reject();
        return true;
    });
    GetOpenFileNameA(&record_);
}

TEST_F(OpenFileNameTest, ConfirmedChoiceFillsTheRecordAndMovesTheCurrentDirectory)
{
    QString path = makeFile(QStringLiteral("フォルダ a/曲 の ファイル.mid"));
    ASSERT_EQ(choosePath(path), 1);

    QByteArray expected = path.toUtf8();
    EXPECT_EQ(std::string(file_.data()), expected.toStdString());
    EXPECT_EQ(std::string(fileTitle_.data()), "曲 の ファイル.mid");
    // Offsets count UTF-8 bytes, not characters: this name has 12 characters but takes 24 bytes,
    // so the offset is the path's size less 24.
    EXPECT_EQ(record_.nFileOffset, expected.size() - QByteArray("曲 の ファイル.mid").size());
    // The extension offset points just past the dot.
    EXPECT_EQ(std::string(file_.data() + record_.nFileExtension), "mid");
    EXPECT_EQ(QDir::currentPath(), QFileInfo(path).absolutePath());
}

// One dialog serves every call: what a cancelled show left (a picked file, a typed name, a title,
// filters) is gone at the next; its size stays.
TEST_F(OpenFileNameTest, EachShowStartsWithNothingOfTheLastOne)
{
    const QString picked = makeFile(QStringLiteral("picked.mid"));
    QSize firstSize;
    DialogDriver leaveBehind([&](QFileDialog& dialog) {
        const auto names = listedNames(dialog);
        if (!names || !names->contains(QStringLiteral("picked.mid")))
            return false; // the folder may still be loading
        firstSize = dialog.size();
        // Leaves both a selection and typed text behind, so that the second show has something to
        // clear.
        dialog.selectFile(picked);
        if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(QStringLiteral("typed.mid"));
        dialog.reject();
        return true;
    });
    EXPECT_EQ(GetOpenFileNameA(&record_), 0);

    // A fresh QFileDialog supplies the expected defaults, which keeps the test independent of Qt's
    // wording and language.
    const QString untitled = QFileDialog().windowTitle();
    // With null here, the title and filters of the first show must give way to the defaults rather
    // than linger.
    record_.lpstrTitle = nullptr;
    record_.lpstrFilter = nullptr;
    DialogDriver check([&](QFileDialog& dialog) {
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        EXPECT_TRUE(name != nullptr && name->text().isEmpty());
        EXPECT_FALSE(dialog.selectedFiles().contains(picked));
        EXPECT_EQ(dialog.windowTitle(), untitled);
        EXPECT_EQ(dialog.nameFilters(), QFileDialog().nameFilters());
        EXPECT_EQ(dialog.size(), firstSize);
        dialog.reject();
        return true;
    });
    EXPECT_EQ(GetOpenFileNameA(&record_), 0);
    EXPECT_TRUE(check.sawDialog());
}

TEST_F(OpenFileNameTest, PathThatDoesNotFitIsAFailureNotACutPath)
{
    QString path = makeFile(QStringLiteral("song.mid"));
    // Measured in UTF-8 bytes, the unit of nMaxFile.
    auto length = static_cast<std::uint32_t>(path.toUtf8().size());
    record_.nMaxFile = length; // no room for the NUL
    EXPECT_EQ(choosePath(path), 0);
    // The user did confirm a file, so only this code separates the outcome from a cancel; the
    // buffer and current directory stay untouched.
    EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
    EXPECT_EQ(file_[0], '\0');
    EXPECT_EQ(QDir::currentPath(), savedDirectory_);

    // The exact fit: a path of 30 bytes needs 31. Success must also clear the error left by the
    // call before.
    record_.nMaxFile = length + 1;
    EXPECT_EQ(choosePath(path), 1);
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_EQ(QString::fromUtf8(file_.data()), path);
}

} // namespace
