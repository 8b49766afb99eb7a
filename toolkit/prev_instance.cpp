#include "toolkit/app_identity.h"
#include "toolkit/instance.h"

#include <QLockFile>
#include <QString>

#include <memory>

namespace toolkit {

bool App::PrevInstance()
{
    static std::unique_ptr<QLockFile> lock;
    static bool previous = false;
    if (lock)
        return previous;
    const std::string folder = InstanceFolder();
    // No folder we can trust is no reason to refuse to start.
    if (folder.empty())
        return previous = false;
    lock = std::make_unique<QLockFile>(
        QString::fromStdString(InstanceFile(folder, App::Path() + "/" + App::EXEName(), ".lock")));
    // Only a dead owner makes a lock stale; a long-running first instance keeps it.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0))
        return previous = false;
    previous = lock->error() == QLockFile::LockFailedError;
    return previous;
}

} // namespace toolkit
