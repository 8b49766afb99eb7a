#pragma once
// Texts the windows show about the program and its maker.
#include <string>

// major.minor.0.revision, as "0.12.0.17".
std::string VersionText();

inline constexpr const char* MakerWebPage = "https://pokotamu.example.org/lite/";
inline constexpr const char* MakerMail = "lite@pokotamu.example.com";
