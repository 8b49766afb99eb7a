/*
 * Turns the toolkit's fonts and colours into Qt's. A font's design name goes through the
 * substitution table before Qt sees it, while system colours come from the application palette as
 * it is at the call, so a QColor kept by a caller does not follow a later palette change.
 */
#include "toolkit/style.h"

#include "toolkit/style_qt.h"

#include "toolkit/qt_text.h"

#include <QApplication>
#include <QPalette>

#include <array>
#include <utility>

namespace toolkit {

std::string substituteFontName(const std::string& designName)
{
    static const std::array<std::pair<std::string, std::string>, 3> substitutes { {
        { "ＭＳ ゴシック", "IPAGothic" },
        { "ＭＳ Ｐゴシック", "IPAPGothic" },
        { "Times New Roman", "Liberation Serif" },
    } };
    // The comparison is exact, so a name differing in case or by one space comes back
    // unsubstituted.
    for (const auto& [design, installed] : substitutes)
        if (design == designName)
            return installed;
    return designName;
}

QFont toQFont(const Font& font)
{
    QFont qfont(toQt(substituteFontName(font.name)));
    qfont.setPointSizeF(font.points);
    qfont.setBold(font.bold);
    qfont.setItalic(font.italic);
    return qfont;
}

QColor toQColor(Colour colour)
{
    const QPalette palette = QApplication::palette();
    switch (colour) {
    case Colour::WindowBackground:
        return palette.color(QPalette::Active, QPalette::Base);
    case Colour::WindowText:
        return palette.color(QPalette::Active, QPalette::Text);
    case Colour::Desktop:
        // Qt has no desktop role; the palette's darkest neutral stands in for it.
        return palette.color(QPalette::Active, QPalette::Dark);
    case Colour::Highlight:
        return palette.color(QPalette::Active, QPalette::Highlight);
    case Colour::HighlightText:
        return palette.color(QPalette::Active, QPalette::HighlightedText);
    case Colour::Black:
        return QColor(Qt::black);
    }
    // Reached only by a value outside the enumerators; the result is an invalid QColor, not black.
    return {};
}

} // namespace toolkit
