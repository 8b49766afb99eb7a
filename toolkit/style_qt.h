#pragma once
// Qt forms of the toolkit's fonts and colours; for the toolkit's own use.
#include "toolkit/style.h"

#include <QColor>
#include <QFont>

namespace toolkit {

QFont ToQFont(const Font& font);
QColor ToQColor(Colour colour);

} // namespace toolkit
