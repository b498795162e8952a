#include "FilterGraph.h"
#include "VideoWindow.h"

#include <gst/audio/audio.h>
#include <gst/gst.h>

#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

void ensureGstInit()
{
    static const bool done = [] {
        gst_init(nullptr, nullptr);
        return true;
    }();
    (void)done;
}

// playbin's flags: video, audio, soft volume off (we apply our own gains).
constexpr unsigned kFlagVideo = 1 << 0;
constexpr unsigned kFlagAudio = 1 << 1;
constexpr unsigned kFlagDeinterlace = 1 << 9;

double roundHalfEven(double v)
{
    return std::nearbyint(v);  // the default rounding mode rounds halves to even
}

float centibelsToGain(int cb)
{
    if (cb <= -10000)
        return 0.0f;
    return float(std::pow(10.0, cb / 2000.0));
}

int nsToMs(qint64 ns)
{
    // 32-bit milliseconds, as the player's time values are.
    return int(quint32(quint64(ns / qint64(GST_MSECOND))));
}

} // namespace

// Sends a background graph's seeks on a thread of its own. A flushing seek
// returns only once the streaming threads have let go, which takes as long
// as the decoder's current picture. One seek is sent at a time; a newer one
// replaces one still waiting.
class FilterGraph::SeekSender
{
public:
    SeekSender() : mThread([this] { run(); }) {}
    ~SeekSender()
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mQuit = true;
        }
        mCond.notify_all();
        mThread.join();
        dropWaiting();
    }

    // done(ok) runs on the sender's thread once the seek was sent.
    void send(GstElement *pipeline, GstEvent *seek, std::function<void(bool)> done)
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            dropWaiting();
            mPipeline = GST_ELEMENT(gst_object_ref(pipeline));
            mEvent = seek;
            mDone = std::move(done);
        }
        mCond.notify_all();
    }

    // Forgets a waiting seek and returns once none is being sent.
    void drain()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        dropWaiting();
        mCond.wait(lock, [this] { return !mSending; });
    }

private:
    void dropWaiting()
    {
        if (mPipeline)
            gst_object_unref(mPipeline);
        if (mEvent)
            gst_event_unref(mEvent);
        mPipeline = nullptr;
        mEvent = nullptr;
        mDone = nullptr;
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        for (;;) {
            mCond.wait(lock, [this] { return mQuit || mPipeline; });
            if (mQuit)
                return;
            GstElement *pipeline = mPipeline;
            GstEvent *event = mEvent;
            std::function<void(bool)> done = std::move(mDone);
            mPipeline = nullptr;
            mEvent = nullptr;
            mDone = nullptr;
            mSending = true;
            lock.unlock();
            const bool ok = gst_element_send_event(pipeline, event);
            gst_object_unref(pipeline);
            if (done)
                done(ok);
            lock.lock();
            mSending = false;
            mCond.notify_all();
        }
    }

    std::mutex mMutex;
    std::condition_variable mCond;
    GstElement *mPipeline = nullptr;
    GstEvent *mEvent = nullptr;
    std::function<void(bool)> mDone;
    bool mSending = false;
    bool mQuit = false;
    std::thread mThread;
};

FilterGraph::FilterGraph(QObject *parent) : QObject(parent)
{
    ensureGstInit();
    mSeekWatchdog = new QTimer(this);
    mSeekWatchdog->setSingleShot(true);
    mSeekWatchdog->setInterval(2000);
    connect(mSeekWatchdog, &QTimer::timeout, this, [this] {
        // A seek that never completes must not hold back the next one.
        seekFinished();
    });
}

FilterGraph::~FilterGraph()
{
    SetActive(false);
}

void FilterGraph::SetVideoWindow(VideoWindow *window)
{
    mVideoWindow = window;
}

VideoWindow *FilterGraph::videoWindow() const
{
    return mVideoWindow;
}

int FilterGraph::volumeToCentibels(int v)
{
    v = qBound(0, v, 10000);
    return int(roundHalfEven(std::log(double(v) + 1) * 1085.73)) - 10000;
}

int FilterGraph::balanceToCentibels(int b)
{
    b = qBound(-10000, b, 10000);
    const int cb = int(roundHalfEven(std::log(double(std::abs(b)) + 1) * 1085.73));
    return b > 0 ? -cb : cb;
}

void FilterGraph::SetVolume(int linear)
{
    mVolume = qBound(0, linear, 10000);
    applyGains();
}

