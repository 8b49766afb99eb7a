#include "desktop/media_controls.h"
#include "desktop/mpris_adaptors.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace desktop {

namespace {

    const QString objectPath = QStringLiteral("/org/mpris/MediaPlayer2");
    const QString serviceName = QStringLiteral("org.mpris.MediaPlayer2.pokotamu_lite");
    const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

    QPointer<PlayerAdaptor> thePlayer;

    // Commands run from the event loop, after the bus has had its answer.
    void later(std::function<void()> task)
    {
        QTimer::singleShot(0, QCoreApplication::instance(), std::move(task));
    }

    // Only a bus that is there: an unset address would otherwise make the bus library try to
    // start one of its own for this session.
    bool sessionBusAnnounced()
    {
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (address != nullptr && address[0] != '\0')
            return true;
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::error_code error;
        return runtime != nullptr && runtime[0] == '/'
            && std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", error);
    }

} // namespace

RootAdaptor::RootAdaptor(QObject* parent, const PlayerPort& port)
    : QDBusAbstractAdaptor(parent)
    , port_(port)
{
}

QString RootAdaptor::Identity() const { return QStringLiteral("ぽこたむ Lite"); }

QString RootAdaptor::DesktopEntry() const { return QStringLiteral("pokotamu-lite"); }

QStringList RootAdaptor::SupportedUriSchemes() const { return { QStringLiteral("file") }; }

QStringList RootAdaptor::SupportedMimeTypes() const
{
    return { QStringLiteral("audio/midi"), QStringLiteral("audio/x-midi"), QStringLiteral("audio/x-rmid"),
        QStringLiteral("audio/x-wav"), QStringLiteral("audio/vnd.wave") };
}

void RootAdaptor::Raise()
{
    const PlayerPort port = port_;
    later([port] { port.raise(); });
}

void RootAdaptor::Quit()
{
    const PlayerPort port = port_;
    later([port] { port.exit(); });
}

PlayerAdaptor::PlayerAdaptor(QObject* parent, const PlayerPort& port)
    : QDBusAbstractAdaptor(parent)
    , port_(port)
{
    announcedStatus_ = PlaybackStatus();
    announcedFile_ = QString::fromStdString(port_.currentFile());
}

QString PlayerAdaptor::PlaybackStatus() const
{
    return port_.playing() ? QStringLiteral("Playing") : QStringLiteral("Stopped");
}

QVariantMap PlayerAdaptor::Metadata() const
{
    const QString file = QString::fromStdString(port_.currentFile());
    QVariantMap map;
    if (file.isEmpty()) {
        map.insert(QStringLiteral("mpris:trackid"),
            QVariant::fromValue(
                QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"))));
        return map;
    }
    map.insert(QStringLiteral("mpris:trackid"),
        QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/pokotamu_lite/CurrentFile"))));
    map.insert(QStringLiteral("xesam:title"), QFileInfo(file).fileName());
    map.insert(QStringLiteral("xesam:url"), QString::fromLatin1(QUrl::fromLocalFile(file).toEncoded()));
    return map;
}

void PlayerAdaptor::refresh()
{
    QVariantMap changed;
    const QString status = PlaybackStatus();
    if (status != announcedStatus_)
        changed.insert(QStringLiteral("PlaybackStatus"), status);
    const QString file = QString::fromStdString(port_.currentFile());
    if (file != announcedFile_)
        changed.insert(QStringLiteral("Metadata"), Metadata());
    if (changed.isEmpty())
        return;
    announcedStatus_ = status;
    announcedFile_ = file;
    QDBusMessage signal = QDBusMessage::createSignal(
        objectPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    signal << playerInterface << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

void PlayerAdaptor::Play()
{
    const PlayerPort port = port_;
    later([port] { port.play(); });
}

void PlayerAdaptor::PlayPause()
{
    // Nothing pauses here: the toggle is between playing and stopped.
    const PlayerPort port = port_;
    later([port] { port.playing() ? port.stop() : port.play(); });
}

void PlayerAdaptor::Stop()
{
    const PlayerPort port = port_;
    later([port] { port.stop(); });
}

void PlayerAdaptor::OpenUri(const QString& uri)
{
    const QUrl url(uri);
    if (!url.isLocalFile())
        return;
    const std::string path = url.toLocalFile().toStdString();
    const PlayerPort port = port_;
    later([port, path] { port.open(path); });
}

bool startMediaControls(const PlayerPort& port)
{
    if (thePlayer || QCoreApplication::instance() == nullptr || !sessionBusAnnounced())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    auto* object = new QObject(QCoreApplication::instance());
    new RootAdaptor(object, port);
    auto* player = new PlayerAdaptor(object, port);
    if (!bus.registerObject(objectPath, object, QDBusConnection::ExportAdaptors)) {
        delete object;
        return false;
    }
    // Another copy (another folder) may have the name: then this one is an instance of it.
    if (!bus.registerService(serviceName)
        && !bus.registerService(serviceName + QStringLiteral(".instance") + QString::number(getpid()))) {
        bus.unregisterObject(objectPath);
        delete object;
        return false;
    }
    thePlayer = player;
    return true;
}

void refreshMediaControls()
{
    if (thePlayer)
        thePlayer->refresh();
}

} // namespace desktop
