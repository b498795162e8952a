#include "PeakMeter.h"

#include <QCoreApplication>

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// The server sends one frame of per-channel peaks per interval: 25 a second
// keeps the bars lively for a 100 ms reader while the client wakes rarely.
constexpr uint32_t kPeakRate = 25;

float clampPeak(float v)
{
    if (!(v > 0.0f)) // also NaN
        return 0.0f;
    return std::min(v, 1.0f);
}

} // namespace

// Everything that belongs to the client library. Its callbacks run on the
// library's main-loop thread and touch only this struct; results for the
// meter leave through queued calls to the owner.
struct PeakMeter::Connection
{
    explicit Connection(PeakMeter *owner) : owner(owner) {}
    ~Connection();

    bool open(int timeoutMs);
    bool waitFor(pa_operation *op);
    template <typename Done>
    bool waitUntil(Done done);
    void post(std::vector<float> peaks);
    void postSilence();

    static void onContextState(pa_context *c, void *self);
    static void onStreamState(pa_stream *s, void *self);
    static void onServerInfo(pa_context *c, const pa_server_info *info, void *self);
    static void onSinkInfo(pa_context *c, const pa_sink_info *info, int eol, void *self);
    static void onDeadline(pa_mainloop_api *api, pa_time_event *e, const struct timeval *tv, void *self);
    static void onRead(pa_stream *s, size_t nbytes, void *self);
    static void onSuspended(pa_stream *s, void *self);

    PeakMeter *const owner;
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;
    pa_time_event *deadline = nullptr;
    int channels = 0;
    bool metering = false;

    // Set-up answers, touched with the loop's lock held.
    bool timedOut = false;
    std::string defaultSink;
    std::string monitorSource;
    pa_channel_map channelMap{};
};

PeakMeter::Connection::~Connection()
{
    // With the loop's thread gone no callback can run any more, so the rest
    // needs no lock.
    if (loop)
        pa_threaded_mainloop_stop(loop);
    if (stream) {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_suspended_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
    if (context) {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    if (loop)
        pa_threaded_mainloop_free(loop);
}

template <typename Done>
bool PeakMeter::Connection::waitUntil(Done done)
{
    while (!done()) {
        if (timedOut)
            return false;
        pa_threaded_mainloop_wait(loop);
    }
    return true;
}

bool PeakMeter::Connection::waitFor(pa_operation *op)
{
    if (!op)
        return false;
    const bool finished = waitUntil([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
    if (!finished)
        pa_operation_cancel(op);
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done;
}

// Runs with the loop's lock held. Every wait ends at the one deadline, so a
// server that accepts the connection but never answers cannot hold start-up.
bool PeakMeter::Connection::open(int timeoutMs)
{
    deadline = pa_context_rttime_new(context, pa_rtclock_now() + pa_usec_t(std::max(timeoutMs, 0)) * PA_USEC_PER_MSEC,
                                     &Connection::onDeadline, this);
    if (!deadline)
        return false;

    // No autospawn: a player's meter has no business starting a sound server.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    if (!waitUntil([this] {
            const pa_context_state_t st = pa_context_get_state(context);
            return st == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(st);
        }) || pa_context_get_state(context) != PA_CONTEXT_READY)
        return false;

    if (!waitFor(pa_context_get_server_info(context, &Connection::onServerInfo, this)) || defaultSink.empty())
        return false;
    if (!waitFor(pa_context_get_sink_info_by_name(context, defaultSink.c_str(), &Connection::onSinkInfo, this))
        || monitorSource.empty() || !pa_channel_map_valid(&channelMap))
        return false;

    // All the monitor's channels, as the device orders them; the server
    // reduces each interval to its peak per channel.
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = kPeakRate;
    spec.channels = channelMap.channels;
    if (!pa_sample_spec_valid(&spec))
        return false;

    pa_proplist *props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_NAME, "Peak meter");
    stream = pa_stream_new_with_proplist(context, "Peak meter", &spec, &channelMap, props);
    pa_proplist_free(props);
    if (!stream)
        return false;
    pa_stream_set_state_callback(stream, &Connection::onStreamState, this);
    pa_stream_set_read_callback(stream, &Connection::onRead, this);
    pa_stream_set_suspended_callback(stream, &Connection::onSuspended, this);

    // One frame per fragment: each peak is delivered as soon as it is measured.
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);
    attr.fragsize = uint32_t(pa_frame_size(&spec));
    // Stay on the device chosen now, and let an idle device sleep.
    const auto flags = pa_stream_flags_t(PA_STREAM_PEAK_DETECT | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE
                                         | PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND);
    if (pa_stream_connect_record(stream, monitorSource.c_str(), &attr, flags) < 0)
        return false;
    if (!waitUntil([this] {
            const pa_stream_state_t st = pa_stream_get_state(stream);
            return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
        }) || pa_stream_get_state(stream) != PA_STREAM_READY)
        return false;

    pa_threaded_mainloop_get_api(loop)->time_free(deadline);
    deadline = nullptr;
    channels = channelMap.channels;
    metering = true;
    return true;
}

void PeakMeter::Connection::post(std::vector<float> peaks)
{
    PeakMeter *const meter = owner;
    QMetaObject::invokeMethod(
        meter, [meter, peaks = std::move(peaks)] { meter->storePeaks(peaks); }, Qt::QueuedConnection);
}

