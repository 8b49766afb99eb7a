#include "ui/show_path.h"

#include "app/state.h"
#include "ui/frmMain.h"

void ShowPath(const std::string& path)
{
    if (!mainWindow)
        return;
    // "/" is one byte that never occurs inside a multi-byte UTF-8 character, so the last one
    // found in the bytes is the last one among the characters.
    const auto slash = path.rfind('/');
    const std::size_t folderLength = slash == std::string::npos ? 0 : slash + 1;
    mainWindow->lblFile.SetCaption(path.substr(folderLength));
    mainWindow->lblDIR.SetCaption(path.substr(0, folderLength));
}
