#include "toolkit/twips.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace toolkit {

namespace {

    constexpr double TwipsPerInch = 1440.0;
    constexpr double FallbackDpi = 96.0;
    // X11 coordinates are 16-bit; anything beyond cannot be placed, and the cast must stay defined.
    constexpr double PixelLimit = 32000.0;

    QScreen* Screen() { return QGuiApplication::instance() ? QGuiApplication::primaryScreen() : nullptr; }

    double TwipsPerPixel(double dpi) { return TwipsPerInch / (dpi > 0 ? dpi : FallbackDpi); }

    int ToPixels(double twips, double twipsPerPixel)
    {
        const double pixels = twips / twipsPerPixel;
        if (std::isnan(pixels))
            return 0;
        return static_cast<int>(std::lround(std::clamp(pixels, -PixelLimit, PixelLimit)));
    }

} // namespace

double TwipsPerPixelX()
{
    QScreen* screen = Screen();
    return TwipsPerPixel(screen ? screen->logicalDotsPerInchX() : FallbackDpi);
}

double TwipsPerPixelY()
{
    QScreen* screen = Screen();
    return TwipsPerPixel(screen ? screen->logicalDotsPerInchY() : FallbackDpi);
}

int TwipsToPixelsX(double twips) { return ToPixels(twips, TwipsPerPixelX()); }

int TwipsToPixelsY(double twips) { return ToPixels(twips, TwipsPerPixelY()); }

} // namespace toolkit
