#include "toolkit/instance.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <cerrno>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace toolkit {

namespace {

    // A directory (not a link to one) of ours that nobody else may enter.
    bool isPrivateFolder(const std::string& path)
    {
        struct stat info { };
        return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid()
            && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
    }

} // namespace

std::string instanceFolder()
{
    const std::string uid = std::to_string(getuid());
    const std::string session = "/run/user/" + uid;
    if (isPrivateFolder(session))
        return session;
    const std::string own = "/tmp/pokotamu-lite-" + uid;
    if (mkdir(own.c_str(), S_IRWXU) != 0 && errno != EEXIST)
        return {};
    return isPrivateFolder(own) ? own : std::string {};
}

std::string instanceFile(const std::string& folder, const std::string& exePath, const char* suffix)
{
    // One key per executable path, so copies in other folders run side by side.
    const QByteArray exe = QByteArray::fromStdString(exePath);
    const QByteArray key = QCryptographicHash::hash(exe, QCryptographicHash::Sha256).toHex().left(16);
    return folder + "/pokotamu-lite-" + key.toStdString() + suffix;
}

} // namespace toolkit
