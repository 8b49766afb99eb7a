#include "toolkit/app_identity.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

#include <memory>

namespace toolkit {

namespace {

    QString LockFolder()
    {
        QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (folder.isEmpty())
            folder = QDir::tempPath();
        return folder;
    }

    // One lock per executable path, so copies in other folders run side by side.
    QString LockFilePath()
    {
        const QByteArray exe = QString::fromStdString(App::Path() + "/" + App::EXEName()).toUtf8();
        const QByteArray key = QCryptographicHash::hash(exe, QCryptographicHash::Sha256).toHex().left(16);
        return LockFolder() + QStringLiteral("/pokotamu-lite-") + QString::fromLatin1(key)
            + QStringLiteral(".lock");
    }

} // namespace

bool App::PrevInstance()
{
    static std::unique_ptr<QLockFile> lock;
    static bool previous = false;
    if (lock)
        return previous;
    lock = std::make_unique<QLockFile>(LockFilePath());
    // Only a dead owner makes a lock stale; a long-running first instance keeps it.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0))
        return previous = false;
    // A folder we cannot write is no reason to refuse to start.
    previous = lock->error() == QLockFile::LockFailedError;
    return previous;
}

} // namespace toolkit
