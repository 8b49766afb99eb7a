/*
 * Splits a command into words and supplies the helpers for reading them: comparison and lowering
 * that fold only ASCII letters, and strict decimal parsing. A split gives either all the words or
 * an error with an empty list, never the words before the mistake.
 */
#include "platform/mci/command_line.h"

#include <limits>

namespace mci {
namespace {

    bool isBlank(char c) { return c == ' ' || c == '\t'; }

    char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

SplitResult splitCommand(std::string_view command)
{
    SplitResult result;
    std::size_t i = 0;
    while (true) {
        while (i < command.size() && isBlank(command[i]))
            ++i;
        if (i == command.size())
            return result;
        Word word;
        // A quote counts only at the start of a word: ab"c d" splits into ab"c and d".
        if (command[i] == '"') {
            const auto close = command.find('"', i + 1);
            if (close == std::string_view::npos)
                return { MCIERR_NO_CLOSING_QUOTE, {} };
            // A quote inside a quoted name would end it early and leave the rest as
            // stray text: refuse rather than open some other file.
            if (close + 1 < command.size() && !isBlank(command[close + 1]))
                return { MCIERR_EXTRA_CHARACTERS, {} };
            word.text = std::string(command.substr(i + 1, close - i - 1));
            // Tells a quoted word from the same text typed bare; "" gives an empty word, which
            // bare text can't.
            word.quoted = true;
            i = close + 1;
        } else {
            const auto start = i;
            while (i < command.size() && !isBlank(command[i]))
                ++i;
            word.text = std::string(command.substr(start, i - start));
        }
        result.words.push_back(std::move(word));
    }
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::string lowerAscii(std::string_view text)
{
    std::string out(text);
    for (auto& c : out)
        c = lower(c);
    return out;
}

bool parseDecimal(std::string_view text, std::uint64_t& value)
{
    if (text.empty())
        return false;
    std::uint64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, as unsigned overflow would wrap unnoticed: after
        // 1844674407370955161 a 5 still fits, a 6 is refused.
        if (result > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return false;
        result = result * 10 + digit;
    }
    // Written only on success, so a refused text leaves the caller's value as it was.
    value = result;
    return true;
}

} // namespace mci
