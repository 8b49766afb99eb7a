#include "toolkit/app_identity.h"
#include "toolkit/instance.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace toolkit {

// An flock on the lock file: the kernel lets go of it however the holder ends, so a dead copy's
// lock never counts and no reused process id can pass for a living one.
bool App::PrevInstance()
{
    static bool checked = false;
    static bool previous = false;
    if (checked)
        return previous;
    const std::string folder = instanceFolder();
    // No folder we can trust is no reason to refuse to start.
    if (folder.empty())
        return previous = false;
    checked = true;
    const std::string path = instanceFile(folder, App::Path() + "/" + App::EXEName(), ".lock");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return previous = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        previous = errno == EWOULDBLOCK;
        ::close(fd);
        return previous;
    }
    // Held, open, until the process ends. The holder's process id, for whoever looks.
    const std::string pid = std::to_string(::getpid()) + "\n";
    const bool noted = ::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.data(), pid.size(), 0) > 0;
    static_cast<void>(noted); // the lock holds whether or not the note was written
    return previous = false;
}

} // namespace toolkit
