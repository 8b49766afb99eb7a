/*
 * Reads a regular file to its end in blocks and turns each failure into an MCI number. Errors
 * found after the open are kept in result, so that they still pass through the close at the
 * bottom.
 */
#include "platform/mci/file_bytes.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mci {

MCIERROR readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) ? MCIERR_FILE_NOT_FOUND
                                                                              : MCIERR_INVALID_FILE;
    MCIERROR result = 0;
    struct stat info { };
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        result = MCIERR_INVALID_FILE;
    } else {
        bytes.clear();
        // Only a first guess at the size; the loop ends when read returns 0.
        bytes.reserve(static_cast<std::size_t>(info.st_size));
        std::uint8_t block[65536];
        while (true) {
            const auto got = ::read(fd, block, sizeof block);
            // A signal that interrupts the read is no failure: the same read is tried again.
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                result = MCIERR_INVALID_FILE;
                break;
            }
            if (got == 0)
                break;
            bytes.insert(bytes.end(), block, block + got);
        }
    }
    ::close(fd);
    return result;
}

} // namespace mci