void FilterGraph::SetBalance(int linear)
{
    mBalance = qBound(-10000, linear, 10000);
    applyGains();
}

void FilterGraph::applyGains()
{
    const int vol = volumeToCentibels(mVolume);
    const int bal = balanceToCentibels(mBalance);
    // A positive balance value lowers the left channel, a negative one the right.
    const int left = vol + (bal > 0 ? -bal : 0);
    const int right = vol + (bal < 0 ? bal : 0);
    mGainLeft = centibelsToGain(qMax(-10000, left));
    mGainRight = centibelsToGain(qMax(-10000, right));
}

// Applies the two channel gains to the samples on their way to the output.
int FilterGraph::audioProbe(GstPad *, GstPadProbeInfo *info, void *self)
{
    auto *g = static_cast<FilterGraph *>(self);
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer)
        return GST_PAD_PROBE_OK;
    const float gl = g->mGainLeft.load(), gr = g->mGainRight.load();
    if (gl == 1.0f && gr == 1.0f)
        return GST_PAD_PROBE_OK;
    buffer = gst_buffer_make_writable(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READWRITE))
        return GST_PAD_PROBE_OK;
    // The chain before the probe fixes the format to interleaved stereo float.
    auto *s = reinterpret_cast<float *>(map.data);
    const gsize frames = map.size / (2 * sizeof(float));
    for (gsize i = 0; i < frames; ++i) {
        s[2 * i] *= gl;
        s[2 * i + 1] *= gr;
    }
    gst_buffer_unmap(buffer, &map);
    return GST_PAD_PROBE_OK;
}

// The sound server's output when a server answers. Without one (no session,
// a server that died) the pictures must still play: the system's other
// outputs, else a sink that only keeps the time.
QString FilterGraph::soundOutput()
{
    if (!mAudioSinkDescription.isEmpty())
        return mAudioSinkDescription;
    if (!mPulseGuard) {
        if (GstElement *probe = gst_element_factory_make("pulsesink", nullptr)) {
            // Ready means connected. The connected sink is kept while the graph
            // lives: the sound server's client loop is shared by every output
            // and goes away with the last one, and a graph going down may still
            // ask its own output about formats from a streaming thread.
            gst_object_ref_sink(probe);
            if (gst_element_set_state(probe, GST_STATE_READY) == GST_STATE_CHANGE_SUCCESS) {
                mPulseGuard = probe;
            } else {
                gst_element_set_state(probe, GST_STATE_NULL);
                gst_object_unref(probe);
            }
        }
    }
    if (mPulseGuard)
        return QStringLiteral("pulsesink name=out");
    if (GstElementFactory *f = gst_element_factory_find("autoaudiosink")) {
        gst_object_unref(f);
        return QStringLiteral("autoaudiosink name=out");
    }
    return QStringLiteral("fakesink name=out sync=true");
}

GstElement *FilterGraph::makeAudioSink()
{
    const QString output = soundOutput();
    // scaletempo keeps the pitch at other rates; the capsfilter gives the gain
    // probe a known sample layout (more channels are mixed down to stereo).
    const QString desc = QStringLiteral("scaletempo ! audioconvert ! audioresample ! "
                                        "capsfilter name=gains caps=audio/x-raw,format=F32LE,layout=interleaved,channels=2 ! "
                                        "audioconvert ! %1").arg(output);
    GError *err = nullptr;
    GstElement *bin = gst_parse_bin_from_description(desc.toUtf8().constData(), TRUE, &err);
    if (err) {
        g_error_free(err);
        if (bin)
            gst_object_unref(bin);
        return nullptr;
    }
    GstElement *caps = gst_bin_get_by_name(GST_BIN(bin), "gains");
    GstPad *src = gst_element_get_static_pad(caps, "src");
    gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_BUFFER,
                      reinterpret_cast<GstPadProbeCallback>(&FilterGraph::audioProbe), this, nullptr);
    gst_object_unref(src);
    gst_object_unref(caps);
    return bin;
}

