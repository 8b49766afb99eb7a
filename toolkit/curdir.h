#pragma once
#include <string>

namespace toolkit {

// The process's current directory; empty if it cannot be read (for example, it was removed).
std::string CurDir();

// Makes folder the current directory; false when it cannot be.
bool ChDir(const std::string& folder);

} // namespace toolkit
