#pragma once
// The seam between the program's Unicode text and the platform's "system code page".
// On this platform that code page is UTF-8, so both directions keep the bytes; the
// functions exist so every crossing stays visible in the code.
#include <string>

namespace toolkit {

inline std::string toSystemCodePage(const std::string& utf8) { return utf8; }
inline std::string fromSystemCodePage(const std::string& systemText) { return systemText; }

} // namespace toolkit