void FilterGraph::SetActive(bool active)
{
    if (active == Active())
        return;
    if (active) {
        GstElement *pipeline = gst_element_factory_make("playbin", nullptr);
        if (!pipeline)
            throw MediaError(QStringLiteral("GStreamer の playbin を作成できません"));
        unsigned flags = kFlagVideo | kFlagDeinterlace;
        if (mAudioEnabled)
            flags |= kFlagAudio;
        g_object_set(pipeline, "flags", flags, nullptr);
        if (mVideoWindow) {
            if (GstElement *vs = mVideoWindow->createSink())
                g_object_set(pipeline, "video-sink", vs, nullptr);
        } else {
            g_object_set(pipeline, "video-sink", gst_element_factory_make("fakesink", nullptr), nullptr);
        }
        if (mAudioEnabled) {
            mAudioSink = makeAudioSink();
            if (mAudioSink) {
                gst_object_ref(mAudioSink);
                g_object_set(pipeline, "audio-sink", mAudioSink, nullptr);
            }
        }
        GstBus *bus = gst_element_get_bus(pipeline);
        gst_bus_set_sync_handler(bus, reinterpret_cast<GstBusSyncHandler>(&FilterGraph::busSyncHandler), this, nullptr);
        gst_object_unref(bus);
        mPipeline = pipeline;
        mRendered = false;
        mHasVideo = mHasAudio = false;
        mDurationNs = -1;
        mSeekInFlight = mSeekPending = mSeekRefine = false;
        mRate = 1.0;
        emit activated();
    } else {
        waitForSentSeeks();
        GstElement *pipeline = mPipeline;
        gst_element_set_state(pipeline, GST_STATE_NULL);
        GstBus *bus = gst_element_get_bus(pipeline);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        {
            std::lock_guard<std::mutex> lock(mBusMutex);
            ++mGeneration;
        }
        mPipeline = nullptr;
        gst_object_unref(pipeline);
        if (mAudioSink) {
            gst_object_unref(mAudioSink);
            mAudioSink = nullptr;
        }
        if (mPulseGuard) {
            gst_element_set_state(mPulseGuard, GST_STATE_NULL);
            gst_object_unref(mPulseGuard);
            mPulseGuard = nullptr;
        }
        if (mVideoWindow) {
            mVideoWindow->releaseSink();
            mVideoWindow->clearPicture();
        }
        mRendered = false;
        mHasVideo = mHasAudio = false;
        mSeekWatchdog->stop();
        mSeekInFlight = mSeekPending = mSeekRefine = false;
        emit released();
    }
}

void FilterGraph::ClearGraph()
{
    if (!mPipeline)
        return;
    waitForSentSeeks();
    gst_element_set_state(mPipeline, GST_STATE_NULL);
    g_object_set(mPipeline, "uri", nullptr, nullptr);
    mRendered = false;
    mHasVideo = mHasAudio = false;
    mDurationNs = -1;
    mSeekWatchdog->stop();
    mSeekInFlight = mSeekPending = mSeekRefine = false;
    if (mVideoWindow)
        mVideoWindow->clearPicture();
    emit stopped();
}

int FilterGraph::busSyncHandler(GstBus *, GstMessage *message, void *self)
{
    static_cast<FilterGraph *>(self)->handleBusMessage(message);
    // A dropped message is the handler's to free. Each one holds its sender,
    // so one left over keeps the whole graph alive after it was released.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

// Streaming threads: wake RenderFile's wait, hand seek completion to the UI thread.
void FilterGraph::handleBusMessage(GstMessage *message)
{
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ASYNC_DONE: {
        {
            std::lock_guard<std::mutex> lock(mBusMutex);
            mAsyncDone = true;
        }
        mBusCond.notify_all();
        const quint64 count = ++mAsyncDoneCount;
        QMetaObject::invokeMethod(this, [this, count] { onAsyncDone(count); }, Qt::QueuedConnection);
        break;
    }
    case GST_MESSAGE_ERROR: {
        GError *err = nullptr;
        gchar *debug = nullptr;
        gst_message_parse_error(message, &err, &debug);
        {
            std::lock_guard<std::mutex> lock(mBusMutex);
            if (mError.isEmpty()) {
                mError = QString::fromUtf8(err ? err->message : "error");
                mErrorUnlinked = debug && strstr(debug, "not-linked");
            }
        }
        if (err)
            g_error_free(err);
        g_free(debug);
        mBusCond.notify_all();
        break;
    }
    case GST_MESSAGE_DURATION_CHANGED:
        QMetaObject::invokeMethod(this, [this] {
            mDurationNs = -1;
            emit durationChanged();
        }, Qt::QueuedConnection);
        break;
    case GST_MESSAGE_STREAM_STATUS:
        // Posted by each new streaming thread from inside itself; the decoder's
        // worker threads start from there and inherit the priority.
        if (mBackground) {
            GstStreamStatusType type;
            GstElement *owner = nullptr;
            gst_message_parse_stream_status(message, &type, &owner);
            if (type == GST_STREAM_STATUS_TYPE_ENTER)
                setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
        }
        break;
    case GST_MESSAGE_STATE_CHANGED:
        if (mGraphEdit && GST_MESSAGE_SRC(message) == GST_OBJECT(mPipeline) && g_getenv("GST_DEBUG_DUMP_DOT_DIR")) {
            GstState oldState, newState;
            gst_message_parse_state_changed(message, &oldState, &newState, nullptr);
            const QByteArray name = QByteArray("vidarno-") + gst_element_state_get_name(oldState) + "-"
                                    + gst_element_state_get_name(newState);
            GST_DEBUG_BIN_TO_DOT_FILE_WITH_TS(GST_BIN(mPipeline), GST_DEBUG_GRAPH_SHOW_ALL, name.constData());
        }
        break;
    default:
        break;
    }
}

