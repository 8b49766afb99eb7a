#pragma once
// Qt forms of the toolkit's fonts and colours; for the toolkit's own use.
#include "toolkit/style.h"

#include <QColor>
#include <QFont>

namespace toolkit {

QFont toQFont(const Font& font);
QColor toQColor(Colour colour);

} // namespace toolkit
