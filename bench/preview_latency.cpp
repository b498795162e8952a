// How fast the hover preview answers: from a pointer move over the seek bar
// to the preview window showing a picture of the hovered position (the
// nearest keyframe), and to the exact frame once the pointer rests; and what
// the player's own playback loses meanwhile.
//
//   bench_preview_latency [file] [moves]
//
// Without a file, a 1080p30 H.264/AAC clip with a 2-second keyframe interval
// (openh264enc gop-size=60) is made once in $TMPDIR/vidarno-bench/. The
// pointer is really moved (QCursor::setPos), so the X server delivers the
// motion to the seek bar like a user's mouse. Needs an X display and a sound
// server (the player plays with sound, as a user would hear it).
//
// Phases: 10 s of plain playback (the player's own losses, without preview),
// then `moves` (default 50) single moves, each followed by a rest until the
// exact frame is shown, then a sweep: 40 moves 15 ms apart (each waiting for
// its keyframe picture, every fifth followed by a short rest, so exact seeks
// start and are overtaken) with the keyframe latency of each. A picture
// counts as the keyframe one when it is the keyframe just before or after
// the target (MP4 snaps to the one before). The player's dropped frames are
// the gaps in the stream times of the frames it paints.

#include "Application.h"
#include "FilterGraph.h"
#include "Globals.h"
#include "ProgressBar.h"
#include "Unit1.h"
#include "Unit2.h"
#include "VideoWindow.h"

#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kFps = 30;
constexpr int kKeyframeMs = 2000;

QString makeClip()
{
    const QString dir = QDir::tempPath() + QStringLiteral("/vidarno-bench");
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/preview1080.mp4");
    if (QFileInfo(path).size() > 0)
        return path;
    std::printf("making %s (90 s, 1080p30 H.264, keyframe every 2 s) ...\n", qPrintable(path));
    std::fflush(stdout);
    const QString pipeline = QStringLiteral(
        "videotestsrc num-buffers=2700 pattern=smpte horizontal-speed=4 "
        "! video/x-raw,width=1920,height=1080,framerate=30/1 "
        "! timeoverlay halignment=center valignment=center font-desc=\"Sans 60\" ! videoconvert "
        "! openh264enc gop-size=60 rate-control=bitrate bitrate=8000000 ! h264parse ! queue ! mux. "
        "audiotestsrc wave=sine freq=440 volume=0.3 samplesperbuffer=1024 num-buffers=4220 "
        "! audio/x-raw,rate=48000,channels=2 ! audioconvert ! avenc_aac ! aacparse ! queue ! mux. "
        "mp4mux name=mux ! filesink location=%1.part").arg(path);
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.startCommand(QStringLiteral("gst-launch-1.0 -q -e ") + pipeline);
    if (!p.waitForFinished(30 * 60 * 1000) || p.exitCode() != 0)
        return QString();
    QFile::rename(path + QStringLiteral(".part"), path);
    return path;
}

