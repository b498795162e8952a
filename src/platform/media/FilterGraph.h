#pragma once
// The playback graph: one media file rendered into a VideoWindow and the
// default sound output. Times are 32-bit milliseconds, volume and balance are
// on the linear scale of the player's knobs.

#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>

typedef struct _GstElement GstElement;
typedef struct _GstBus GstBus;
typedef struct _GstMessage GstMessage;
typedef struct _GstPad GstPad;
typedef struct _GstPadProbeInfo GstPadProbeInfo;

class VideoWindow;

enum TGraphState { gsUninitialized = 0, gsStopped = 1, gsPaused = 2, gsPlaying = 3 };

// Raised by graph operations that fail; carries GStreamer's message.
class MediaError : public std::runtime_error
{
public:
    explicit MediaError(const QString &text) : std::runtime_error(text.toStdString()) {}
};

class FilterGraph : public QObject
{
    Q_OBJECT
public:
    explicit FilterGraph(QObject *parent = nullptr);
    ~FilterGraph() override;

    // Where the picture goes; set once, before the graph is activated.
    void SetVideoWindow(VideoWindow *window);
    VideoWindow *videoWindow() const;
    // Without audio the graph never creates a sound output (the preview).
    void SetAudioEnabled(bool enabled) { mAudioEnabled = enabled; }
    // A graph that must never hold up another one (the preview beside the
    // player): its streaming and decoding threads run at a lower priority,
    // and its seeks are sent from a thread of their own, so the UI thread,
    // which paints the other graph's pictures, never waits for them.
    void SetBackground(bool on) { mBackground = on; }
    // Writes the graph's layout as DOT files when GST_DEBUG_DUMP_DOT_DIR is set.
    void SetGraphEdit(bool on) { mGraphEdit = on; }
    // Tests: a gst-launch description of the sound output instead of the device.
    void SetAudioSinkDescription(const QString &description) { mAudioSinkDescription = description; }
    GstElement *audioSinkForTests() const { return mAudioSink; }

    bool Active() const { return mPipeline != nullptr; }
    void SetActive(bool active);
    void ClearGraph();
    // Synchronous: returns once the file is ready to play, throws MediaError
    // otherwise. Bounded by renderTimeoutMs.
    void RenderFile(const QString &path);
    void setRenderTimeoutMs(int ms) { mRenderTimeoutMs = ms; }

    void Play();
    void Pause();
    void Stop();
    TGraphState State() const;
    // Writing the state does not notify listeners of Play/Pause (the track bar).
    void SetState(TGraphState state);

    int Position() const;
    void SetPosition(int ms);
    // A seek to the keyframe nearest to ms: quick, for pictures on the move.
    void SeekKeyframe(int ms);
    int Duration() const;
    // Picture size of the rendered media; false when it has no picture.
    bool VideoSize(int &width, int &height) const;
    bool hasVideo() const { return mHasVideo; }
    bool hasAudio() const { return mHasAudio; }

    void SetVolume(int linear);   // 0 .. 10000
    int Volume() const { return mVolume; }
    void SetBalance(int linear);  // -10000 .. 10000
    int Balance() const { return mBalance; }
    // Hundredths of a decibel as the knobs' linear scale defines them.
    static int volumeToCentibels(int linear);
    static int balanceToCentibels(int linear);
    float leftGain() const { return mGainLeft.load(); }
    float rightGain() const { return mGainRight.load(); }

    // Playback rate with the pitch kept; false when the graph refused it.
    bool SetRate(double rate);
    double Rate() const { return mRate; }

    // Stop position (100-ns units), for the track bar's release seek.
    qint64 stopPosition100ns() const;
    void seek100ns(qint64 target);

signals:
    // Listeners such as the track bar are told of these graph operations.
    void played();
    void paused();
    void stopped();
    void activated();
    void released();
    // The media's length became known or changed (an MP3 without a length
    // header tells it only once it plays).
    void durationChanged();

private:
    static int busSyncHandler(GstBus *bus, GstMessage *message, void *self);
    static int audioProbe(GstPad *pad, GstPadProbeInfo *info, void *self);
    void handleBusMessage(GstMessage *message);
    void onAsyncDone(quint64 count);
    void issueSeek(qint64 ns, bool keyframe = false, bool keyframesOnly = false);
    void requestSeek(qint64 ns, bool keyframe);
    void seekFinished();
    void applyGains();
    void setGstState(int state);
    GstElement *makeAudioSink();
    QString soundOutput();

    // Guarded: the window may go first when both die with their owner.
    QPointer<VideoWindow> mVideoWindow;
    GstElement *mPipeline = nullptr;
    GstElement *mAudioSink = nullptr;
    GstElement *mPulseGuard = nullptr;  // a connected server output, while the graph lives
    bool mAudioEnabled = true;
    bool mGraphEdit = false;
    QString mAudioSinkDescription;
    int mRenderTimeoutMs = 5000;

    // Bus hand-over from streaming threads to RenderFile's wait.
    std::mutex mBusMutex;
    std::condition_variable mBusCond;
    bool mAsyncDone = false;
    QString mError;
    bool mErrorUnlinked = false;  // the error: a stream that goes nowhere
    quint64 mGeneration = 0;

    bool mRendered = false;
    bool mHasVideo = false;
    bool mHasAudio = false;
    mutable qint64 mDurationNs = -1;

    // Seeks: only one in flight; a newer target replaces a waiting one.
    // Completions are counted so that one posted before a seek was sent (the
    // end of the preroll, say) does not end that seek.
    std::atomic<quint64> mAsyncDoneCount{0};
    quint64 mSeekSentAt = 0;
    bool mSeekInFlight = false;
    bool mSeekPending = false;
    qint64 mSeekTargetNs = 0;
    qint64 mPendingNs = 0;
    bool mPendingKeyframe = false;
    bool mSeekRefine = false;  // the keyframe seek in flight stands in for an exact one
    bool mSeekExact = false;   // the seek in flight decodes its way to an exact frame
    bool mBackground = false;
    class SeekSender;
    std::unique_ptr<SeekSender> mSeekSender;  // background graphs only
    quint64 mSeekTicket = 0;
    void waitForSentSeeks();
    class QTimer *mSeekWatchdog = nullptr;

    int mVolume = 10000;
    int mBalance = 0;
    double mRate = 1.0;
    std::atomic<float> mGainLeft{1.0f};
    std::atomic<float> mGainRight{1.0f};
};
