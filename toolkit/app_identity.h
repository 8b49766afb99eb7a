#pragma once
// Who the running program is: where its executable lies, its version and its names.
#include <string>

namespace toolkit {

struct App {
    // Folder of the running executable, without a trailing separator.
    static std::string Path();
    // File name of the running executable (it has no extension: the whole name).
    static std::string EXEName();
    // Handle of the running module; stable for the whole run and never null.
    static void* hInstance();

    // The project's version and names, compiled in.
    static int Major();
    static int Minor();
    static int Revision();
    static std::string ProductName();
    static std::string LegalCopyright();

    // True when another process of this same executable runs. The first call takes the
    // instance lock, which this process then holds until it ends; later calls answer the same.
    static bool PrevInstance();
};

} // namespace toolkit
