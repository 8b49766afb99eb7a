#pragma once
// The record's text is in the system code page, which is UTF-8 on this platform.
#include <QByteArray>
#include <QString>

namespace commdlg {

inline QString fromSystemCodePage(const char* text) { return QString::fromUtf8(text); }
inline QByteArray toSystemCodePage(const QString& text) { return text.toUtf8(); }

} // namespace commdlg
