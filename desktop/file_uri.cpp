/*
 * Converts between file URIs and local paths, byte for byte. localPathOfFileUri works from the
 * left through scheme, host and path, gives up at the first part it cannot accept, and
 * percent-decodes only the path that remains. fileUriOfPath goes the other way and has no refusal.
 * Neither direction checks or assumes a text encoding.
 */
#include "desktop/file_uri.h"

namespace desktop {

namespace {

    // Only text is folded, and only A to Z, so lower has to be given in lower case.
    bool equalsIgnoringCase(std::string_view text, std::string_view lower)
    {
        if (text.size() != lower.size())
            return false;
        for (std::size_t i = 0; i < text.size(); ++i)
            if ((text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i])
                != lower[i])
                return false;
        return true;
    }

    int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    std::optional<std::string> percentDecoded(std::string_view text)
    {
        std::string bytes;
        bytes.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '%') {
                bytes.push_back(text[i]);
                continue;
            }
            // Both digits must lie inside the text: in "%4", i + 2 equals the size and the escape
            // is refused.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            const char byte = static_cast<char>(high * 16 + low);
            // A path ends at a NUL: what followed it would be silently cut off.
            if (byte == '\0')
                return std::nullopt;
            bytes.push_back(byte);
            // Skips the two digits; the loop's own step passes the percent sign.
            i += 2;
        }
        return bytes;
    }

} // namespace

std::optional<std::string> localPathOfFileUri(std::string_view uri)
{
    constexpr std::string_view scheme = "file:";
    if (uri.size() < scheme.size() || !equalsIgnoringCase(uri.substr(0, scheme.size()), scheme))
        return std::nullopt;
    std::string_view rest = uri.substr(scheme.size());
    // The file grammar has no query, and a fragment names no part of a sound file.
    if (rest.find_first_of("?#") != std::string_view::npos)
        return std::nullopt;
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        // For "//localhost/p" the host is "localhost" and "/p" remains; for "///p" the slash is at
        // 0 and the host is empty.
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !equalsIgnoringCase(host, "localhost"))
            return std::nullopt;
        // Has to come before remove_prefix, which must not be given more than the view holds.
        if (slash == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(slash);
    }
    // "file:/p" arrives here with its path untouched, while "file:p" is refused as relative.
    if (rest.empty() || rest.front() != '/')
        return std::nullopt;
    return percentDecoded(rest);
}

std::string fileUriOfPath(std::string_view path)
{
    constexpr char digits[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char c : path) {
        // Unsigned, so the shift below gives an index from 0 to 15 even for bytes above 0x7F: 0xE3
        // becomes "%E3".
        const auto byte = static_cast<unsigned char>(c);
        const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alphanumeric || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri.push_back(c);
        } else {
            uri.push_back('%');
            uri.push_back(digits[byte >> 4]);
            uri.push_back(digits[byte & 0xF]);
        }
    }
    return uri;
}

} // namespace desktop
