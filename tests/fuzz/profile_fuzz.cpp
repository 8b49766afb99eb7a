// The profile functions: read any bytes as a settings file, then write one key and check that
// every byte the write does not own is still there and that the key reads back.
//
// Input: one flag byte, then section, key and value separated by 0x01 bytes, then the file.
#include "platform/profile/profile.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

std::string_view takeField(std::string_view& input)
{
    const auto end = input.find('\x01');
    const auto field = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view {} : input.substr(end + 1);
    return field;
}

// Values from a plain alphabet, so that reading them back (which trims blanks and one pair of
// quotes) must give exactly what was written.
std::string plainValue(std::string_view raw)
{
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789_./";
    std::string value;
    for (char c : raw)
        value += alphabet[static_cast<unsigned char>(c) % (sizeof alphabet - 1)];
    return value;
}

std::string readValue(
    const std::string& section, const std::string& key, const std::string& path, std::uint32_t size)
{
    std::string buffer(size + 1, '\x7f');
    const auto length
        = GetPrivateProfileStringA(section.c_str(), key.c_str(), "\x02", buffer.data(), size, path.c_str());
    // Cut to fit, always terminated, never past the given size.
    if (length >= size || buffer[length] != '\0' || buffer[size] != '\x7f')
        std::abort();
    return buffer.substr(0, length);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    test_support::setUpOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const auto flags = data[0];
    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto section = std::string(takeField(input));
    const auto key = std::string(takeField(input));
    const auto value = plainValue(takeField(input));
    const bool deleteKey = (flags & 1) != 0;
    const bool noFile = (flags & 2) != 0;
    if (section.find('\0') != std::string::npos || key.find('\0') != std::string::npos)
        return 0; // a C caller cannot pass these

    const auto path = test_support::scratchFolder() + "/test.ini";
    std::remove(path.c_str());
    if (!noFile)
        test_support::writeScratch(
            "test.ini", reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    const auto before = test_support::readFileText(path);

    readValue(section, key, path, 1 + (flags >> 2));
    const auto ok = WritePrivateProfileStringA(
        section.c_str(), key.c_str(), deleteKey ? nullptr : value.c_str(), path.c_str());
    const auto after = test_support::readFileText(path);
    if (!ok) {
        if (after != before)
            std::abort(); // a failed write changes nothing
        return 0;
    }
    if (!after) {
        if (deleteKey && !before)
            return 0; // nothing to delete from, nothing made
        std::abort();
    }
    // What changed of the old file lies within one line: the key's own.
    const std::string old = before.value_or("");
    const auto prefix = static_cast<std::size_t>(
        std::mismatch(old.begin(), old.end(), after->begin(), after->end()).first - old.begin());
    std::size_t suffix = 0;
    while (suffix < old.size() - prefix && suffix < after->size() - prefix
        && old[old.size() - 1 - suffix] == (*after)[after->size() - 1 - suffix])
        ++suffix;
    const auto removed = std::string_view(old).substr(prefix, old.size() - prefix - suffix);
    if (std::count(removed.begin(), removed.end(), '\n') > 1
        || std::count(removed.begin(), removed.end(), '\r') > 1)
        std::abort();
    // A deleted key may read back from a later duplicate, so only a written one is checked.
    if (!deleteKey && readValue(section, key, path, 4096) != value)
        std::abort();
    return 0;
}