void FilterGraph::RenderFile(const QString &path)
{
    if (!mPipeline)
        throw MediaError(QStringLiteral("グラフがありません"));
    // Only regular files: a FIFO or a device would block the reader forever.
    const QFileInfo info(path);
    if (!info.exists())
        throw MediaError(QStringLiteral("ファイルが見つかりません: %1").arg(path));
    if (!info.isFile())
        throw MediaError(QStringLiteral("通常のファイルではありません: %1").arg(path));
    const QString uri = QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded);
    waitForSentSeeks();
    gst_element_set_state(mPipeline, GST_STATE_NULL);
    {
        std::lock_guard<std::mutex> lock(mBusMutex);
        mAsyncDone = false;
        mError.clear();
        mErrorUnlinked = false;
    }
    mDurationNs = -1;
    if (mVideoWindow)
        mVideoWindow->clearPicture();
    g_object_set(mPipeline, "uri", uri.toUtf8().constData(), nullptr);
    const GstStateChangeReturn ret = gst_element_set_state(mPipeline, GST_STATE_PAUSED);
    QString error;
    if (ret == GST_STATE_CHANGE_ASYNC) {
        std::unique_lock<std::mutex> lock(mBusMutex);
        const bool done = mBusCond.wait_for(lock, std::chrono::milliseconds(mRenderTimeoutMs),
                                            [this] { return mAsyncDone || !mError.isEmpty(); });
        error = mError;
        if (!done && error.isEmpty())
            error = QStringLiteral("ファイルの準備が時間内に終わりませんでした");
    } else if (ret == GST_STATE_CHANGE_FAILURE) {
        // The error message may follow the failed state change.
        std::unique_lock<std::mutex> lock(mBusMutex);
        mBusCond.wait_for(lock, std::chrono::milliseconds(500), [this] { return !mError.isEmpty(); });
        error = mError.isEmpty() ? QStringLiteral("ファイルを再生できません") : mError;
    }
    gint nVideo = 0, nAudio = 0;
    g_object_get(mPipeline, "n-video", &nVideo, "n-audio", &nAudio, nullptr);
    if (error.isEmpty()) {
        mHasVideo = nVideo > 0;
        mHasAudio = nAudio > 0 && mAudioEnabled;
        if (nVideo <= 0 && nAudio <= 0)
            error = QStringLiteral("再生できるストリームがありません");
    }
    // A graph without sound has nothing to render in a file of sound only:
    // the file is taken, nothing is shown, and every operation does nothing
    // (its sound, left unconnected, stops the graph with an error sooner or later).
    bool unlinked;
    {
        std::lock_guard<std::mutex> lock(mBusMutex);
        unlinked = mErrorUnlinked;
    }
    if (!mAudioEnabled && nVideo <= 0 && nAudio > 0 && (error.isEmpty() || unlinked)) {
        gst_element_set_state(mPipeline, GST_STATE_NULL);
        mHasVideo = mHasAudio = false;
        return;
    }
    if (!error.isEmpty()) {
        gst_element_set_state(mPipeline, GST_STATE_NULL);
        g_object_set(mPipeline, "uri", nullptr, nullptr);
        mHasVideo = mHasAudio = false;
        if (mVideoWindow)
            mVideoWindow->clearPicture();
        throw MediaError(error);
    }
    mRendered = true;
    mRate = 1.0;
    applyGains();
}

