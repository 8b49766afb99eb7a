// Sends one MPRIS Player method many times without waiting between calls, as a stuck media key
// or a script would, then one call that waits, so every one before it has been handled.
// For the end-to-end bounded-requests test only. Usage: mpris_flood METHOD COUNT
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QString service = QStringLiteral("org.mpris.MediaPlayer2.pokotamu_lite");
    const QString path = QStringLiteral("/org/mpris/MediaPlayer2");
    const QString method = QString::fromLocal8Bit(argv[1]);
    const long count = std::strtol(argv[2], nullptr, 10);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return 1;
    for (long i = 0; i < count; ++i) {
        if (!bus.send(QDBusMessage::createMethodCall(
                service, path, QStringLiteral("org.mpris.MediaPlayer2.Player"), method)))
            return 1;
    }
    QDBusMessage status = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    status << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("PlaybackStatus");
    const QDBusMessage reply = bus.call(status, QDBus::Block, 120000);
    std::printf("%s\n", reply.type() == QDBusMessage::ReplyMessage ? "answered" : "no answer");
    return reply.type() == QDBusMessage::ReplyMessage ? 0 : 1;
}
