// How quickly a seek shows its picture in the player window.
//
//   bench_seek_latency FILE [clicks] [seed]       (default 20 clicks)
//
// Opens FILE in the real player window and clicks the seek bar at random
// places, each at least 3 s away from where playback stands. A click's time
// runs from the mouse press to the first painted frame whose stream time is
// the clicked position (the frame that contains it, or the one after when the
// screen skipped it). Measured while playing, then while paused. Then the
// Right arrow key is held (30 presses at the usual 30 Hz repeat) and the time
// from the last press to the picture of the last target is measured: a burst
// must never queue up behind itself. Paused, the pictures shown per second
// while the key is held show how well the seeks keep up.
//
// Prints median and 95th percentile in milliseconds. Run it through
// bench/seek_latency.sh, which makes the 1080p clip and a session.

#include "Application.h"
#include "FilterGraph.h"
#include "Globals.h"
#include "ProgressBar.h"
#include "Unit1.h"
#include "VideoWindow.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtTest>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr qint64 kMs = 1000000;

// Processes events until pred() holds or timeoutMs passed.
bool waitUntil(const std::function<bool()> &pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Watches the video area for the first frame at a stream time.
class FrameWatch
{
public:
    FrameWatch(VideoWindow *w, qint64 targetNs, qint64 frameNs) : mWindow(w)
    {
        mTimer.start();
        mConn = QObject::connect(w, &VideoWindow::frameShown, w, [this, targetNs, frameNs] {
            if (mAt >= 0)
                return;
            const qint64 s = mWindow->shownFrameTime();
            if (s > targetNs - frameNs && s <= targetNs + 2 * frameNs)
                mAt = double(mTimer.nsecsElapsed()) / 1e6;
        });
    }
    ~FrameWatch() { QObject::disconnect(mConn); }
    void restart() { mTimer.restart(); }
    bool seen() const { return mAt >= 0; }
    double ms() const { return mAt; }
    double sinceStartMs() const { return double(mTimer.nsecsElapsed()) / 1e6; }

private:
    VideoWindow *mWindow;
    QElapsedTimer mTimer;
    QMetaObject::Connection mConn;
    double mAt = -1;
};

struct Stats
{
    double median = 0, p95 = 0, max = 0;
    int misses = 0;
};

Stats summarize(std::vector<double> v, int misses)
{
    Stats s;
    s.misses = misses;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) {
        const double idx = q * double(v.size() - 1);
        const size_t lo = size_t(std::floor(idx)), hi = size_t(std::ceil(idx));
        return v[lo] + (v[hi] - v[lo]) * (idx - double(lo));
    };
    s.median = at(0.5);
    s.p95 = at(0.95);
    s.max = v.back();
    return s;
}

void print(const char *what, const Stats &s, size_t n)
{
    std::printf("%-34s n=%zu  median %7.1f ms  p95 %7.1f ms  max %7.1f ms  missed %d\n", what, n, s.median, s.p95,
                s.max, s.misses);
    std::fflush(stdout);
}

double cpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec))
           / 1e3;
}

double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return f.readAll().split(' ').value(0).toDouble();
}

// Clicks at random places; returns the times of those whose frame came.
std::vector<double> clickRun(TFormVidarno &f, int clicks, QRandomGenerator &rng, int &misses, bool verbose)
{
    std::vector<double> times;
    TProgressBar *bar = f.ProgressBar1;
    const int W = bar->width();
    const int duration = f.FilterGraph1->Duration();
    const qint64 frameNs = 1000 * kMs / 30 + 1;
    for (int i = 0; i < clicks; ++i) {
        // A place away from the current one and from the end.
        const int now = f.FilterGraph1->Position();
        int x = 0, target = 0;
        for (int tries = 0; tries < 1000; ++tries) {
            x = int(rng.bounded(W - 2));
            target = int(std::nearbyint(double(duration) * double(x) / double(W)));
            if (std::abs(target - now) >= 3000 && target < duration - 2000)
                break;
        }
        FrameWatch watch(f.VideoWindow1, qint64(target) * kMs, frameNs);
        watch.restart();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(x + bar->BorderWidth(), bar->height() / 2));
        if (waitUntil([&] { return watch.seen(); }, 10000)) {
            times.push_back(watch.ms());
            if (verbose)
                std::printf("  click x=%4d target %6d ms: %7.1f ms\n", x, target, watch.ms());
        } else {
            ++misses;
            std::printf("  click x=%4d target %6d ms: no frame (shown %lld)\n", x, target,
                        (long long)(f.VideoWindow1->shownFrameTime() / kMs));
        }
        // Let playback settle before the next click.
        QTest::qWait(400);
    }
    return times;
}