void FilterGraph::setGstState(int state)
{
    if (!mPipeline || !mRendered)
        return;
    if (gst_element_set_state(mPipeline, GstState(state)) == GST_STATE_CHANGE_FAILURE) {
        std::lock_guard<std::mutex> lock(mBusMutex);
        throw MediaError(mError.isEmpty() ? QStringLiteral("グラフの状態を変更できません") : mError);
    }
}

void FilterGraph::Play()
{
    setGstState(GST_STATE_PLAYING);
    if (mPipeline)
        emit played();
}

void FilterGraph::Pause()
{
    setGstState(GST_STATE_PAUSED);
    if (mPipeline)
        emit paused();
}

void FilterGraph::Stop()
{
    setGstState(GST_STATE_PAUSED);
    if (mPipeline)
        emit stopped();
}

TGraphState FilterGraph::State() const
{
    if (!mPipeline)
        return gsUninitialized;
    if (!mRendered)
        return gsStopped;
    // The state asked for, not the one passed through on the way: a seek while
    // playing drops the graph to paused (pending paused) until it has
    // prerolled again, and a pause pressed then must still pause.
    GST_OBJECT_LOCK(mPipeline);
    GstState s = GST_STATE_TARGET(mPipeline);
    GST_OBJECT_UNLOCK(mPipeline);
    if (s == GST_STATE_VOID_PENDING) {
        GstState current = GST_STATE_NULL, pending = GST_STATE_VOID_PENDING;
        gst_element_get_state(mPipeline, &current, &pending, 0);
        s = pending != GST_STATE_VOID_PENDING ? pending : current;
    }
    switch (s) {
    case GST_STATE_PLAYING:
        return gsPlaying;
    case GST_STATE_PAUSED:
        return gsPaused;
    default:
        return gsStopped;
    }
}

void FilterGraph::SetState(TGraphState state)
{
    if (state == gsPlaying)
        setGstState(GST_STATE_PLAYING);
    else if (state == gsPaused)
        setGstState(GST_STATE_PAUSED);
    else if (state == gsStopped)
        setGstState(GST_STATE_PAUSED);
}

int FilterGraph::Position() const
{
    if (!mPipeline || !mRendered)
        return 0;
    // While seeking, the target is where playback stands.
    if (mSeekPending)
        return nsToMs(mPendingNs);
    if (mSeekInFlight)
        return nsToMs(mSeekTargetNs);
    gint64 pos = 0;
    if (!gst_element_query_position(mPipeline, GST_FORMAT_TIME, &pos) || pos < 0)
        return 0;
    return nsToMs(pos);
}

int FilterGraph::Duration() const
{
    if (!mPipeline || !mRendered)
        return 0;
    if (mDurationNs < 0) {
        gint64 d = -1;
        if (gst_element_query_duration(mPipeline, GST_FORMAT_TIME, &d) && d >= 0)
            mDurationNs = d;
        else
            return 0;
    }
    return nsToMs(mDurationNs);
}

qint64 FilterGraph::stopPosition100ns() const
{
    // No stop position is ever set, so the stop is the end of the media.
    if (Duration() <= 0)
        return 0;
    return mDurationNs / 100;
}

void FilterGraph::seek100ns(qint64 target)
{
    if (!mPipeline || !mRendered)
        return;
    requestSeek(target * 100, false);
}

void FilterGraph::requestSeek(qint64 ns, bool keyframe)
{
    if (mSeekInFlight) {
        mSeekPending = true;
        mPendingNs = ns;
        mPendingKeyframe = keyframe;
        return;
    }
    issueSeek(ns, keyframe);
}

void FilterGraph::SeekKeyframe(int ms)
{
    if (!mPipeline || !mRendered)
        return;
    const qint64 ns = qint64(ms) * GST_MSECOND;
    // A picture on the move does not wait for an exact seek still decoding
    // its way from a keyframe: a new flushing seek abandons that work.
    if (mSeekInFlight && mSeekExact) {
        mSeekPending = false;
        mSeekRefine = false;
        issueSeek(ns, true);
        return;
    }
    requestSeek(ns, true);
}

void FilterGraph::SetPosition(int ms)
{
    if (!mPipeline || !mRendered)
        return;
    // Negative times start at the beginning; the graph decides.
    seek100ns(qint64(ms) * 10000);
}

