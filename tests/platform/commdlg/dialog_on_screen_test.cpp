// The open dialog at twice the scale, over an owner in a screen corner: all of it on the screen.
#include "platform/commdlg/commdlg.h"
#include "tests/support/dialog_driver.h"

#include <QScreen>
#include <QWidget>
#include <vector>

namespace {

// Before the application exists: the offscreen screen (800 x 600) then holds 400 x 300.
const bool twiceTheScale = qputenv("QT_SCALE_FACTOR", "2");

TEST(OpenDialogOnScreen, FitsTheScreenAtTwiceTheScaleWhereverItsOwnerIs)
{
    ASSERT_TRUE(twiceTheScale);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    for (const QPoint corner : { QPoint(0, 0), available.bottomRight() - QPoint(120, 60) }) {
        QWidget owner;
        owner.resize(100, 50);
        owner.move(corner);
        owner.show();
        std::vector<char> file(1024, '\0');
        OPENFILENAMEA record {};
        record.lStructSize = sizeof(OPENFILENAMEA);
        record.hwndOwner = &owner;
        record.lpstrFile = file.data();
        record.nMaxFile = static_cast<std::uint32_t>(file.size());
        record.lpstrFilter = "All\0*.*\0\0";
        record.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST;
        QRect shown;
        DialogDriver driver([&](QFileDialog& dialog) {
            shown = dialog.frameGeometry();
            dialog.reject();
            return true;
        });
        EXPECT_EQ(GetOpenFileNameA(&record), 0);
        EXPECT_TRUE(driver.sawDialog());
        EXPECT_TRUE(available.contains(shown))
            << "dialog at " << shown.x() << "," << shown.y() << " size " << shown.width() << "x"
            << shown.height() << " on " << available.width() << "x" << available.height();
    }
}

} // namespace
