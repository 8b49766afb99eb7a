#include "dialogs/open_dialog.h"

#include "platform/commdlg/commdlg.h"
#include "toolkit/app_identity.h"
#include "toolkit/text.h"

#include <vector>

namespace {

// Room for a long path in the system code page, and what the settings file reads back whole.
constexpr std::uint32_t pathBufferSize = 1024;
constexpr const char* dialogTitle = "ﾌｧｲﾙを開く";

} // namespace

std::string ShowOpenDialog(void* owner, const std::string& filter, const std::string& initialDir)
{
    // c_str() adds the NUL that ends the list; a filter without its own last NUL gets one, so the
    // list is always ended by two.
    std::string filterText = toolkit::toSystemCodePage(filter);
    if (!filterText.empty() && filterText.back() != '\0')
        filterText.push_back('\0');
    const std::string startFolder = toolkit::toSystemCodePage(initialDir);
    const std::string title = toolkit::toSystemCodePage(dialogTitle);
    std::vector<char> file(pathBufferSize, '\0');
    std::vector<char> fileTitle(pathBufferSize, '\0');

    OPENFILENAMEA record {};
    record.lStructSize = sizeof(OPENFILENAMEA);
    record.hwndOwner = owner;
    record.hInstance = toolkit::App::hInstance();
    record.lpstrFilter = filterText.c_str();
    record.nFilterIndex = 1;
    record.lpstrFile = file.data();
    record.nMaxFile = pathBufferSize;
    record.lpstrFileTitle = fileTitle.data();
    record.nMaxFileTitle = pathBufferSize;
    record.lpstrInitialDir = startFolder.c_str();
    record.lpstrTitle = title.c_str();
    record.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;

    if (GetOpenFileNameA(&record) == 0)
        return {};
    return toolkit::fromSystemCodePage(std::string(file.data()));
}
