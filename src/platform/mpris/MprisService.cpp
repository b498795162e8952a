/*
 * Publishes the player on the session D-Bus through the MPRIS root and Player interfaces. Two
 * adaptors, children of the service, read its state on every property query and forward bus calls
 * to the handler callbacks given at construction. The service keeps status, track, rate, rate
 * range and volume, and sends PropertiesChanged only for values that changed and only while
 * registered. start opens a private named connection, registers the object and then the bus name;
 * stop undoes both, and the destructor also closes the connection.
 */
#include "MprisService.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFileInfo>

#include <unistd.h>

namespace {

const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// Stopped, and any value outside the switch, share the final return.
QString statusText(MprisStatus status)
{
    switch (status) {
    case MprisStatus::Playing:
        return QStringLiteral("Playing");
    case MprisStatus::Paused:
        return QStringLiteral("Paused");
    case MprisStatus::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

} // namespace

// org.mpris.MediaPlayer2: the player as an application.
class MprisRootAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

public:
    // Properties are not cached: each read asks the service.
    explicit MprisRootAdaptor(MprisService *service) : QDBusAbstractAdaptor(service), mService(service) {}

    // CanQuit and CanRaise follow whether the matching handler was supplied.
    bool canQuit() const { return bool(mService->handlers().quit); }
    bool canRaise() const { return bool(mService->handlers().raise); }
    bool hasTrackList() const { return false; }
    QString identity() const { return mService->identity(); }
    QString desktopEntry() const { return mService->desktopEntry(); }
    // Nothing is opened through the bus.
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

public slots:
    // Without a raise handler the call is answered and nothing happens.
    void Raise()
    {
        if (mService->handlers().raise)
            mService->handlers().raise();
    }
    void Quit()
    {
        // Answered first: the close takes this object off the bus.
        if (mService->handlers().quit)
            QMetaObject::invokeMethod(mService, [h = mService->handlers().quit] { h(); }, Qt::QueuedConnection);
    }

private:
    MprisService *mService;
};

// org.mpris.MediaPlayer2.Player: playback of the one open file.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ minimumRate)
    Q_PROPERTY(double MaximumRate READ maximumRate)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)

public:
    explicit MprisPlayerAdaptor(MprisService *service) : QDBusAbstractAdaptor(service), mService(service)
    {
        // Relays the service's seeked signal as the exported D-Bus Seeked signal.
        connect(service, &MprisService::seeked, this, [this](qint64 us) { emit Seeked(us); });
    }

    QString playbackStatus() const { return statusText(mService->status()); }
    double rate() const { return mService->rate(); }
    QVariantMap metadata() const { return mService->metadata(); }
    double volume() const { return mService->volume(); }
    qlonglong position() const
    {
        // Without a track or a position handler the position reported is 0 microseconds.
        if (!mService->hasTrack() || !mService->handlers().position)
            return 0;
        return mService->handlers().position();
    }
    double minimumRate() const { return mService->minimumRate(); }
    double maximumRate() const { return mService->maximumRate(); }
    bool canGoNext() const { return false; }
    bool canGoPrevious() const { return false; }
    bool canPlay() const { return mService->hasTrack(); }
    bool canPause() const { return mService->hasTrack(); }
    // Seeking needs an open track with a known, positive length.
    bool canSeek() const { return mService->hasTrack() && mService->lengthUs() > 0; }
    bool canControl() const { return true; }

signals:
    void Seeked(qlonglong Position);

public slots:
    // Accepted on the bus but ignored: there is no track list and no URI opening.
    void Next() {}
    void Previous() {}
    void OpenUri(const QString &) {}
    void Play() { run(mService->handlers().play); }
    void Pause() { run(mService->handlers().pause); }
    void PlayPause() { run(mService->handlers().playPause); }
    void Stop() { run(mService->handlers().stop); }
    // Offset is in microseconds, relative to the current position.
    void Seek(qlonglong Offset) { mService->seekBy(Offset); }
    // The object path of TrackId is compared with trackId() by seekTo.
    void SetPosition(const QDBusObjectPath &TrackId, qlonglong Position) { mService->seekTo(TrackId.path(), Position); }

private:
    // Without an open file there is nothing to play or pause.
    void run(const std::function<void()> &handler)
    {
        if (mService->hasTrack() && handler)
            handler();
    }

    MprisService *mService;
};

// The connection stays unnamed and unconnected until start.
MprisService::MprisService(MprisHandlers handlers, QObject *parent)
    : QObject(parent), mHandlers(std::move(handlers)), mBus(QString())
{
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
}

MprisService::~MprisService()
{
    // The bus connection is closed only if start actually opened one.
    stop();
    if (!mConnectionName.isEmpty())
        QDBusConnection::disconnectFromBus(mConnectionName);
}

// The address comes from DBUS_SESSION_BUS_ADDRESS, else from XDG_RUNTIME_DIR/bus when that exists
// and is neither a directory nor a regular file; otherwise it is empty and start fails.
QString MprisService::sessionBusAddress()
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return address;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        const QString socket = runtime + QStringLiteral("/bus");
        if (QFileInfo(socket).exists() && !QFileInfo(socket).isDir() && !QFileInfo(socket).isFile())
            return QStringLiteral("unix:path=") + socket;
    }
    return QString();
}

QString MprisService::busName() const
{
    // Example: desktop entry "player" in process 4242 gives
    // org.mpris.MediaPlayer2.player.instance4242.
    return QStringLiteral("org.mpris.MediaPlayer2.%1.instance%2").arg(mDesktopEntry).arg(qint64(::getpid()));
}