// Waits in the event loop without spinning: a busy wait would take a core
// from the very threads being measured. Times are taken in the signal
// handlers, so the 5 ms wake-up does not limit their precision.
bool waitFor(const std::function<bool()> &pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    QTimer tick;
    tick.start(5);
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    waitFor([&] { return t.elapsed() >= ms; }, ms + 1000);
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const double idx = p * double(v.size() - 1);
    const size_t lo = size_t(std::floor(idx)), hi = size_t(std::ceil(idx));
    return v[lo] + (v[hi] - v[lo]) * (idx - double(lo));
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The frame a stream time falls in. An exact seek shows its frame stamped
// with the target time itself, so this rounds down (with a hair of slack for
// frame starts like 1/30 s that nanoseconds cannot hold).
qint64 frameIndex(qint64 streamNs)
{
    return (streamNs * kFps + 1000000) / 1000000000;
}

// The player's frames over a stretch of time: every frame it paints carries
// its stream time, so a gap between two painted frames is frames dropped.
struct PlayerWatch
{
    VideoWindow *window = nullptr;
    qint64 last = -1;
    int shown = 0;
    int dropped = 0;
    QMetaObject::Connection c;
    void start()
    {
        last = -1;
        shown = dropped = 0;
        c = QObject::connect(window, &VideoWindow::frameShown, [this] {
            const qint64 f = frameIndex(window->shownFrameTime());
            if (last >= 0 && f > last + 1)
                dropped += int(f - last - 1);
            last = f;
            ++shown;
        });
    }
    void stop() { QObject::disconnect(c); }
};

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Settings of its own: another program holding the shared settings file
    // must not stall the run.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    TApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString file = args.size() > 1 ? args.at(1) : makeClip();
    const int moves = args.size() > 2 ? args.at(2).toInt() : 50;
    if (file.isEmpty()) {
        std::fprintf(stderr, "no clip\n");
        return 1;
    }

    TFormVidarno player({});
    TForm2 preview;
    Form2 = &preview;
    player.move(200, 300);
    player.show();
    pump(500);
    player.dropFile(file);
    FilterGraph *graph = player.FilterGraph1;
    FilterGraph *pgraph = preview.FilterGraph1;
    if (!waitFor([&] { return graph->State() == gsPlaying && player.VideoWindow1->framesShown() > 5; }, 10000)) {
        std::fprintf(stderr, "the player does not play %s\n", qPrintable(file));
        return 1;
    }
    const int duration = pgraph->Duration();
    TProgressBar *bar = player.ProgressBar1;
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    const QByteArray load = loadavg.open(QIODevice::ReadOnly) ? loadavg.readAll().left(14) : QByteArray();
    std::printf("file %s, %d ms; seek bar %d px; player video area %dx%d; load average %s\n", qPrintable(file),
                duration, bar->width(), player.VideoWindow1->width(), player.VideoWindow1->height(),
                load.constData());

    // Park the pointer away from the bar.
    QCursor::setPos(player.mapToGlobal(QPoint(player.width() / 2, 10)));
    pump(300);

    // 1. The player alone.
    PlayerWatch watch;
    watch.window = player.VideoWindow1;
    watch.start();
    pump(10000);
    watch.stop();
    const PlayerWatch base = watch;

    // 2. Single moves, each followed by a rest.
    const int border = bar->BorderWidth();
    const int y = bar->height() / 2;
    auto globalAt = [&](int clientX) { return bar->mapToGlobal(QPoint(clientX + border, y)); };
    auto targetOf = [&](int clientX) {
        return int(std::nearbyint(double(duration) * (double(clientX) / double(bar->width()))));
    };
    QCursor::setPos(globalAt(bar->width() / 2));
    if (!waitFor([&] { return preview.isVisible(); }, 3000)) {
        std::fprintf(stderr, "the preview did not show on entering the seek bar\n");
        return 1;
    }
    pump(500);

    qint64 moveNs = 0;
    qint64 lastFrame = -1;
    QElapsedTimer clock;
    clock.start();
    std::vector<double> keyLat, exactLat;
    int misses = 0;
    QRandomGenerator rng(20240611);
    const double cpu0 = cpuSeconds();
    watch.start();
    int lastX = -1;
    for (int i = 0; i < moves; ++i) {
        int x;
        do {
            x = int(rng.bounded(2, bar->width() - 2 * border - 2));
        } while (lastX >= 0 && std::abs(x - lastX) < 10);
        lastX = x;
        const int target = targetOf(x);
        const qint64 keyBefore = qint64(target / kKeyframeMs) * kKeyframeMs;
        const qint64 keyAfter = qMin<qint64>(keyBefore + kKeyframeMs, (duration - 1) / kKeyframeMs * kKeyframeMs);
        const qint64 exactFrame = qint64(target) * kFps / 1000;
        double tKey = -1, tExact = -1;
        const QMetaObject::Connection c = QObject::connect(preview.VideoWindow2, &VideoWindow::frameShown, [&] {
            const qint64 f = frameIndex(preview.VideoWindow2->shownFrameTime());
            lastFrame = f;
            const double t = double(clock.nsecsElapsed() - moveNs) / 1e6;
            if (tKey < 0 && (f == keyBefore * kFps / 1000 || f == keyAfter * kFps / 1000 || f == exactFrame))
                tKey = t;
            if (tExact < 0 && f == exactFrame) {
                tExact = t;
                if (tKey < 0)
                    tKey = t;
            }
        });
        moveNs = clock.nsecsElapsed();
        QCursor::setPos(globalAt(x));
        const bool ok = waitFor([&] { return tExact >= 0; }, 5000);
        QObject::disconnect(c);
        if (!ok) {
            ++misses;
            std::fprintf(stderr, "move %d: x %d target %d ms: last frame %lld, wanted %lld (preview state %d, at %d ms, %llu frames)\n",
                         i, x, target, lastFrame, exactFrame, int(pgraph->State()), pgraph->Position(),
                         (unsigned long long)preview.VideoWindow2->framesShown());
        } else {
            keyLat.push_back(tKey);
            exactLat.push_back(tExact);
        }
        pump(150);
    }
    watch.stop();
    const PlayerWatch hover = watch;
    const double cpuHover = cpuSeconds() - cpu0;
    const double hoverSeconds = double(clock.elapsed()) / 1000.0;

    // 3. A sweep: the pointer never rests long; each move's keyframe picture.
    std::vector<double> sweepLat;
    watch.start();
    for (int i = 0; i < 40; ++i) {
        const int x = 5 + (i * 37) % (bar->width() - 12);
        const int target = targetOf(x);
        const qint64 keyBefore = qint64(target / kKeyframeMs) * kKeyframeMs;
        const qint64 keyAfter = qMin<qint64>(keyBefore + kKeyframeMs, (duration - 1) / kKeyframeMs * kKeyframeMs);
        const qint64 exactFrame = qint64(target) * kFps / 1000;
        double tKey = -1;
        const qint64 start = clock.nsecsElapsed();
        const QMetaObject::Connection c = QObject::connect(preview.VideoWindow2, &VideoWindow::frameShown, [&] {
            const qint64 f = frameIndex(preview.VideoWindow2->shownFrameTime());
            if (tKey < 0 && (f == keyBefore * kFps / 1000 || f == keyAfter * kFps / 1000 || f == exactFrame))
                tKey = double(clock.nsecsElapsed() - start) / 1e6;
        });
        QCursor::setPos(globalAt(x));
        // The next move comes 15 ms later, or when this one has been answered
        // and the pointer has rested a moment (every few moves).
        pump(15);
        if (i % 5 == 4)
            waitFor([&] { return tKey >= 0; }, 3000), pump(80);
        else
            waitFor([&] { return tKey >= 0; }, 3000);
        QObject::disconnect(c);
        if (tKey >= 0)
            sweepLat.push_back(tKey);
    }
    watch.stop();
    const PlayerWatch sweep = watch;

    QCursor::setPos(player.mapToGlobal(QPoint(player.width() / 2, 10)));
    pump(300);
    const bool hiddenAfter = !preview.isVisible();

    std::printf("player alone, 10 s: %d frames shown, %d dropped\n", base.shown, base.dropped);
    std::printf("single moves: %zu answered, %d missed\n", exactLat.size(), misses);
    std::printf("  keyframe picture: median %.1f ms, p95 %.1f ms, max %.1f ms\n", percentile(keyLat, 0.5),
                percentile(keyLat, 0.95), percentile(keyLat, 1.0));
    std::printf("  exact frame:      median %.1f ms, p95 %.1f ms, max %.1f ms\n", percentile(exactLat, 0.5),
                percentile(exactLat, 0.95), percentile(exactLat, 1.0));
    std::printf("  player meanwhile (%.1f s): %d frames shown, %d dropped; process CPU %.2f s\n",
                hoverSeconds, hover.shown, hover.dropped, cpuHover);
    std::printf("sweep (40 moves, 15 ms apart): keyframe picture median %.1f ms, p95 %.1f ms (%zu answered)\n",
                percentile(sweepLat, 0.5), percentile(sweepLat, 0.95), sweepLat.size());
    std::printf("  player meanwhile: %d frames shown, %d dropped\n", sweep.shown, sweep.dropped);
    std::printf("preview hidden after leaving: %s\n", hiddenAfter ? "yes" : "NO");
    Form2 = nullptr;
    return misses == 0 && hiddenAfter ? 0 : 2;
}
