/*
 * Walks a NUL-separated list of description and pattern pairs and builds one Qt name filter from
 * each.
 */
#include "platform/commdlg/filter_list.h"

#include "platform/commdlg/system_text.h"

#include <cstring>

namespace commdlg {

QStringList nameFiltersFromPairs(const char* pairs)
{
    QStringList filters;
    if (pairs == nullptr)
        return filters;
    while (*pairs != '\0') {
        const char* description = pairs;
        const char* patterns = description + std::strlen(description) + 1;
        // Stepping past this NUL could leave the list, so the walk ends here.
        if (*patterns == '\0')
            break;
        QStringList patternList;
        for (const QString& pattern :
            fromSystemCodePage(patterns).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            patternList << pattern.trimmed();
        // "Images" with "*.png; *.bmp" becomes "Images (*.png *.bmp)".
        filters << fromSystemCodePage(description) + QStringLiteral(" (") + patternList.join(QLatin1Char(' '))
                + QLatin1Char(')');
        pairs = patterns + std::strlen(patterns) + 1;
    }
    return filters;
}

} // namespace commdlg
