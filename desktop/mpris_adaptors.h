/*
 * Qt D-Bus adaptors that answer a desktop's media controls. Qt dispatches property reads, property
 * writes and method calls from the bus through the meta-object to the getters, setters and slots
 * here, and each adaptor holds its own PlayerPort. Many answers are constants: one looped piece,
 * with no track list, seeking, or choice of speed or volume. Changes go out the other way through
 * refresh(), since Qt sends no property change signal for an adaptor by itself.
 */
#pragma once
// The two MPRIS interfaces on /org/mpris/MediaPlayer2. Not for the program: see media_controls.h.
#include "desktop/media_controls.h"

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

namespace desktop {

// Members are named as the MPRIS interfaces name their methods and properties: Qt exports them
// by these names.
// NOLINTBEGIN(readability-identifier-naming)
class RootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

public:
    // QtDBus finds adaptors among the children of the object registered on the bus, so parent has
    // to be that object; it also deletes the adaptor.
    RootAdaptor(QObject* parent, const PlayerPort& port);
    bool CanQuit() const { return true; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const;
    QString DesktopEntry() const;
    QStringList SupportedUriSchemes() const;
    QStringList SupportedMimeTypes() const;

public Q_SLOTS:
    void Raise();
    void Quit();

private:
    PlayerPort port_;
};

class PlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(QString LoopStatus READ LoopStatus WRITE SetLoopStatus)
    Q_PROPERTY(double Rate READ Rate WRITE SetRate)
    Q_PROPERTY(bool Shuffle READ Shuffle WRITE SetShuffle)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(bool CanGoNext READ No)
    Q_PROPERTY(bool CanGoPrevious READ No)
    Q_PROPERTY(bool CanPlay READ Yes)
    Q_PROPERTY(bool CanPause READ CanPause)
    Q_PROPERTY(bool CanSeek READ No)
    Q_PROPERTY(bool CanControl READ Yes)

public:
    PlayerAdaptor(QObject* parent, const PlayerPort& port);
    QString PlaybackStatus() const;
    // One file, looped until stopped: the whole track repeats.
    QString LoopStatus() const { return QStringLiteral("Track"); }
    // A write is accepted and dropped, here and in SetRate, SetShuffle and SetVolume: the next
    // read gives the same constant.
    void SetLoopStatus(const QString&) { }
    // Also read as MinimumRate and MaximumRate, so the range offered is 1.0 to 1.0.
    double Rate() const { return 1.0; }
    void SetRate(double) { }
    bool Shuffle() const { return false; }
    void SetShuffle(bool) { }
    QVariantMap Metadata() const;
    double Volume() const { return 1.0; }
    void SetVolume(double) { }
    qlonglong Position() const { return 0; }
    bool Yes() const { return true; }
    bool No() const { return false; }
    // While a piece is open: playing, or paused.
    bool CanPause() const;

    // Announces PlaybackStatus, CanPause and Metadata when they differ from what was last announced.
    void refresh();

public Q_SLOTS:
    void Play();
    void PlayPause();
    void Stop();
    void Pause();
    // Does nothing, in keeping with CanGoNext reading false; without the slot a call would get an
    // unknown-method error.
    void Next() { }
    void Previous() { }
    void Seek(qlonglong) { }
    void SetPosition(const QDBusObjectPath&, qlonglong) { }
    void OpenUri(const QString& uri);

Q_SIGNALS:
    void Seeked(qlonglong position);

private:
    PlayerPort port_;
    // Starts empty, which is no MPRIS status name, so it can't pass for an announced status.
    QString announcedStatus_;
    bool announcedCanPause_ = false;
    QString announcedFile_;
    std::uint64_t announcedLength_ = 0;
};
// NOLINTEND(readability-identifier-naming)

} // namespace desktop
