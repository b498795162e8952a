#pragma once

#include <QObject>

#include <memory>
#include <vector>

// Peak levels of everything the default output device plays, taken from the
// monitor of the sound server's default sink. The device is chosen once, when
// the meter is created, and stays the same for the meter's life.
//
// The server measures the peaks itself, a few dozen times a second; they
// arrive on the client library's own thread and are handed to this object's
// thread by queued calls, so reading them is a plain member read on the
// thread that owns the meter.
class PeakMeter : public QObject
{
    Q_OBJECT

public:
    // Connects to the sound server and opens the meter on its default sink.
    // Returns null, without a message, when no server answers within
    // connectTimeoutMs, when there is no default sink, or when anything else
    // fails.
    static std::unique_ptr<PeakMeter> create(int connectTimeoutMs = 2000);

    ~PeakMeter() override;

    // Number of channels of the metered device, in the device's channel order.
    virtual int GetMeteringChannelCount() const;

    // Writes the peak of channels 0 .. count-1 into peaks, 0.0 (silence) to
    // 1.0 (full scale): the highest level measured since the previous read,
    // or the latest one when no new measurement came in between. Channels
    // the device does not have read 0.0.
    virtual void GetChannelsPeakValues(int count, float *peaks) const;

protected:
    // A meter without a connection, for stand-ins that supply their own peaks.
    PeakMeter();

private:
    struct Connection;

    void storePeaks(const std::vector<float> &peaks);
    // No more measurements will come (device asleep or gone): drop what is held.
    void clearPeaks();

    std::unique_ptr<Connection> m_connection;
    std::vector<float> m_peaks;
    // Set by a read: the next measurement replaces the held peaks instead of
    // raising them, so a slow reader still sees every peak in between.
    mutable bool m_peaksRead = true;
};
