#include "toolkit/app_identity.h"
#include "toolkit/instance.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// Plain local sockets: Qt's network module and the libraries it pulls in would be loaded at every
// start for this one socket.
namespace toolkit {

namespace {

    constexpr char magic[] = "PKTM-OPEN\n";
    constexpr qsizetype magicSize = sizeof magic - 1;
    constexpr qsizetype headerSize = magicSize + 4;
    // The listener's answer to a whole message it has taken; the sender waits for it.
    constexpr char taken[] = "PKTM-TAKEN\n";
    constexpr std::size_t takenSize = sizeof taken - 1;
    constexpr int connectionMillis = 2000; // a sender gets this long to say what it has to say
    // Bounds the memory a flood of connections can take; when full, the oldest one makes room,
    // so connections that say nothing never keep a real sender out.
    constexpr std::size_t maxConnections = 64;
    constexpr int backlog = 64; // starts waiting to be accepted; more are refused and try again
    constexpr auto connectWithin = std::chrono::seconds(2); // a first copy may still be starting
    constexpr int answerWithinMillis = 2000;

    std::string socketPath()
    {
        const std::string folder = instanceFolder();
        return folder.empty() ? std::string {}
                              : instanceFile(folder, App::Path() + "/" + App::EXEName(), ".sock");
    }

    // The path a complete message names, when it is one we open: absolute, no NUL, an existing
    // regular file. Checked before anything opens it.
    std::string acceptablePath(const QByteArray& bytes)
    {
        if (bytes.isEmpty() || bytes.front() != '/' || bytes.contains('\0'))
            return {};
        const std::string path = bytes.toStdString();
        std::error_code error;
        return std::filesystem::is_regular_file(path, error) ? path : std::string {};
    }

    // A socket address for path; false when the path does not fit.
    bool socketAddress(const std::string& path, sockaddr_un& address)
    {
        address = {};
        address.sun_family = AF_UNIX;
        if (path.empty() || path.size() >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        return true;
    }

    // One sender: what it has said so far, until it has said enough or its time is up.
    struct Connection {
        int fd = -1;
        std::uint64_t serial = 0; // order of acceptance
        QByteArray buffer;
        std::unique_ptr<QSocketNotifier> notifier;
        std::unique_ptr<QTimer> deadline;
        ~Connection()
        {
            notifier.reset();
            ::close(fd);
        }
    };

    class Listener : public QObject {
    public:
        Listener(void (*onFile)(const std::string&), QObject* parent)
            : QObject(parent)
            , onFile_(onFile)
        {
        }

        ~Listener() override
        {
            connections_.clear();
            dropped_.clear();
            server_.reset();
            if (fd_ >= 0) {
                ::close(fd_);
                ::unlink(path_.c_str());
            }
        }

        bool listen(const std::string& path)
        {
            sockaddr_un address {};
            if (!socketAddress(path, address))
                return false;
            fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd_ < 0)
                return false;
            // We hold the instance lock: a socket file left there is a dead copy's. Owner-only
            // from the moment it exists.
            ::unlink(path.c_str());
            ::fchmod(fd_, S_IRUSR | S_IWUSR);
            if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
                || ::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd_, backlog) != 0) {
                ::close(fd_);
                fd_ = -1;
                return false;
            }
            path_ = path;
            server_ = std::make_unique<QSocketNotifier>(static_cast<qintptr>(fd_), QSocketNotifier::Read);
            QObject::connect(server_.get(), &QSocketNotifier::activated, this, [this] { accept(); });
            return true;
        }

