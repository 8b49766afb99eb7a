#pragma once
// Twips (1/1440 inch) <-> pixels from the screen's logical DPI: 15 twips per pixel at 96 DPI.

namespace toolkit {

double TwipsPerPixelX();
double TwipsPerPixelY();

// Rounded to whole pixels and kept inside what a window system can place.
int twipsToPixelsX(double twips);
int twipsToPixelsY(double twips);

} // namespace toolkit
