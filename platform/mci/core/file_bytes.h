#pragma once
// Opens the files a device reads: regular files only, bounded in size, never blocking on a named
// pipe or a device node. A MIDI file is read whole at open; a WAVE file stays open as it plays.
#include "platform/mci/core/open_result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace mci {

// Far above any piece read whole, and well below what the machine can allocate.
inline constexpr std::uint64_t maxFileBytes = std::uint64_t { 1 } << 30;

// Which version of a file was read: what a reopen compares to tell that it is unchanged.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified {};
    bool operator==(const FileStamp& other) const;
};

// Opened with a descriptor the caller closes and the file's status; NotFound when there is no
// such file, Invalid when it is not a regular file or is larger than maxBytes.
OpenResult openRegularFile(const std::string& path, std::uint64_t maxBytes, int& fd, struct stat& info);

// Opened, or NotFound when there is no such file, Invalid when it cannot be read, is not a regular file or is
// larger than maxBytes (at most maxFileBytes). Never blocks on a named pipe or device node.
// `stamp`, when given, is set to the file's trusted stamp as it was read.
OpenResult readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes,
    std::uint64_t maxBytes = maxFileBytes, std::optional<FileStamp>* stamp = nullptr);

// The stamp of a file as stat gave it; nullopt for one changed so lately that a change in the
// same tick of the file system's coarse clock would leave the same stamp: such a file is read
// again at every open.
std::optional<FileStamp> trustedStamp(const struct stat& info);

// The stamp of the file at `path` now, if it is a regular file and trusted.
std::optional<FileStamp> currentStamp(const std::string& path);

// Bytes readWholeFile has read so far (for tests).
std::uint64_t wholeFileBytesRead();

} // namespace mci
