#pragma once
#include <string>

namespace toolkit {

// The process's current directory; empty if it cannot be read (for example, it was removed).
std::string CurDir();

} // namespace toolkit
