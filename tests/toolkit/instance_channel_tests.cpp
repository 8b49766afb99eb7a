// The hand-over socket of the running copy: only a well-formed message naming an existing
// regular file by its absolute path arrives; everything else is dropped unread.
#include "tests/support/qt_app.h"
#include "toolkit/app_identity.h"
#include "toolkit/instance.h"

#include <QDeadlineTimer>
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> received;

void receive(const std::string& path) { received.push_back(path); }

void sendRaw(const std::string& socketPath, const std::string& bytes)
{
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath));
    ASSERT_TRUE(socket.waitForConnected(2000));
    socket.write(bytes.data(), static_cast<qint64>(bytes.size()));
    socket.flush();
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(1000)) { }
    socket.disconnectFromServer();
}

std::string length(std::uint32_t n)
{
    return { static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
        static_cast<char>(n) };
}

TEST(InstanceChannel, OnlyAnExistingFileByItsAbsolutePathIsHandedOver)
{
    const fs::path dir = fs::temp_directory_path() / ("pktm-channel-" + std::to_string(getpid()));
    fs::create_directories(dir / "folder");
    const std::string good = (dir / "good.mid").string();
    const std::string other = (dir / "other.wav").string();
    std::ofstream(good) << "x";
    std::ofstream(other) << "x";

    toolkit::listenForOtherStarts(&receive);
    const std::string folder = toolkit::instanceFolder();
    ASSERT_FALSE(folder.empty());
    const std::string socketPath
        = toolkit::instanceFile(folder, toolkit::App::Path() + "/" + toolkit::App::EXEName(), ".sock");
    struct stat info { };
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u) << "the folder is not private";
    EXPECT_EQ(info.st_uid, getuid());

    const std::string magic = toolkit::handOverMessage("").substr(0, toolkit::handOverMessage("").size() - 4);
    const std::pair<const char*, std::string> dropped[] = {
        { "no such file", toolkit::handOverMessage((dir / "missing.mid").string()) },
        { "a folder", toolkit::handOverMessage((dir / "folder").string()) },
        { "relative", toolkit::handOverMessage("good.mid") },
        { "empty", toolkit::handOverMessage("") },
        { "NUL inside", toolkit::handOverMessage(good + std::string(1, '\0') + "x") },
        { "wrong magic", "PKTM-SHUT\n" + length(static_cast<std::uint32_t>(good.size())) + good },
        { "too long",
            magic + length(toolkit::handOverMaxPath + 1) + std::string(toolkit::handOverMaxPath + 1, '/') },
        { "more than it says", toolkit::handOverMessage(good) + "/extra" },
        { "less than it says", magic + length(static_cast<std::uint32_t>(good.size() + 5)) + good },
        { "garbage", std::string("\xff\x00\x01 not a message", 18) },
    };
    for (const auto& [why, bytes] : dropped) {
        SCOPED_TRACE(why);
        sendRaw(socketPath, bytes);
    }
    // A later start with a real file; then one with another, which arrives after it.
    EXPECT_TRUE(toolkit::handToRunningInstance(good));
    EXPECT_TRUE(toolkit::handToRunningInstance(other));

    const QDeadlineTimer deadline(30000);
    while (received.size() < 2 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(received, (std::vector<std::string> { good, other }));

    ASSERT_EQ(stat(socketPath.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u) << "others may connect";
    fs::remove_all(dir);
}

} // namespace