void FilterGraph::issueSeek(qint64 ns, bool keyframe, bool keyframesOnly)
{
    if (ns < 0)
        ns = 0;
    mSeekTargetNs = ns;
    mSeekExact = !keyframe;
    mSeekSentAt = mAsyncDoneCount.load();
    int flags = GST_SEEK_FLAG_FLUSH
                | (keyframe ? GST_SEEK_FLAG_KEY_UNIT | GST_SEEK_FLAG_SNAP_NEAREST : GST_SEEK_FLAG_ACCURATE);
    // The sound's frames snap too and may pull the start just before a
    // keyframe; decoding keyframes only keeps the picture one frame away.
    if (keyframesOnly)
        flags |= GST_SEEK_FLAG_TRICKMODE | GST_SEEK_FLAG_TRICKMODE_KEY_UNITS;
    if (mBackground) {
        if (!mSeekSender)
            mSeekSender = std::make_unique<SeekSender>();
        const quint64 ticket = ++mSeekTicket;
        GstEvent *seek = gst_event_new_seek(mRate, GST_FORMAT_TIME, GstSeekFlags(flags), GST_SEEK_TYPE_SET, ns,
                                            GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
        // A refused seek ends at once instead of holding back the next one.
        mSeekSender->send(mPipeline, seek, [this, ticket](bool ok) {
            if (!ok)
                QMetaObject::invokeMethod(this, [this, ticket] {
                    if (ticket == mSeekTicket && mSeekInFlight) {
                        mSeekWatchdog->stop();
                        seekFinished();
                    }
                }, Qt::QueuedConnection);
        });
        mSeekInFlight = true;
        mSeekWatchdog->start();
        return;
    }
    const bool ok = gst_element_seek(mPipeline, mRate, GST_FORMAT_TIME, GstSeekFlags(flags),
                                     GST_SEEK_TYPE_SET, ns, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
    mSeekInFlight = ok;
    if (ok)
        mSeekWatchdog->start();
}

// Before the graph is changed under them, seeks still waiting are dropped
// and the one being sent has arrived.
void FilterGraph::waitForSentSeeks()
{
    if (mSeekSender)
        mSeekSender->drain();
    ++mSeekTicket;
}

void FilterGraph::onAsyncDone(quint64 count)
{
    if (!mSeekInFlight || count <= mSeekSentAt)
        return;
    mSeekWatchdog->stop();
    seekFinished();
}

// Seeks that pile up (the wheel turned fast, an arrow key held) go to the
// nearest keyframe, one picture each, while newer targets keep coming; once
// they stop, the last target is sought exactly.
void FilterGraph::seekFinished()
{
    mSeekInFlight = false;
    if (mSeekPending) {
        mSeekPending = false;
        mSeekRefine = !mPendingKeyframe;
        issueSeek(mPendingNs, true, mSeekRefine);
    } else if (mSeekRefine) {
        mSeekRefine = false;
        issueSeek(mSeekTargetNs, false);
    }
}

bool FilterGraph::SetRate(double rate)
{
    if (!mPipeline || !mRendered || rate <= 0)
        return false;
    if (rate == mRate)
        return true;
    gint64 pos = 0;
    if (mSeekPending)
        pos = mPendingNs;
    else if (mSeekInFlight)
        pos = mSeekTargetNs;
    else if (!gst_element_query_position(mPipeline, GST_FORMAT_TIME, &pos))
        pos = 0;
    mSeekSentAt = mAsyncDoneCount.load();
    waitForSentSeeks();
    const bool ok = gst_element_seek(mPipeline, rate, GST_FORMAT_TIME,
                                     GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                     GST_SEEK_TYPE_SET, pos, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
    if (ok) {
        mRate = rate;
        mSeekTargetNs = pos;
        mSeekRefine = false;
        mSeekExact = true;
        mSeekInFlight = true;
        mSeekWatchdog->start();
    }
    return ok;
}

bool FilterGraph::VideoSize(int &width, int &height) const
{
    if (!mPipeline || !mRendered || !mHasVideo)
        return false;
    GstPad *pad = nullptr;
    g_signal_emit_by_name(mPipeline, "get-video-pad", 0, &pad);
    if (!pad)
        return false;
    bool ok = false;
    if (GstCaps *caps = gst_pad_get_current_caps(pad)) {
        GstStructure *s = gst_caps_get_structure(caps, 0);
        ok = gst_structure_get_int(s, "width", &width) && gst_structure_get_int(s, "height", &height);
        gst_caps_unref(caps);
    }
    gst_object_unref(pad);
    return ok;
}
