#include "toolkit/app_identity.h"
#include "toolkit/instance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <map>
#include <system_error>

namespace toolkit {

namespace {

    constexpr char Magic[] = "PKTM-OPEN\n";
    constexpr qsizetype MagicSize = sizeof Magic - 1;
    constexpr qsizetype HeaderSize = MagicSize + 4;
    constexpr int ConnectionMillis = 2000; // a sender gets this long to say what it has to say
    constexpr int MaxConnections = 4;

    std::string SocketPath()
    {
        const std::string folder = InstanceFolder();
        return folder.empty() ? std::string {} : InstanceFile(folder, App::Path() + "/" + App::EXEName(), ".sock");
    }

    // The path a complete message names, when it is one we open: absolute, no NUL, an existing
    // regular file. Checked before anything opens it.
    std::string AcceptablePath(const QByteArray& bytes)
    {
        if (bytes.isEmpty() || bytes.front() != '/' || bytes.contains('\0'))
            return {};
        const std::string path = bytes.toStdString();
        std::error_code error;
        return std::filesystem::is_regular_file(path, error) ? path : std::string {};
    }

    class Listener : public QObject {
    public:
        Listener(void (*onFile)(const std::string&), QObject* parent)
            : QObject(parent)
            , onFile_(onFile)
        {
            QObject::connect(&server_, &QLocalServer::newConnection, this, [this] { Accept(); });
        }

        bool Listen(const QString& path)
        {
            // We hold the instance lock: a socket file left there is a dead copy's.
            QLocalServer::removeServer(path);
            server_.setSocketOptions(QLocalServer::UserAccessOption);
            server_.setMaxPendingConnections(MaxConnections);
            return server_.listen(path);
        }

    private:
        void Accept()
        {
            while (QLocalSocket* socket = server_.nextPendingConnection()) {
                if (buffers_.size() >= MaxConnections) {
                    socket->abort();
                    socket->deleteLater();
                    continue;
                }
                buffers_[socket];
                QObject::connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
                    Read(socket);
                    Drop(socket);
                });
                QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
                QTimer::singleShot(ConnectionMillis, socket, [this, socket] { Drop(socket); });
                Read(socket);
            }
        }

        void Drop(QLocalSocket* socket)
        {
            if (buffers_.erase(socket) == 0)
                return;
            socket->abort();
            socket->deleteLater();
        }

        void Read(QLocalSocket* socket)
        {
            const auto found = buffers_.find(socket);
            if (found == buffers_.end())
                return;
            QByteArray& buffer = found->second;
            buffer += socket->read(HeaderSize + static_cast<qint64>(HandOverMaxPath) - buffer.size());
            if (!QByteArray(Magic, MagicSize).startsWith(buffer.left(MagicSize)))
                return Drop(socket);
            if (buffer.size() < HeaderSize)
                return;
            const auto* size = reinterpret_cast<const unsigned char*>(buffer.constData() + MagicSize);
            const quint32 length = (quint32 { size[0] } << 24) | (quint32 { size[1] } << 16)
                | (quint32 { size[2] } << 8) | quint32 { size[3] };
            const qsizetype whole = HeaderSize + static_cast<qsizetype>(length);
            if (length > HandOverMaxPath || buffer.size() > whole || socket->bytesAvailable() > 0)
                return Drop(socket);
            if (buffer.size() < whole)
                return;
            const std::string path = AcceptablePath(buffer.mid(HeaderSize));
            Drop(socket);
            if (!path.empty()) {
                // Handled from the event loop, so the opener may run a nested loop of its own.
                auto onFile = onFile_;
                QTimer::singleShot(0, this, [onFile, path] { onFile(path); });
            }
        }

        std::map<QLocalSocket*, QByteArray> buffers_;
        QLocalServer server_;
        void (*onFile_)(const std::string&);
    };

} // namespace

std::string HandOverMessage(const std::string& path)
{
    std::string message(Magic, MagicSize);
    const auto length = static_cast<std::uint32_t>(path.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        message.push_back(static_cast<char>((length >> shift) & 0xFF));
    return message + path;
}

bool HandToRunningInstance(const std::string& path)
{
    const std::string socketPath = SocketPath();
    if (socketPath.empty() || path.size() > HandOverMaxPath)
        return false;
    const std::string message = HandOverMessage(path);
    // The first copy holds the lock a moment before it listens: try for about a second.
    const QDeadlineTimer deadline(1000);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(QString::fromStdString(socketPath));
        if (socket.waitForConnected(200)) {
            socket.write(message.data(), static_cast<qint64>(message.size()));
            socket.flush();
            while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(500)) { }
            const bool sent = socket.bytesToWrite() == 0;
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(500);
            return sent;
        }
        QThread::msleep(50);
    }
    return false;
}

void ListenForOtherStarts(void (*onFile)(const std::string& path))
{
    static QPointer<Listener> listener;
    const std::string socketPath = SocketPath();
    if (listener || onFile == nullptr || socketPath.empty() || QCoreApplication::instance() == nullptr)
        return;
    auto* made = new Listener(onFile, QCoreApplication::instance());
    if (!made->Listen(QString::fromStdString(socketPath))) {
        delete made;
        return;
    }
    listener = made;
}

} // namespace toolkit
