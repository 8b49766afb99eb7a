#pragma once
// Fonts by their design names, and the colours controls take.
#include <string>

namespace toolkit {

struct Font {
    std::string name; // design name, e.g. "ＭＳ ゴシック"; substituted by an installed font
    double points = 9;
    bool bold = false;
    bool italic = false;
};

// The installed font that stands in for a design name; other names come back unchanged.
std::string substituteFontName(const std::string& designName);

enum class Colour {
    WindowBackground, // system colour 5
    WindowText, // 8
    Desktop, // 1
    Highlight, // 13
    HighlightText, // 14
    Black, // a fixed colour, not a system one
};

enum class Alignment { Left, Right, Center };

} // namespace toolkit

namespace toolkit {

// Reads the system's font configuration on a thread of its own while the window system
// connection is made; fontConfigurationRead waits for it before the first font is looked up.
// Both may be called more than once.
void startReadingFontConfiguration();
void fontConfigurationRead();

} // namespace toolkit
