// Showing the open dialog again and again keeps no memory: the live heap after 600 shows, each
// painted whole and cancelled, is what it was after the first few. Counted in bytes the
// allocator holds for the program, so neither the machine's speed nor its page reuse matter.
#include "platform/commdlg/commdlg.h"
#include "tests/support/qt_app.h"

#include <QApplication>
#include <QFileDialog>
#include <QProxyStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include <dlfcn.h>
#include <malloc.h>

namespace {

// Under AddressSanitizer its own allocator holds the heap (and glibc's counts stay at zero).
std::size_t liveHeapBytes()
{
    using Counter = std::size_t (*)();
    static const auto sanitizerCount
        = reinterpret_cast<Counter>(dlsym(RTLD_DEFAULT, "__sanitizer_get_current_allocated_bytes"));
    return sanitizerCount != nullptr ? sanitizerCount() : mallinfo2().uordblks;
}

// Buttons with icons, as dialogs have them under X11 (the offscreen platform shows none).
class ButtonIconsStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
        QStyleHintReturn* returned) const override
    {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

// Paints the dialog whole once it is up, as a screen would, then cancels it.
void paintAndCancelOnceShown(int triesLeft = 100)
{
    QTimer::singleShot(0, [triesLeft] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            if (triesLeft > 0)
                paintAndCancelOnceShown(triesLeft - 1);
            else
                ADD_FAILURE() << "the dialog never came up";
            return;
        }
        static_cast<void>(dialog->grab());
        dialog->reject();
    });
}

TEST(OpenDialogMemory, ShowingAndCancellingSixHundredTimesKeepsNoMemory)
{
    QApplication::setStyle(new ButtonIconsStyle);
    // An empty folder: what the list shows does not depend on how fast a folder is read.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray folderPath = folder.path().toUtf8();
    QWidget owner;
    owner.show();
    std::vector<char> file(1024, '\0');
    auto showAndCancel = [&] {
        OPENFILENAMEA record {};
        record.lStructSize = sizeof(OPENFILENAMEA);
        record.hwndOwner = &owner;
        record.lpstrFile = file.data();
        record.nMaxFile = static_cast<std::uint32_t>(file.size());
        record.lpstrFilter = "All (listed)\0*.mid;*.wav\0MIDI\0*.mid\0\0";
        record.nFilterIndex = 1;
        record.lpstrInitialDir = folderPath.constData();
        record.lpstrTitle = "Pick a piece";
        record.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
        paintAndCancelOnceShown();
        EXPECT_EQ(GetOpenFileNameA(&record), 0);
        test_support::settle();
    };
    // The first shows load fonts, styles and translations for good.
    for (int i = 0; i < 20; ++i)
        showAndCancel();
    const std::size_t before = liveHeapBytes();
    for (int i = 0; i < 600; ++i)
        showAndCancel();
    const std::size_t after = liveHeapBytes();
    const double grownKiB = (static_cast<double>(after) - static_cast<double>(before)) / 1024;
    EXPECT_LT(grownKiB, 1024) << "about " << grownKiB / 600 << " KiB kept per show";
}

} // namespace
