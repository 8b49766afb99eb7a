/*
 * Walks a RIFF file's chunks from byte 12 and returns a view into the caller's bytes, not a copy,
 * so those bytes must outlive the result.
 */
#include "platform/mci/core/riff.h"

#include <cstring>

namespace mci {

std::uint32_t littleEndian32(const std::uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::optional<std::span<const std::uint8_t>> findRiffChunk(
    std::span<const std::uint8_t> file, const char (&form)[5], const char (&id)[5])
{
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0
        || std::memcmp(file.data() + 8, form, 4) != 0)
        return std::nullopt;
    std::size_t pos = 12;
    // The size is at least 12 here, so this subtraction cannot wrap.
    while (pos <= file.size() - 8) {
        const auto length = littleEndian32(file.data() + pos + 4);
        const auto body = pos + 8;
        if (length > file.size() - body)
            return std::nullopt;
        if (std::memcmp(file.data() + pos, id, 4) == 0)
            return file.subspan(body, length);
        // An odd body is followed by a pad byte: length 5 with its body at 20 puts the next chunk
        // at 26.
        pos = body + length + (length & 1);
    }
    return std::nullopt;
}

} // namespace mci
