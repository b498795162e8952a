// Does a frame capture make the playing picture stutter?
//
//   bench_capture_smoothness FILE [rounds]      (default 5 rounds per kind)
//
// Opens FILE in the real player window and lets it play. For each capture
// kind (clipboard, PNG, JPEG, BMP, wallpaper) it starts the capture through
// the window's own menu item, answers the save dialog or closes the message
// box after 300 ms, and records when the video area presented its frames.
// Printed per kind, next to the same measure without a capture: frames shown
// per second over the 1.5 s after the command, the longest gap between two
// shown frames, and the longest time the UI thread was away from its event
// loop (a 2 ms timer's worst lateness). The same work done on the UI thread
// is measured last for comparison. Run it through
// bench/capture_smoothness.sh, which makes the clip and a session.

#include "Application.h"
#include "FilterGraph.h"
#include "Fixtures.h"
#include "Globals.h"
#include "ImageWriters.h"
#include "Unit1.h"
#include "VideoWindow.h"
#include "Wallpaper.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Sample
{
    double fps = 0;
    double maxGapMs = 0;
    double maxStallMs = 0;
};

// Frame times and event-loop lateness while `action` runs and for spanMs after it started.
Sample measure(TFormVidarno &form, const std::function<void()> &action, int spanMs)
{
    QElapsedTimer clock;
    std::vector<double> frames;
    double stall = 0, lastTick = -1;
    QMetaObject::Connection c = QObject::connect(form.VideoWindow1, &VideoWindow::frameShown, [&] {
        frames.push_back(double(clock.nsecsElapsed()) / 1e6);
    });
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(2);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double now = double(clock.nsecsElapsed()) / 1e6;
        if (lastTick >= 0)
            stall = std::max(stall, now - lastTick);
        lastTick = now;
    });
    clock.start();
    tick.start();
    action();
    while (clock.elapsed() < spanMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    tick.stop();
    QObject::disconnect(c);

    Sample s;
    s.fps = frames.size() * 1000.0 / spanMs;
    double prev = 0;
    for (double f : frames) {
        s.maxGapMs = std::max(s.maxGapMs, f - prev);
        prev = f;
    }
    s.maxGapMs = std::max(s.maxGapMs, double(spanMs) - prev);
    s.maxStallMs = stall;
    return s;
}

void print(const char *name, const std::vector<Sample> &samples)
{
    double fps = 0, gap = 0, stall = 0, worstGap = 0, worstStall = 0;
    for (const Sample &s : samples) {
        fps += s.fps;
        gap += s.maxGapMs;
        stall += s.maxStallMs;
        worstGap = std::max(worstGap, s.maxGapMs);
        worstStall = std::max(worstStall, s.maxStallMs);
    }
    const double n = double(samples.size());
    std::printf("%-10s fps %5.1f   longest frame gap mean %6.1f ms worst %6.1f ms   UI stall mean %6.1f ms worst %6.1f ms\n",
                name, fps / n, gap / n, worstGap, stall / n, worstStall);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [rounds]\n", argv[0]);
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    qputenv("XDG_CURRENT_DESKTOP", ""); // the root window only, no desktop settings touched

    QTemporaryDir out;
    TFormVidarno form{QStringList()};
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    form.myFileOpen(file);
    if (form.FilterGraph1->State() != gsPlaying) {
        std::fprintf(stderr, "cannot play %s\n", argv[1]);
        return 1;
    }
    fixtures::waitFor([&] { return form.VideoWindow1->framesShown() > 30; }, 10000);
    std::printf("video area %dx%d\n", form.VideoWindow1->width(), form.VideoWindow1->height());

    const int span = 1500;
    auto restartIfNearEnd = [&] {
        if (form.FilterGraph1->Duration() - form.FilterGraph1->Position() < 4000) {
            form.FilterGraph1->SetPosition(0);
            fixtures::waitFor([&] { return form.FilterGraph1->Position() < 1000; }, 3000);
            QTest::qWait(500);
        }
    };
    // Closes the next message box after 300 ms.
    auto closeBoxLater = [] {
        QTimer::singleShot(300, [] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                box->done(QMessageBox::Ok);
        });
    };
    auto answerLater = [](const QString &path) {
        QTimer::singleShot(300, [path] {
            auto *dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dlg)
                return;
            dlg->selectFile(path);
            QMetaObject::invokeMethod(dlg, "accept", Qt::DirectConnection);
        });
    };

    std::vector<Sample> idle;
    for (int r = 0; r < rounds; ++r) {
        restartIfNearEnd();
        idle.push_back(measure(form, [] {}, span));
    }
    print("no capture", idle);

    const struct { const char *name; QAction *item; const char *ext; } kinds[] = {
        {"clipboard", form.pmCopy, nullptr},
        {"png", form.pmPNG, "png"},
        {"jpeg", form.pmJPEG, "jpg"},
        {"bmp", form.pmBMP, "bmp"},
        {"wallpaper", form.pmKabe, nullptr},
    };
    for (const auto &k : kinds) {
        std::vector<Sample> samples;
        for (int r = 0; r < rounds; ++r) {
            restartIfNearEnd();
            const QString path = k.ext ? out.filePath(QStringLiteral("frame%1.%2").arg(r).arg(QLatin1String(k.ext))) : QString();
            samples.push_back(measure(form, [&] {
                if (k.ext)
                    answerLater(path);
                else if (k.item == form.pmCopy)
                    closeBoxLater();
                k.item->trigger();
            }, span));
            // Messages of failures would show up here.
            if (QApplication::activeModalWidget())
                std::fprintf(stderr, "a modal window stayed open after %s\n", k.name);
        }
        print(k.name, samples);
    }

    // The peer: the same work done on the UI thread, as a capture that writes
    // before it returns would do it.
    const struct { const char *name; std::function<void(const QImage &, const QString &)> work; const char *ext; } peers[] = {
        {"png on UI", [](const QImage &img, const QString &path) { writePng(img, path); }, "png"},
        {"wall on UI", [](const QImage &img, const QString &path) { writeBmp(img, path); setDesktopWallpaper(path); }, "bmp"},
    };
    for (const auto &p : peers) {
        std::vector<Sample> samples;
        for (int r = 0; r < rounds; ++r) {
            restartIfNearEnd();
            const QString path = out.filePath(QStringLiteral("peer%1.%2").arg(r).arg(QLatin1String(p.ext)));
            samples.push_back(measure(form, [&] {
                QTest::qWait(300);
                p.work(form.VideoWindow1->grabPixels(), path);
            }, span));
        }
        print(p.name, samples);
    }
    return 0;
}
