/*
 * Puts an edited copy of a file in place of the original with one rename, and clears away copies
 * whose writing process is gone. replaceFile creates a uniquely named sibling, has writeEdited
 * weave ranges of the source together with the replacement texts, flushes and closes the result,
 * then renames it. The sibling sits in the target's own folder because a rename cannot cross file
 * systems. The two halves share no state but the name format: siblingWriter parses what
 * createSibling builds, so both must change together.
 */
#include "platform/profile/atomic_replace.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace profile {

namespace {

    // Keeps the sibling's name within the file system's name limit however long the target's is.
    constexpr std::size_t maxBaseInTempName = 200;

    std::string folderOf(const std::string& path)
    {
        // A bare "a.ini" gives ".", "x/a.ini" gives "x", and "/a.ini" gives "/" because cutting at
        // slash 0 would leave an empty path.
        std::size_t slash = path.rfind('/');
        if (slash == std::string::npos)
            return ".";
        return slash == 0 ? "/" : path.substr(0, slash);
    }

    std::string baseNameOf(const std::string& path)
    {
        std::size_t slash = path.rfind('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }

    // Siblings are named ".<base>.<pid>.<n>.tmp".
    std::string siblingPrefix(const std::string& target)
    {
        // For "x/game.ini" this is ".game.ini.". Creation and cleanup both call it, so a long base
        // name is cut alike on both sides.
        return "." + baseNameOf(target).substr(0, maxBaseInTempName) + ".";
    }

    int createSibling(const std::string& target, std::string& siblingPath)
    {
        // Shared by all threads: the process id in the name keeps processes apart, this number
        // keeps calls within one process apart.
        static std::atomic<unsigned> counter { 0 };
        std::string prefix
            = folderOf(target) + "/" + siblingPrefix(target) + std::to_string(::getpid()) + ".";
        for (int attempt = 0; attempt < 100; ++attempt) {
            siblingPath = prefix + std::to_string(counter.fetch_add(1)) + ".tmp";
            // O_EXCL turns a name already taken into EEXIST instead of opening that file, and the
            // loop then tries the next number. Another error ends the search at once.
            int fd = ::open(siblingPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0 || errno != EEXIST)
                return fd;
        }
        return -1;
    }

    bool writeAll(int fd, const char* data, std::size_t size)
    {
        // A write may take fewer bytes than asked, so the loop goes on from where it stopped. A
        // result of 0 counts as failure, or the loop could spin forever.
        while (size > 0) {
            ssize_t written = ::write(fd, data, size);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            data += written;
            size -= static_cast<std::size_t>(written);
        }
        return true;
    }

    // Copies [from, to) of the source; `to` of UINT64_MAX means up to its end.
    bool copyRange(int source, std::uint64_t from, std::uint64_t to, int destination)
    {
        std::vector<char> buffer(64 * 1024);
        while (from < to) {
            std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), to - from));
            // pread takes its own position, so it does not matter how far the caller has already
            // read this descriptor.
            ssize_t got = ::pread(source, buffer.data(), want, static_cast<off_t>(from));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return false;
            if (got == 0)
                return to == UINT64_MAX; // the source ended before the edit's bytes
            if (!writeAll(destination, buffer.data(), static_cast<std::size_t>(got)))
                return false;
            from += static_cast<std::uint64_t>(got);
        }
        return true;
    }

    bool writeEdited(int source, const std::vector<Edit>& edits, int destination)
    {
        // End of the source range dealt with so far. With one edit {10, 14, "x"}, bytes 0 to 9 are
        // copied, "x" is written, and copying resumes at 14.
        std::uint64_t copied = 0;
        for (const Edit& edit : edits) {
            if (edit.start < copied || edit.end < edit.start)
                return false; // out of order or overlapping: never a garbled file
            if (source >= 0 && !copyRange(source, copied, edit.start, destination))
                return false;
            if (!writeAll(destination, edit.replacement.data(), edit.replacement.size()))
                return false;
            copied = edit.end;
        }
        // After an appending edit, copied is already UINT64_MAX, so this last copy does nothing;
        // the rest of the source was copied before the appended text.
        return source < 0 || copyRange(source, copied, UINT64_MAX, destination);
    }

    // The writer's process id when name is one of our siblings' names after the prefix.
    std::optional<pid_t> siblingWriter(std::string_view rest)
    {
        constexpr std::string_view suffix = ".tmp";
        if (!rest.ends_with(suffix))
            return std::nullopt;
        rest.remove_suffix(suffix.size());
        // With the suffix gone, "4321.7" splits into writer 4321 and number 7; both parts must be
        // non-empty.
        const auto dot = rest.find('.');
        if (dot == std::string_view::npos || dot == 0 || dot + 1 == rest.size())
            return std::nullopt;
        pid_t pid = 0;
        const auto parsed = std::from_chars(rest.data(), rest.data() + dot, pid);
        if (parsed.ec != std::errc {} || parsed.ptr != rest.data() + dot || pid <= 0)
            return std::nullopt;
        // Digits only, so a longer base name is not mistaken for ours: for target "a", the name
        // ".a.5.12.3.tmp" belongs to "a.5" and fails here on the dot in "12.3".
        for (char c : rest.substr(dot + 1))
            if (c < '0' || c > '9')
                return std::nullopt;
        return pid;
    }

    void syncFolder(const std::string& folder)
    {
        int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd); // durability of the rename only; the replacement is already complete
            ::close(fd);
        }
    }

} // namespace

bool replaceFile(
    const std::string& target, int source, const std::vector<Edit>& edits, std::optional<unsigned> mode)
{
    std::string siblingPath;
    int sibling = createSibling(target, siblingPath);
    if (sibling < 0)
        return false;
    // A file system without modes (vfat) refuses fchmod; the content matters more.
    if (mode)
        ::fchmod(sibling, static_cast<mode_t>(*mode));
    // The flush must come before the rename; otherwise a crash could leave the new name pointing
    // at data that never reached the disk.
    bool written = writeEdited(source, edits, sibling) && ::fsync(sibling) == 0;
    // close stands first in the condition so that the descriptor is released even when writing
    // failed.
    written = (::close(sibling) == 0) && written;
    if (!written || ::rename(siblingPath.c_str(), target.c_str()) != 0) {
        ::unlink(siblingPath.c_str());
        return false;
    }
    syncFolder(folderOf(target));
    return true;
}

void removeLeftOverSiblings(const std::string& target)
{
    const std::string folder = folderOf(target);
    const std::string prefix = siblingPrefix(target);
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr)
        return;
    // Checking and deleting go through the opened folder, not its path. The descriptor belongs to
    // the listing and is released by closedir.
    const int folderFd = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(prefix))
            continue;
        const auto writer = siblingWriter(name.substr(prefix.size()));
        // A writer still running (or one we may not even ask about) finishes its own.
        if (!writer || *writer == ::getpid() || ::kill(*writer, 0) == 0 || errno != ESRCH)
            continue;
        struct stat status { };
        if (::fstatat(folderFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode)
            && status.st_uid == ::geteuid())
            ::unlinkat(folderFd, entry->d_name, 0);
    }
    ::closedir(listing);
}

} // namespace profile