// The Right arrow key held: 30 presses 33 ms apart (the usual key repeat).
// Returns, per round, the time from the last press to the picture of the last
// target; pictures_ (when given) receives per round the pictures shown per
// second while the key was held.
std::vector<double> burstRun(TFormVidarno &f, int rounds, int &misses, std::vector<double> *pictures_)
{
    std::vector<double> times;
    const qint64 frameNs = 1000 * kMs / 30 + 1;
    for (int round = 0; round < rounds; ++round) {
        f.FilterGraph1->SetPosition(1000 + (round % 5) * 2300);
        QTest::qWait(800);
        const int presses = 30;
        QElapsedTimer pace;
        pace.start();
        int pictures = 0;
        const auto conn = QObject::connect(f.VideoWindow1, &VideoWindow::frameShown, f.VideoWindow1,
                                           [&] { ++pictures; });
        for (int i = 0; i < presses - 1; ++i) {
            QTest::keyPress(&f, Qt::Key_Right);
            QTest::keyRelease(&f, Qt::Key_Right);
            waitUntil([&] { return pace.elapsed() >= (i + 1) * 33; }, 1000);
        }
        QObject::disconnect(conn);
        if (pictures_)
            pictures_->push_back(pictures * 1000.0 / double(pace.elapsed()));
        // Position reads the newest target while seeks are under way.
        const int target = f.FilterGraph1->Position() + 1000;
        FrameWatch watch(f.VideoWindow1, qint64(target) * kMs, frameNs);
        watch.restart();
        QTest::keyPress(&f, Qt::Key_Right);
        QTest::keyRelease(&f, Qt::Key_Right);
        if (waitUntil([&] { return watch.seen(); }, 10000)) {
            times.push_back(watch.ms());
            if (qEnvironmentVariableIsSet("SEEK_BENCH_VERBOSE"))
                std::printf("  burst to %d ms: %.1f ms, %d pictures while held\n", target, watch.ms(), pictures);
        } else {
            ++misses;
            std::printf("  burst to %d ms: no frame (shown %lld)\n", target,
                        (long long)(f.VideoWindow1->shownFrameTime() / kMs));
        }
    }
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2 || !QFileInfo(args.at(1)).isFile()) {
        std::fprintf(stderr, "usage: bench_seek_latency FILE [clicks] [seed]\n");
        return 2;
    }
    const QString file = QFileInfo(args.at(1)).absoluteFilePath();
    const int clicks = args.size() > 2 ? args.at(2).toInt() : 20;
    const quint32 seed = args.size() > 3 ? args.at(3).toUInt() : 4;
    const bool verbose = qEnvironmentVariableIsSet("SEEK_BENCH_VERBOSE");
    QRandomGenerator rng(seed);

    TFormVidarno form(QStringList{file});
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fprintf(stderr, "the player window did not show\n");
        return 1;
    }
    if (!waitUntil([&] { return form.VideoWindow1->framesShown() > 10; }, 20000)) {
        std::fprintf(stderr, "no picture from %s\n", qPrintable(file));
        return 1;
    }
    int vw = 0, vh = 0;
    form.FilterGraph1->VideoSize(vw, vh);
    std::printf("file %s: %dx%d, %d ms; seek bar %d px; video area %dx%d; load average %.2f\n", qPrintable(file), vw,
                vh, form.FilterGraph1->Duration(), form.ProgressBar1->width(), form.VideoWindow1->width(),
                form.VideoWindow1->height(), loadAverage());

    int missPlay = 0, missPause = 0;
    const std::vector<double> playing = clickRun(form, clicks, rng, missPlay, verbose);
    print("click seek while playing", summarize(playing, missPlay), playing.size());

    form.acPause->trigger();
    QTest::qWait(500);
    // Paused, the process does little else: its CPU time is the seeks' cost.
    const double cpu0 = cpuMs();
    const std::vector<double> paused = clickRun(form, clicks, rng, missPause, verbose);
    const double cpuPerClick = (cpuMs() - cpu0) / clicks;
    print("click seek while paused", summarize(paused, missPause), paused.size());
    std::printf("%-34s %7.1f ms per click\n", "process CPU while paused", cpuPerClick);
    form.acPlay->trigger();
    QTest::qWait(500);

    int missBurst = 0, missBurstPaused = 0;
    std::vector<double> rates;
    const std::vector<double> bursts = burstRun(form, 10, missBurst, nullptr);
    print("held arrow key while playing", summarize(bursts, missBurst), bursts.size());
    form.acPause->trigger();
    QTest::qWait(500);
    const std::vector<double> burstsPaused = burstRun(form, 10, missBurstPaused, &rates);
    print("held arrow key while paused", summarize(burstsPaused, missBurstPaused), burstsPaused.size());
    const Stats r = summarize(rates, 0);
    std::printf("%-34s median %5.1f per second, lowest %5.1f\n", "  pictures while the key is held", r.median,
                *std::min_element(rates.begin(), rates.end()));
    missBurst += missBurstPaused;
    std::printf("load average at the end %.2f\n", loadAverage());

    form.close();
    return (missPlay + missPause + missBurst) == 0 ? 0 : 1;
}
