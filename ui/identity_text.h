#pragma once
// Texts the windows show about the program and its maker.
#include <string>

// major.minor.0.revision, as "0.12.0.17".
std::string versionText();

inline constexpr const char* makerWebPage = "https://pokotamu.example.org/lite/";
inline constexpr const char* makerMail = "lite@pokotamu.example.com";
