#pragma once
// Who the running program is: where its executable lies and what its version information says.
#include <string>

namespace toolkit {

struct App {
    // Folder of the running executable, without a trailing separator.
    static std::string Path();
    // File name of the running executable without its extension.
    static std::string EXEName();
    // Handle of the running module; stable for the whole run and never null.
    static void* hInstance();
};

} // namespace toolkit
