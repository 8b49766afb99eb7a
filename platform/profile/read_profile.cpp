/*
 * Answers value lookups by opening the file, searching it once and cutting the result to the
 * caller's size. The single form copies into a caller's buffer and falls back to a default, while
 * the form for several keys returns strings and leaves absent ones empty. Both trim the names they
 * are given, as classifyLine trims those in the file, and both cut through fittingLength, so they
 * shorten a value at the same byte.
 */
#include "platform/profile/ini_file.h"
#include "platform/profile/ini_lines.h"
#include "platform/profile/profile.h"

#include <cstring>
#include <string_view>
#include <unistd.h>

namespace {

bool isContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

std::size_t sequenceLength(unsigned char lead)
{
    // Tested from the highest down, since each longer lead also passes the lower limits.
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    return lead >= 0xC0 ? 2 : 1;
}

// How many bytes of `text` fit `room` without splitting a UTF-8 character. Bytes that are not
// UTF-8 are cut where the room ends.
std::size_t fittingLength(std::string_view text, std::size_t room)
{
    if (text.size() <= room)
        return text.size();
    std::size_t start = room;
    // Steps back from the first byte that does not fit to the lead of its character, at most 3
    // bytes because a sequence has at most 4. For bytes 61 C3 A9 and room 2, start goes from 2 to
    // 1; the two-byte character would end at 3, so the length is 1.
    while (start > 0 && room - start < 3 && isContinuationByte(static_cast<unsigned char>(text[start])))
        --start;
    auto lead = static_cast<unsigned char>(text[start]);
    if (start < room && lead >= 0xC0 && start + sequenceLength(lead) > room)
        return start;
    return room;
}

std::uint32_t copyOut(std::string_view text, char* buffer, std::uint32_t size)
{
    // Needs a size of at least 1: one byte is kept for the NUL, and 0 would wrap around.
    std::size_t length = fittingLength(text, size - 1);
    if (length > 0)
        std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return static_cast<std::uint32_t>(length);
}

} // namespace

std::uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
    char* returnedString, std::uint32_t size, const char* fileName)
{
    if (returnedString == nullptr || size == 0)
        return 0;
    if (section == nullptr || key == nullptr) // enumeration is not needed by the program
        return copyOut({}, returnedString, size);

    std::string_view fallback = defaultValue ? defaultValue : "";
    int fd = fileName ? profile::openRegularFileForReading(fileName) : -1;
    if (fd < 0)
        return copyOut(fallback, returnedString, size);
    auto value = profile::findValue(fd, profile::trimBlanks(section), profile::trimBlanks(key));
    ::close(fd);
    // A key that is present with an empty value gives the empty text, not the fallback.
    return copyOut(value ? std::string_view(*value) : fallback, returnedString, size);
}

std::vector<std::optional<std::string>> profile::readValues(
    const char* fileName, std::string_view section, const std::vector<std::string>& keys, std::uint32_t size)
{
    std::vector<std::optional<std::string>> values(keys.size());
    int fd = fileName ? profile::openRegularFileForReading(fileName) : -1;
    if (fd < 0 || size == 0) {
        if (fd >= 0)
            ::close(fd);
        return values;
    }
    // Views into the caller's keys, in the same order, so values[i] answers keys[i].
    std::vector<std::string_view> names;
    for (const std::string& key : keys)
        names.push_back(profile::trimBlanks(key));
    values = profile::findValues(fd, profile::trimBlanks(section), names);
    ::close(fd);
    for (auto& value : values)
        if (value)
            value->resize(fittingLength(*value, size - 1));
    return values;
}
