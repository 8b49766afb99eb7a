#pragma once
// The one place where the program's UTF-8 text becomes Qt's text and back.
#include <QString>

#include <string>

namespace toolkit {

inline QString toQt(const std::string& utf8) { return QString::fromStdString(utf8); }
inline std::string fromQt(const QString& text) { return text.toStdString(); }

} // namespace toolkit
