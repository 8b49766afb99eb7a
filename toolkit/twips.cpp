/*
 * Converts twips to pixels separately for each axis, asking the primary screen for its logical DPI
 * on every call. Without an application object or a screen it assumes 96 DPI.
 */
#include "toolkit/twips.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace toolkit {

namespace {

    constexpr double twipsPerInch = 1440.0;
    constexpr double fallbackDpi = 96.0;
    // X11 coordinates are 16-bit; anything beyond cannot be placed, and the cast must stay defined.
    constexpr double pixelLimit = 32000.0;

    QScreen* primaryScreen()
    {
        return QGuiApplication::instance() ? QGuiApplication::primaryScreen() : nullptr;
    }

    double twipsPerPixel(double dpi) { return twipsPerInch / (dpi > 0 ? dpi : fallbackDpi); }

    int toPixels(double twips, double twipsPerPixel)
    {
        const double pixels = twips / twipsPerPixel;
        // Clamping lets NaN through, and rounding it to an integer has no defined result.
        if (std::isnan(pixels))
            return 0;
        // At 15 twips per pixel, 2205 gives 147, while 600000 gives 40000 and is held at 32000.
        return static_cast<int>(std::lround(std::clamp(pixels, -pixelLimit, pixelLimit)));
    }

} // namespace

double TwipsPerPixelX()
{
    QScreen* screen = primaryScreen();
    return twipsPerPixel(screen ? screen->logicalDotsPerInchX() : fallbackDpi);
}

double TwipsPerPixelY()
{
    QScreen* screen = primaryScreen();
    return twipsPerPixel(screen ? screen->logicalDotsPerInchY() : fallbackDpi);
}

int twipsToPixelsX(double twips) { return toPixels(twips, TwipsPerPixelX()); }

int twipsToPixelsY(double twips) { return toPixels(twips, TwipsPerPixelY()); }

} // namespace toolkit
