#include "platform/profile/ini_file.h"
#include "platform/profile/ini_lines.h"
#include "platform/profile/profile.h"

#include <cstring>
#include <string_view>
#include <unistd.h>

namespace {

bool IsContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

std::size_t SequenceLength(unsigned char lead)
{
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    return lead >= 0xC0 ? 2 : 1;
}

// How many bytes of `text` fit `room` without splitting a UTF-8 character. Bytes that are not
// UTF-8 are cut where the room ends.
std::size_t FittingLength(std::string_view text, std::size_t room)
{
    if (text.size() <= room)
        return text.size();
    std::size_t start = room;
    while (start > 0 && room - start < 3 && IsContinuationByte(static_cast<unsigned char>(text[start])))
        --start;
    auto lead = static_cast<unsigned char>(text[start]);
    if (start < room && lead >= 0xC0 && start + SequenceLength(lead) > room)
        return start;
    return room;
}

std::uint32_t CopyOut(std::string_view text, char* buffer, std::uint32_t size)
{
    std::size_t length = FittingLength(text, size - 1);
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
        return CopyOut({}, returnedString, size);

    std::string_view fallback = defaultValue ? defaultValue : "";
    int fd = fileName ? profile::OpenRegularFileForReading(fileName) : -1;
    if (fd < 0)
        return CopyOut(fallback, returnedString, size);
    auto value = profile::FindValue(fd, profile::TrimBlanks(section), profile::TrimBlanks(key));
    ::close(fd);
    return CopyOut(value ? std::string_view(*value) : fallback, returnedString, size);
}
