#pragma once
// The record's filter pairs turned into Qt's "description (p1 p2)" name filters.
#include <QStringList>

namespace commdlg {

// Reads pairs until an empty description; a pair without patterns ends the list too.
QStringList nameFiltersFromPairs(const char* pairs);

} // namespace commdlg