bool MprisService::start()
{
    // Calling start again while registered changes nothing.
    if (mRunning)
        return true;
    // The connection is opened once and reused by later starts; its name holds this object's
    // address in hex, so each service gets its own.
    if (mConnectionName.isEmpty()) {
        const QString address = sessionBusAddress();
        if (address.isEmpty())
            return false;
        mConnectionName = QStringLiteral("vidarno-mpris-%1").arg(quintptr(this), 0, 16);
        mBus = QDBusConnection::connectToBus(address, mConnectionName);
    }
    if (!mBus.isConnected())
        return false;
    // ExportAdaptors makes the two adaptors' properties, slots and signals visible on the object
    // path.
    if (!mBus.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors))
        return false;
    // If the name cannot be taken, the object is unregistered again so a failed start leaves
    // nothing published.
    if (!mBus.registerService(busName())) {
        mBus.unregisterObject(kObjectPath);
        return false;
    }
    // Set only after both registrations; changed() sends nothing until then.
    mRunning = true;
    return true;
}

void MprisService::stop()
{
    if (!mRunning)
        return;
    mRunning = false;
    mBus.unregisterService(busName());
    mBus.unregisterObject(kObjectPath);
}

void MprisService::setStatus(MprisStatus status)
{
    // Only a real change is signalled.
    if (status == mStatus)
        return;
    mStatus = status;
    changed(kPlayerInterface, {{QStringLiteral("PlaybackStatus"), statusText(status)}});
}

void MprisService::setTrack(quint64 serial, const QString &title, qint64 lengthUs)
{
    // Serial 0 means no track open.
    if (serial == 0) {
        clearTrack();
        return;
    }
    if (serial == mSerial && title == mTitle && lengthUs == mLengthUs)
        return;
    const bool had = hasTrack();
    // Read before the fields change. Example: a track of length 0 that gets 5000000 µs turns
    // CanSeek true, so the Can* properties are resent.
    const bool couldSeek = had && mLengthUs > 0;
    mSerial = serial;
    mTitle = title;
    // A negative length is stored as 0, meaning unknown.
    mLengthUs = qMax<qint64>(lengthUs, 0);
    QVariantMap properties{{QStringLiteral("Metadata"), metadata()}};
    // The Can* properties go out when a track appears or when seekability flips.
    if (!had || couldSeek != (mLengthUs > 0))
        properties.insert(canProperties());
    changed(kPlayerInterface, properties);
}

void MprisService::clearTrack()
{
    // Clearing an absent track sends nothing.
    if (!hasTrack())
        return;
    mSerial = 0;
    mTitle.clear();
    mLengthUs = 0;
    QVariantMap properties{{QStringLiteral("Metadata"), metadata()}};
    // Metadata becomes an empty map and every Can* property false.
    properties.insert(canProperties());
    changed(kPlayerInterface, properties);
}

void MprisService::setRate(double rate)
{
    if (rate == mRate)
        return;
    mRate = rate;
    changed(kPlayerInterface, {{QStringLiteral("Rate"), rate}});
}

void MprisService::setRateRange(double minimum, double maximum)
{
    if (minimum == mMinimumRate && maximum == mMaximumRate)
        return;
    mMinimumRate = minimum;
    mMaximumRate = maximum;
    // Both bounds are sent together even when only one changed.
    changed(kPlayerInterface, {{QStringLiteral("MinimumRate"), minimum}, {QStringLiteral("MaximumRate"), maximum}});
}

void MprisService::setVolume(double volume)
{
    if (volume == mVolume)
        return;
    mVolume = volume;
    changed(kPlayerInterface, {{QStringLiteral("Volume"), volume}});
}

void MprisService::notifySeeked(qint64 us)
{
    emit seeked(us);
}

QString MprisService::trackId() const
{
    if (!hasTrack())
        return QString();
    // Example: serial 7 gives /org/vidarno/track/7; a new serial makes old SetPosition requests
    // miss.
    return QStringLiteral("/org/vidarno/track/%1").arg(mSerial);
}

QVariantMap MprisService::metadata() const
{
    QVariantMap map;
    // Without a track the metadata is an empty map.
    if (!hasTrack())
        return map;
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackId())));
    map.insert(QStringLiteral("xesam:title"), mTitle);
    // mpris:length appears only while the length is known.
    if (mLengthUs > 0)
        map.insert(QStringLiteral("mpris:length"), qlonglong(mLengthUs));
    return map;
}

QVariantMap MprisService::canProperties() const
{
    const bool track = hasTrack();
    return {{QStringLiteral("CanPlay"), track},
            {QStringLiteral("CanPause"), track},
            {QStringLiteral("CanSeek"), track && mLengthUs > 0}};
}

void MprisService::seekBy(qint64 offsetUs)
{
    // Needs an open track, a known length, and both position handlers.
    if (!hasTrack() || mLengthUs <= 0 || !mHandlers.position || !mHandlers.setPosition)
        return;
    // Before the start is the start; past the end is the end, as with the
    // player's own arrow keys (there is no next track to go to).
    const qint64 target = qBound<qint64>(0, mHandlers.position() + offsetUs, mLengthUs);
    mHandlers.setPosition(target);
    // Seeked reports the bounded target, not the requested offset.
    notifySeeked(target);
}

void MprisService::seekTo(const QString &id, qint64 us)
{
    // A request meant for a track that is no longer open, or outside this
    // one, is ignored.
    if (!hasTrack() || id != trackId() || us < 0 || us > mLengthUs || !mHandlers.setPosition)
        return;
    mHandlers.setPosition(us);
    notifySeeked(us);
}

void MprisService::changed(const QString &interfaceName, const QVariantMap &properties)
{
    // While not registered, changes are kept in the fields but not announced.
    if (!mRunning)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // The invalidated list is empty: every changed value is sent inline.
    signal << interfaceName << properties << QStringList();
    mBus.send(signal);
}

#include "MprisService.moc"
