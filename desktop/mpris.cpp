/*
 * Publishes the player on the session bus as an MPRIS object and passes bus calls on to it.
 * startMediaControls registers one object with two adaptors, one for the application as a whole
 * and one for playback, status and metadata. Commands are queued on the event loop and reach the
 * PlayerPort later, while property reads ask the port at once. refresh compares the port's answers
 * with those last announced and signals only the differences.
 */
#include "desktop/file_uri.h"
#include "desktop/media_controls.h"
#include "desktop/mpris_adaptors.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace desktop {

namespace {

    const QString objectPath = QStringLiteral("/org/mpris/MediaPlayer2");
    const QString serviceName = QStringLiteral("org.mpris.MediaPlayer2.pokotamu_lite");
    const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

    // Null until startMediaControls has fully succeeded, which keeps refreshMediaControls idle
    // before that. A QPointer clears itself when the adaptor is destroyed along with its parent
    // object.
    QPointer<PlayerAdaptor> thePlayer;

    // Commands run from the event loop, after the bus has had its answer.
    void later(std::function<void()> task)
    {
        // With the application as context, a task still waiting when that object is destroyed is
        // dropped instead of run.
        QTimer::singleShot(0, QCoreApplication::instance(), std::move(task));
    }

    // Only a bus that is there: an unset address would otherwise make the bus library try to
    // start one of its own for this session.
    bool sessionBusAnnounced()
    {
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (address != nullptr && address[0] != '\0')
            return true;
        // Without the address variable, a socket named "bus" in the runtime directory counts:
        // /run/user/1000 is tested as /run/user/1000/bus. The error argument makes a missing path
        // give false, not an exception.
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
    // The task takes its own copy of the port, so it does not depend on this adaptor when it runs.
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
    // Starting from the present state lets the first refresh announce only what has changed since
    // construction.
    announcedStatus_ = PlaybackStatus();
    announcedCanPause_ = CanPause();
    announcedFile_ = QString::fromStdString(port_.currentFile());
    announcedLength_ = port_.lengthMillis();
}

QString PlayerAdaptor::PlaybackStatus() const
{
    switch (port_.status()) {
    case PlayerStatus::Playing:
        return QStringLiteral("Playing");
    case PlayerStatus::Paused:
        return QStringLiteral("Paused");
    case PlayerStatus::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

// Paused counts too, so the value changes only on the way into or out of Stopped.
bool PlayerAdaptor::CanPause() const { return port_.status() != PlayerStatus::Stopped; }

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
    // The id is the same for every file, so clients tell pieces apart by title and URL.
    map.insert(QStringLiteral("mpris:trackid"),
        QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/pokotamu_lite/CurrentFile"))));
    map.insert(QStringLiteral("xesam:title"), QFileInfo(file).fileName());
    // Built from the port's own string, not from the QString, so path bytes that are not valid
    // UTF-8 survive. The encoded result is plain ASCII, which Latin-1 carries unchanged.
    const std::string url = fileUriOfPath(port_.currentFile());
    map.insert(
        QStringLiteral("xesam:url"), QString::fromLatin1(url.data(), static_cast<qsizetype>(url.size())));
    // Microseconds; only while a piece is open, so its length is known.
    if (const std::uint64_t millis = port_.lengthMillis(); millis > 0)
        map.insert(QStringLiteral("mpris:length"), static_cast<qlonglong>(millis) * 1000);
    return map;
}

void PlayerAdaptor::refresh()
{
    QVariantMap changed;
    const QString status = PlaybackStatus();
    if (status != announcedStatus_)
        changed.insert(QStringLiteral("PlaybackStatus"), status);
    const bool canPause = CanPause();
    if (canPause != announcedCanPause_)
        changed.insert(QStringLiteral("CanPause"), canPause);
    const QString file = QString::fromStdString(port_.currentFile());
    // The length goes from 0 to its value when a piece opens, so Metadata may need sending again
    // though the file is the same.
    const std::uint64_t length = port_.lengthMillis();
    if (file != announcedFile_ || length != announcedLength_)
        changed.insert(QStringLiteral("Metadata"), Metadata());
    // Refreshes also come from the wake-up hook, often with nothing new to tell, and then the bus
    // stays quiet.
    if (changed.isEmpty())
        return;
    announcedStatus_ = status;
    announcedCanPause_ = canPause;
    announcedFile_ = file;
    announcedLength_ = length;
    // Qt's adaptors do not send this signal themselves. Its arguments are the interface, the
    // changed values and the names of invalidated properties, none here.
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

void PlayerAdaptor::Pause()
{
    const PlayerPort port = port_;
    later([port] { port.pause(); });
}

// The player decides when it runs: what to toggle is known only then.
void PlayerAdaptor::PlayPause()
{
    const PlayerPort port = port_;
    later([port] { port.playPause(); });
}

void PlayerAdaptor::Stop()
{
    const PlayerPort port = port_;
    later([port] { port.stop(); });
}

void PlayerAdaptor::OpenUri(const QString& uri)
{
    // Keeps the bytes alive for the view parsed below; the queued task gets its own copy of the
    // path.
    const QByteArray bytes = uri.toUtf8();
    const auto path
        = localPathOfFileUri(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!path)
        return;
    const PlayerPort port = port_;
    later([port, path = *path] { port.open(path); });
}

bool startMediaControls(const PlayerPort& port)
{
    if (thePlayer || QCoreApplication::instance() == nullptr || !sessionBusAnnounced())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // Both adaptors are children of this object, so deleting it on a failure below removes them as
    // well.
    auto* object = new QObject(QCoreApplication::instance());
    new RootAdaptor(object, port);
    auto* player = new PlayerAdaptor(object, port);
    // The object is exported before a name is claimed, so a client that sees the name appear can
    // already call it. With process id 4242 the fallback name ends in ".instance4242".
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
