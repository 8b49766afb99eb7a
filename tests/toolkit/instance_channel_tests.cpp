// The hand-over socket of the running copy: only a well-formed message naming an existing
// regular file by its absolute path arrives, and only its sender hears that it was taken;
// everything else is dropped unread. Idle connections never keep a sender out.
#include "tests/support/qt_app.h"
#include "toolkit/app_identity.h"
#include "toolkit/instance.h"

#include <QDeadlineTimer>
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

// A later start's hand-over, from another thread while this one serves the listener, as the
// running copy's event loop would.
bool handOver(const std::string& path)
{
    auto sent = std::async(std::launch::async, [path] { return toolkit::handToRunningInstance(path); });
    while (sent.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return sent.get();
}

void waitForReceived(std::size_t count)
{
    const QDeadlineTimer deadline(30000);
    while (received.size() < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

std::string socketPath()
{
    return toolkit::instanceFile(
        toolkit::instanceFolder(), toolkit::App::Path() + "/" + toolkit::App::EXEName(), ".sock");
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

    received.clear();
    toolkit::listenForOtherStarts(&receive);
    const std::string folder = toolkit::instanceFolder();
    ASSERT_FALSE(folder.empty());
    const std::string socketPath = ::socketPath();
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
    // A later start with a real file; then one with another, which arrives after it. A name the
    // running copy will not open is reported to its sender as not taken.
    EXPECT_TRUE(handOver(good));
    EXPECT_TRUE(handOver(other));
    EXPECT_FALSE(handOver((dir / "missing.mid").string()));

    waitForReceived(2);
    EXPECT_EQ(received, (std::vector<std::string> { good, other }));

    ASSERT_EQ(stat(socketPath.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u) << "others may connect";
    fs::remove_all(dir);
}

TEST(InstanceChannel, ConnectionsThatSayNothingNeverKeepASenderOut)
{
    const fs::path dir = fs::temp_directory_path() / ("pktm-idle-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // A name that is no UTF-8 arrives byte for byte.
    const std::string file = (dir / "\xff\xfe tune.mid").string();
    std::ofstream(file) << "x";
    received.clear();
    toolkit::listenForOtherStarts(&receive);

    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string path = socketPath();
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    // Far more than the few a listener might serve at once, all held open and silent.
    std::vector<int> idle;
    for (int i = 0; i < 200; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd); // the backlog is full until the listener accepts
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            continue;
        }
        idle.push_back(fd);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    ASSERT_GT(idle.size(), 64u);

    EXPECT_TRUE(handOver(file));
    waitForReceived(1);
    EXPECT_EQ(received, std::vector<std::string> { file });
    for (int fd : idle)
        ::close(fd);
    fs::remove_all(dir);
}

} // namespace