    private:
        void accept()
        {
            for (;;) {
                const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0)
                    return;
                if (connections_.size() >= maxConnections)
                    dropOldest();
                auto connection = std::make_unique<Connection>();
                connection->fd = fd;
                connection->serial = nextSerial_++;
                connection->notifier
                    = std::make_unique<QSocketNotifier>(static_cast<qintptr>(fd), QSocketNotifier::Read);
                connection->deadline = std::make_unique<QTimer>();
                connection->deadline->setSingleShot(true);
                QObject::connect(
                    connection->notifier.get(), &QSocketNotifier::activated, this, [this, fd] { read(fd); });
                QObject::connect(
                    connection->deadline.get(), &QTimer::timeout, this, [this, fd] { drop(fd); });
                connection->deadline->start(connectionMillis);
                connections_[fd] = std::move(connection);
                read(fd);
            }
        }

        void dropOldest()
        {
            const auto oldest = std::min_element(connections_.begin(), connections_.end(),
                [](const auto& a, const auto& b) { return a.second->serial < b.second->serial; });
            if (oldest != connections_.end())
                drop(oldest->first);
        }

        // Deferred: the notifier that called may be the one going away.
        void drop(int fd)
        {
            const auto found = connections_.find(fd);
            if (found == connections_.end())
                return;
            found->second->notifier->setEnabled(false);
            found->second->deadline->stop();
            dropped_.push_back(std::move(found->second));
            connections_.erase(found);
            QTimer::singleShot(0, this, [this] { dropped_.clear(); });
        }

        void read(int fd)
        {
            const auto found = connections_.find(fd);
            if (found == connections_.end())
                return;
            QByteArray& buffer = found->second->buffer;
            const qsizetype limit = headerSize + static_cast<qsizetype>(handOverMaxPath);
            bool ended = false;
            while (buffer.size() < limit) {
                char chunk[512];
                const auto want
                    = std::min<qsizetype>(static_cast<qsizetype>(sizeof chunk), limit - buffer.size());
                const ssize_t got = ::recv(fd, chunk, static_cast<size_t>(want), 0);
                if (got > 0) {
                    buffer.append(chunk, got);
                    continue;
                }
                if (got == 0)
                    ended = true;
                else if (errno == EINTR)
                    continue;
                else if (errno != EAGAIN && errno != EWOULDBLOCK)
                    return drop(fd);
                break;
            }
            if (!QByteArray(magic, magicSize).startsWith(buffer.left(magicSize)))
                return drop(fd);
            if (buffer.size() < headerSize)
                return ended ? drop(fd) : void();
            const auto* size = reinterpret_cast<const unsigned char*>(buffer.constData() + magicSize);
            const quint32 length = (quint32 { size[0] } << 24) | (quint32 { size[1] } << 16)
                | (quint32 { size[2] } << 8) | quint32 { size[3] };
            const qsizetype whole = headerSize + static_cast<qsizetype>(length);
            char more = 0;
            const bool pending = !ended && ::recv(fd, &more, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
            if (length > handOverMaxPath || buffer.size() > whole || pending)
                return drop(fd);
            if (buffer.size() < whole)
                return ended ? drop(fd) : void();
            const std::string path = acceptablePath(buffer.mid(headerSize));
            // Only a message we act on is answered: without the answer the sender reports failure.
            if (!path.empty())
                static_cast<void>(::send(fd, taken, takenSize, MSG_NOSIGNAL | MSG_DONTWAIT));
            drop(fd);
            if (!path.empty()) {
                // Handled from the event loop, so the opener may run a nested loop of its own.
                auto onFile = onFile_;
                QTimer::singleShot(0, this, [onFile, path] { onFile(path); });
            }
        }

        int fd_ = -1;
        std::string path_;
        std::unique_ptr<QSocketNotifier> server_;
        std::map<int, std::unique_ptr<Connection>> connections_;
        std::vector<std::unique_ptr<Connection>> dropped_;
        std::uint64_t nextSerial_ = 0;
        void (*onFile_)(const std::string&);
    };

    // Writes all of message to fd, waiting at most about half a second.
    bool sendAll(int fd, const std::string& message)
    {
        timeval wait { 0, 500000 };
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        std::size_t sent = 0;
        while (sent < message.size()) {
            const ssize_t wrote = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
            if (wrote > 0)
                sent += static_cast<std::size_t>(wrote);
            else if (wrote < 0 && errno == EINTR)
                continue;
            else
                return false;
        }
        return true;
    }

    // True once the listener has said it took the message; a send into the kernel's buffer is
    // no delivery.
    bool answered(int fd)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(answerWithinMillis);
        std::string answer;
        while (answer.size() < takenSize) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd waiting { fd, POLLIN, 0 };
            const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
            char chunk[takenSize];
            const ssize_t got = ::recv(fd, chunk, takenSize - answer.size(), 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            answer.append(chunk, static_cast<std::size_t>(got));
        }
        return answer == std::string_view(taken, takenSize);
    }

} // namespace

std::string handOverMessage(const std::string& path)
{
    std::string message(magic, magicSize);
    const auto length = static_cast<std::uint32_t>(path.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        message.push_back(static_cast<char>((length >> shift) & 0xFF));
    return message + path;
}

bool handToRunningInstance(const std::string& path)
{
    sockaddr_un address {};
    if (path.size() > handOverMaxPath || !socketAddress(socketPath(), address))
        return false;
    const std::string message = handOverMessage(path);
    // The first copy holds the lock a moment before it listens: keep trying for a while.
    const auto until = std::chrono::steady_clock::now() + connectWithin;
    while (std::chrono::steady_clock::now() < until) {
        // Not blocking: a full backlog must not hold this start (or a listener on this thread).
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            const bool delivered = sendAll(fd, message) && ::shutdown(fd, SHUT_WR) == 0 && answered(fd);
            ::close(fd);
            return delivered;
        }
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void listenForOtherStarts(void (*onFile)(const std::string& path))
{
    static QPointer<Listener> listener;
    const std::string path = socketPath();
    if (listener || onFile == nullptr || path.empty() || QCoreApplication::instance() == nullptr)
        return;
    auto* made = new Listener(onFile, QCoreApplication::instance());
    if (!made->listen(path)) {
        delete made;
        return;
    }
    listener = made;
}

} // namespace toolkit
