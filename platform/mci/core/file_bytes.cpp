/*
 * Turns a path into a checked descriptor or into the file's whole contents, and decides when a
 * file's metadata can stand for those contents. readWholeFile opens through openRegularFile, reads
 * to the end and then, if asked, makes a stamp from the status taken before the read. Comparing
 * that stamp with a later currentStamp tells whether the file is unchanged. The running count of
 * bytes read is atomic and shared by all calls.
 */
#include "platform/mci/core/file_bytes.h"

#include "platform/mci/core/diagnostics.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mci {
namespace {

    // Made only after a successful open, so the descriptor is closed on each way out that follows,
    // an exception included.
    struct ClosesOnExit {
        int fd;
        ~ClosesOnExit() { ::close(fd); }
    };

    std::atomic<std::uint64_t> wholeBytesRead { 0 };
    // Well beyond the coarsest tick a file system stamps times with.
    constexpr std::time_t racySeconds = 2;

    // A file that grew past the bound since fstat is caught while reading.
    OpenResult readAll(
        int fd, std::uint64_t expected, std::uint64_t maxBytes, std::vector<std::uint8_t>& bytes)
    {
        bytes.clear();
        // The expected size only saves reallocations: the loop goes on until read returns 0,
        // whatever fstat said.
        bytes.reserve(static_cast<std::size_t>(expected));
        std::uint8_t block[65536];
        while (true) {
            const auto got = ::read(fd, block, sizeof block);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return OpenResult::Invalid;
            if (got == 0)
                return OpenResult::Opened;
            // Tested before the insert, so bytes never grows past maxBytes; a file of exactly
            // maxBytes still passes.
            if (bytes.size() + static_cast<std::size_t>(got) > maxBytes)
                return OpenResult::Invalid;
            bytes.insert(bytes.end(), block, block + got);
        }
    }

} // namespace

OpenResult openRegularFile(const std::string& path, std::uint64_t maxBytes, int& fd, struct stat& info)
{
    // Non-blocking: opening a named pipe must not wait for a writer. Only regular files are read.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, because building the log line may change errno before it is compared
        // below.
        const int error = errno;
        diagnostics::refused(path, std::strerror(error));
        return (error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG) ? OpenResult::NotFound
                                                                              : OpenResult::Invalid;
    }
    auto result = OpenResult::Opened;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        diagnostics::refused(path, "not a regular file");
        result = OpenResult::Invalid;
    } else if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > maxBytes) {
        diagnostics::refused(path, "larger than " + std::to_string(maxBytes) + " bytes");
        result = OpenResult::Invalid;
    }
    if (result != OpenResult::Opened) {
        ::close(fd);
        // After a failure the caller holds no descriptor and has nothing to close.
        fd = -1;
    }
    return result;
}

OpenResult readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::uint64_t maxBytes,
    std::optional<FileStamp>* stamp)
{
    maxBytes = std::min(maxBytes, maxFileBytes);
    bytes.clear();
    int fd = -1;
    struct stat info { };
    if (const auto opened = openRegularFile(path, maxBytes, fd, info); opened != OpenResult::Opened)
        return opened;
    const ClosesOnExit closes { fd };
    const auto result = readAll(fd, static_cast<std::uint64_t>(info.st_size), maxBytes, bytes);
    wholeBytesRead.fetch_add(bytes.size());
    // A failed read leaves the caller no partial contents and does not touch the stamp, though its
    // bytes have already been counted.
    if (result != OpenResult::Opened) {
        diagnostics::refused(path, "could not be read whole");
        bytes.clear();
    } else if (stamp != nullptr) {
        *stamp = trustedStamp(info);
    }
    return result;
}

bool FileStamp::operator==(const FileStamp& other) const
{
    return device == other.device && inode == other.inode && size == other.size
        && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

// With racySeconds at 2, a file modified at second 100 has no stamp while the clock reads 100 or
// 101, and has one from 102 on. A modification time in the future gives none either.
std::optional<FileStamp> trustedStamp(const struct stat& info)
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // Any later write moves the time on past a stamp this old.
    if (info.st_mtim.tv_sec + racySeconds > now.tv_sec)
        return std::nullopt;
    return FileStamp { info.st_dev, info.st_ino, info.st_size, info.st_mtim };
}

// Asks for the status by path alone, so checking a file neither opens nor reads it.
std::optional<FileStamp> currentStamp(const std::string& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return trustedStamp(info);
}

std::uint64_t wholeFileBytesRead() { return wholeBytesRead.load(); }

} // namespace mci