void PeakMeter::Connection::postSilence()
{
    PeakMeter *const meter = owner;
    QMetaObject::invokeMethod(meter, [meter] { meter->clearPeaks(); }, Qt::QueuedConnection);
}

void PeakMeter::Connection::onContextState(pa_context *, void *self)
{
    pa_threaded_mainloop_signal(static_cast<Connection *>(self)->loop, 0);
}

void PeakMeter::Connection::onStreamState(pa_stream *s, void *self)
{
    auto *c = static_cast<Connection *>(self);
    // A lost server or device leaves no level to show.
    if (c->metering && !PA_STREAM_IS_GOOD(pa_stream_get_state(s))) {
        c->metering = false;
        c->postSilence();
    }
    pa_threaded_mainloop_signal(c->loop, 0);
}

void PeakMeter::Connection::onServerInfo(pa_context *, const pa_server_info *info, void *self)
{
    auto *c = static_cast<Connection *>(self);
    if (info && info->default_sink_name)
        c->defaultSink = info->default_sink_name;
    pa_threaded_mainloop_signal(c->loop, 0);
}

void PeakMeter::Connection::onSinkInfo(pa_context *, const pa_sink_info *info, int eol, void *self)
{
    auto *c = static_cast<Connection *>(self);
    if (info && eol == 0) {
        if (info->monitor_source_name)
            c->monitorSource = info->monitor_source_name;
        c->channelMap = info->channel_map;
    }
    if (eol != 0)
        pa_threaded_mainloop_signal(c->loop, 0);
}

void PeakMeter::Connection::onDeadline(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *self)
{
    auto *c = static_cast<Connection *>(self);
    c->timedOut = true;
    pa_threaded_mainloop_signal(c->loop, 0);
}

void PeakMeter::Connection::onRead(pa_stream *s, size_t, void *self)
{
    auto *c = static_cast<Connection *>(self);
    const size_t frame = sizeof(float) * size_t(c->channels);
    std::vector<float> peaks;
    const void *data = nullptr;
    size_t bytes = 0;
    while (pa_stream_readable_size(s) > 0) {
        if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0)
            break;
        // A hole (no data) carries no level.
        if (data && frame > 0) {
            const auto *samples = static_cast<const float *>(data);
            const size_t frames = bytes / frame;
            if (frames > 0 && peaks.empty())
                peaks.assign(size_t(c->channels), 0.0f);
            for (size_t f = 0; f < frames; ++f)
                for (int ch = 0; ch < c->channels; ++ch)
                    peaks[size_t(ch)] = std::max(peaks[size_t(ch)], clampPeak(std::fabs(samples[f * size_t(c->channels) + size_t(ch)])));
        }
        pa_stream_drop(s);
    }
    if (!peaks.empty())
        c->post(std::move(peaks));
}

void PeakMeter::Connection::onSuspended(pa_stream *s, void *self)
{
    // A sleeping device plays nothing, and its monitor stops sending.
    auto *c = static_cast<Connection *>(self);
    if (c->metering && pa_stream_is_suspended(s) == 1)
        c->postSilence();
}

PeakMeter::PeakMeter() = default;

PeakMeter::~PeakMeter()
{
    // Stop the library's thread while this object can still take its calls.
    m_connection.reset();
}

std::unique_ptr<PeakMeter> PeakMeter::create(int connectTimeoutMs)
{
    std::unique_ptr<PeakMeter> meter(new PeakMeter);
    auto conn = std::make_unique<Connection>(meter.get());

    conn->loop = pa_threaded_mainloop_new();
    if (!conn->loop)
        return nullptr;

    QByteArray appName = QCoreApplication::applicationName().toUtf8();
    if (appName.isEmpty())
        appName = "Vidarno";
    pa_proplist *props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, appName.constData());
    conn->context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(conn->loop), appName.constData(), props);
    pa_proplist_free(props);
    if (!conn->context)
        return nullptr;
    pa_context_set_state_callback(conn->context, &Connection::onContextState, conn.get());

    if (pa_threaded_mainloop_start(conn->loop) < 0)
        return nullptr;
    pa_threaded_mainloop_lock(conn->loop);
    const bool ok = conn->open(connectTimeoutMs);
    pa_threaded_mainloop_unlock(conn->loop);
    if (!ok)
        return nullptr;

    meter->m_peaks.assign(size_t(conn->channels), 0.0f);
    meter->m_connection = std::move(conn);
    return meter;
}

int PeakMeter::GetMeteringChannelCount() const
{
    return int(m_peaks.size());
}

void PeakMeter::GetChannelsPeakValues(int count, float *peaks) const
{
    if (!peaks)
        return;
    for (int i = 0; i < count; ++i)
        peaks[i] = size_t(i) < m_peaks.size() ? m_peaks[size_t(i)] : 0.0f;
    m_peaksRead = true;
}

void PeakMeter::storePeaks(const std::vector<float> &peaks)
{
    const size_t n = std::min(peaks.size(), m_peaks.size());
    for (size_t i = 0; i < n; ++i)
        m_peaks[i] = m_peaksRead ? peaks[i] : std::max(m_peaks[i], peaks[i]);
    m_peaksRead = false;
}

void PeakMeter::clearPeaks()
{
    std::fill(m_peaks.begin(), m_peaks.end(), 0.0f);
    m_peaksRead = true;
}
