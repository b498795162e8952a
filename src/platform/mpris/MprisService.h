#pragma once
// The player as the desktop's media controls see it: the MPRIS 2 interfaces
// on the session bus. The player tells its state through the setters and is
// asked to act through plain callbacks; nothing here knows the window.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// Times are microseconds, as on the bus.
struct MprisHandlers {
    std::function<void()> play;
    std::function<void()> pause;
    std::function<void()> playPause;
    std::function<void()> stop;
    std::function<void(qint64 us)> setPosition;
    std::function<qint64()> position;
    std::function<void()> raise;
    std::function<void()> quit;
};

enum class MprisStatus { Stopped, Paused, Playing };

class MprisService : public QObject
{
    Q_OBJECT
public:
    explicit MprisService(MprisHandlers handlers, QObject *parent = nullptr);
    ~MprisService() override;

    // Identity and launcher name, set before start().
    void setIdentity(const QString &identity) { mIdentity = identity; }
    void setDesktopEntry(const QString &entry) { mDesktopEntry = entry; }

    // Takes the name org.mpris.MediaPlayer2.<desktop entry>.instance<pid>.
    // Quietly false when there is no session bus: no bus is ever started for
    // us, since a bus of our own would have no desktop listening on it.
    bool start();
    // Gives the name up; the desktop forgets the player. Safe to call twice.
    void stop();
    bool isRunning() const { return mRunning; }
    QString busName() const;
    // The session bus address: DBUS_SESSION_BUS_ADDRESS, else the user bus
    // in XDG_RUNTIME_DIR; empty when neither is there.
    static QString sessionBusAddress();

    void setStatus(MprisStatus status);
    // A track was opened; serial tells apart two opens of the same file.
    void setTrack(quint64 serial, const QString &title, qint64 lengthUs);
    void clearTrack();
    void setRate(double rate);
    void setRateRange(double minimum, double maximum);
    void setVolume(double volume);
    // The position jumped (a seek, from the bus or the player's own controls).
    void notifySeeked(qint64 us);

    // Read by the bus interfaces.
    const MprisHandlers &handlers() const { return mHandlers; }
    QString identity() const { return mIdentity; }
    QString desktopEntry() const { return mDesktopEntry; }
    MprisStatus status() const { return mStatus; }
    bool hasTrack() const { return mSerial != 0; }
    QString trackId() const;
    qint64 lengthUs() const { return mLengthUs; }
    QVariantMap metadata() const;
    double rate() const { return mRate; }
    double minimumRate() const { return mMinimumRate; }
    double maximumRate() const { return mMaximumRate; }
    double volume() const { return mVolume; }

    // The bus calls that move the position, with the checks of the protocol.
    void seekBy(qint64 offsetUs);
    void seekTo(const QString &trackId, qint64 us);

signals:
    void seeked(qint64 us);

private:
    void changed(const QString &interfaceName, const QVariantMap &properties);
    QVariantMap canProperties() const;

    MprisHandlers mHandlers;
    QString mIdentity;
    QString mDesktopEntry = QStringLiteral("vidarno");
    QDBusConnection mBus;
    QString mConnectionName;
    bool mRunning = false;

    MprisStatus mStatus = MprisStatus::Stopped;
    quint64 mSerial = 0;
    QString mTitle;
    qint64 mLengthUs = 0;
    double mRate = 1.0;
    double mMinimumRate = 1.0;
    double mMaximumRate = 1.0;
    double mVolume = 1.0;
};
