/*
 * Moves whole files between disk and memory in binary mode, so line breaks such as \r\n reach the
 * tests unchanged.
 */
#include "tests/support/files.h"

#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>

namespace test_support {

std::vector<std::uint8_t> readFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A stream that failed to open yields no characters, so a missing file and an empty one look
    // alike here.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void setChangedSecondsAgo(const std::string& path, long seconds)
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // Access time first, then modification time: at 1000 s with seconds = 60, both become 940.
    const timespec times[2] = { { now.tv_sec - seconds, 0 }, { now.tv_sec - seconds, 0 } };
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        throw std::runtime_error("cannot set the times of " + path);
}

std::optional<std::string> readFileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFileText(const std::string& path, std::string_view text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::filesystem::path settingsFileBesideExecutable()
{
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    // Appends to the name instead of replacing an extension, so player.v2 gives player.v2.INI.
    exe += ".INI";
    return exe;
}

void writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    // The view only borrows the bytes, which outlive the call.
    writeFileText(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace test_support
