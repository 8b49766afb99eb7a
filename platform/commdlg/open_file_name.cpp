#include "platform/commdlg/commdlg.h"
#include "platform/commdlg/filter_list.h"
#include "platform/commdlg/system_text.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIdentityProxyModel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

std::uint32_t lastError = 0;

int fail(std::uint32_t error)
{
    lastError = error;
    return 0;
}

// The file model's header makes a new picture for its first column at every paint, and Qt's
// pixmap cache keeps each one: the same picture, made once, stands in.
class SteadyHeaderIcon : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DecorationRole)
            return QIdentityProxyModel::headerData(section, orientation, role);
        const QVariant picture = QIdentityProxyModel::headerData(section, orientation, role);
        if (!picture.canConvert<QPixmap>())
            return picture;
        static const QIcon icon(qvariant_cast<QPixmap>(picture));
        return icon;
    }
};

struct SharedDialog {
    QPointer<QFileDialog> dialog;
    QString title;
    QStringList filters;
};

// One dialog for the whole run, shown again at each call: a new QFileDialog makes new icons, and
// Qt's pixmap cache keeps every one's pictures under keys no later dialog asks for (about 16 KiB
// a show, until the cache's 10 MiB are full). A call while it is up gets a dialog of its own.
QFileDialog* sharedDialog(QWidget* owner)
{
    static SharedDialog shared;
    if (owner == nullptr)
        return nullptr; // a window of its own, which nothing would ever delete
    if (shared.dialog == nullptr) {
        shared.dialog = new QFileDialog(owner);
        shared.dialog->setOption(QFileDialog::DontUseNativeDialog);
        shared.dialog->setProxyModel(new SteadyHeaderIcon(shared.dialog));
        shared.title = shared.dialog->windowTitle();
        shared.filters = shared.dialog->nameFilters();
    } else if (shared.dialog->isVisible()) {
        return nullptr;
    } else if (shared.dialog->parentWidget() != owner) {
        shared.dialog->setParent(owner, shared.dialog->windowFlags());
    }
    // What the last show left: its picked and typed names, its title and filters when this call
    // gives none.
    shared.dialog->setWindowTitle(shared.title);
    shared.dialog->setNameFilters(shared.filters);
    if (auto* list = shared.dialog->findChild<QListView*>(QStringLiteral("listView")))
        list->clearSelection();
    if (auto* name = shared.dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->clear();
    return shared.dialog;
}

void setUpDialog(QFileDialog& dialog, const OPENFILENAMEA& record)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    // Setting it makes the buttons anew, with new icons for the pixmap cache to keep.
    if (dialog.acceptMode() != QFileDialog::AcceptOpen)
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode((record.Flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // Patterns match names regardless of case, as on the platform the program was made for.
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    if (record.lpstrTitle != nullptr)
        dialog.setWindowTitle(commdlg::fromSystemCodePage(record.lpstrTitle));
    if (record.lpstrInitialDir != nullptr && *record.lpstrInitialDir != '\0')
        dialog.setDirectory(commdlg::fromSystemCodePage(record.lpstrInitialDir));

    QStringList filters = commdlg::nameFiltersFromPairs(record.lpstrFilter);
    if (filters.isEmpty())
        return;
    dialog.setNameFilters(filters);
    std::uint32_t index = record.nFilterIndex;
    dialog.selectNameFilter(
        filters.at((index >= 1 && index <= filters.size()) ? static_cast<qsizetype>(index - 1) : 0));
}

// At a large scale the dialog's own size is more than a small screen holds: keep it, frame
// and all, inside the part of the owner's screen that windows may use, centred over the owner.
void fitOnScreen(QFileDialog& dialog, const QWidget* owner)
{
    const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect available = screen->availableGeometry();
    // Room for a window frame the window manager adds later.
    const QSize room = available.size() - QSize(16, 48);
    // Shown before, it keeps the size it had (its size hint shrinks once it has been laid out).
    const QSize wanted = dialog.testAttribute(Qt::WA_WState_ExplicitShowHide)
        ? dialog.size()
        : dialog.sizeHint().expandedTo(dialog.minimumSizeHint());
    const QSize size = wanted.boundedTo(room);
    dialog.resize(size);
    QPoint topLeft = owner != nullptr
        ? owner->frameGeometry().center() - QPoint(size.width() / 2, size.height() / 2)
        : available.center() - QPoint(size.width() / 2, size.height() / 2);
    topLeft.setX(std::clamp(topLeft.x(), available.left(), available.left() + room.width() - size.width()));
    topLeft.setY(std::clamp(topLeft.y(), available.top(), available.top() + room.height() - size.height()));
    dialog.move(topLeft);
}

// Byte offset of the extension in `path` whose name starts at `nameOffset`: the end for none, 0
// for a name ending in '.'.
std::uint16_t extensionOffset(const QByteArray& path, qsizetype nameOffset)
{
    qsizetype dot = path.lastIndexOf('.');
    if (dot < nameOffset)
        return static_cast<std::uint16_t>(path.size());
    return dot + 1 == path.size() ? 0 : static_cast<std::uint16_t>(dot + 1);
}

} // namespace

int GetOpenFileNameA(OPENFILENAMEA* record)
{
    lastError = 0;
    if (record == nullptr || record->lStructSize != sizeof(OPENFILENAMEA))
        return fail(CDERR_STRUCTSIZE);
    if (record->lpstrFile == nullptr || record->nMaxFile == 0
        || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return fail(CDERR_INITIALIZATION);

    auto* owner = static_cast<QWidget*>(record->hwndOwner);
    std::unique_ptr<QFileDialog> ownDialog;
    QFileDialog* shown = sharedDialog(owner);
    if (shown == nullptr) {
        ownDialog = std::make_unique<QFileDialog>(owner);
        shown = ownDialog.get();
    }
    QFileDialog& dialog = *shown;
    setUpDialog(dialog, *record);
    fitOnScreen(dialog, owner);
    const int result = dialog.exec();
    // A name typed in the last moment leaves its completion list up, on the screen and holding
    // the keyboard, when the dialog only hides.
    if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); name && name->completer())
        name->completer()->popup()->hide();
    if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return 0;

    const QString chosen = QDir::cleanPath(QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath());
    const QByteArray path = commdlg::toSystemCodePage(chosen);
    const QByteArray name = commdlg::toSystemCodePage(QFileInfo(chosen).fileName());
    // Never a cut path: too long is a failure the caller can tell from a cancel.
    bool titleWanted = record->lpstrFileTitle != nullptr && record->nMaxFileTitle > 0;
    if (static_cast<std::uint64_t>(path.size()) + 1 > record->nMaxFile
        || (titleWanted && static_cast<std::uint64_t>(name.size()) + 1 > record->nMaxFileTitle))
        return fail(FNERR_BUFFERTOOSMALL);

    std::memcpy(record->lpstrFile, path.constData(), static_cast<std::size_t>(path.size()) + 1);
    if (titleWanted)
        std::memcpy(record->lpstrFileTitle, name.constData(), static_cast<std::size_t>(name.size()) + 1);
    qsizetype nameOffset = path.size() - name.size();
    record->nFileOffset = static_cast<std::uint16_t>(nameOffset);
    record->nFileExtension = extensionOffset(path, nameOffset);

    if (!(record->Flags & OFN_NOCHANGEDIR))
        QDir::setCurrent(QFileInfo(chosen).absolutePath());
    return 1;
}

std::uint32_t CommDlgExtendedError() { return lastError; }
