// Long use of the real player window, in this process:
//
//   bench_long_run [opens] [player]
//
// 1. `opens` (default 200) opens in a row, alternating an MP4 (H.264/AAC), a
//    WebM (VP9/Opus), an Ogg (Theora/Vorbis) and an MP3, each by a drop (so
//    the preview window loads the file too), each followed by half a second
//    of hovering over the seek bar with the real pointer. Reports the
//    resident memory and the open file descriptors after the first ten opens
//    and at the end (target: growth under 20 MB, descriptors flat). With
//    "player", only the player opens the files (no preview, no hovering).
// 2. Storms on a playing clip, 10 s each: 100 pointer moves per second over
//    the seek bar, then 50 wheel notches per second over the picture.
//    Reports the longest gap between two writes of the time label (Timer1,
//    meant to write every 100 ms) and between two changes of its text.
//
// Needs an X display, a window manager and a sound server. Clips are made
// once in $TMPDIR/vidarno-bench/.

#include "Application.h"
#include "Fixtures.h"
#include "FilterGraph.h"
#include "Globals.h"
#include "ProgressBar.h"
#include "Unit1.h"
#include "Unit2.h"
#include "VideoWindow.h"

#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>

using fixtures::Kind;

namespace {

long residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Watches the time label: when Timer1 wrote it and when its text changed.
struct LabelWatch
{
    QElapsedTimer clock;
    qint64 lastWrite = -1, lastChange = -1, maxWriteGap = 0, maxChangeGap = 0;
    int writes = 0, changes = 0;
    QString text;

    void start(const QString &current)
    {
        clock.start();
        lastWrite = lastChange = 0;
        maxWriteGap = maxChangeGap = 0;
        writes = changes = 0;
        text = current;
    }
    void written(const QString &now)
    {
        const qint64 t = clock.elapsed();
        maxWriteGap = std::max(maxWriteGap, t - lastWrite);
        lastWrite = t;
        ++writes;
        if (now != text) {
            maxChangeGap = std::max(maxChangeGap, t - lastChange);
            lastChange = t;
            text = now;
            ++changes;
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    const int opens = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 200;
    // "player": the player's open only, no preview and no hovering (to tell
    // where a growth comes from).
    const bool playerOnly = argc > 2 && qstrcmp(argv[2], "player") == 0;
    const QString dir = QDir::tempPath() + QStringLiteral("/vidarno-bench");
    fixtures::ClipOptions o;
    o.seconds = 30;
    o.width = 640;
    o.height = 360;
    const QStringList clips = {
        fixtures::makeClip(dir, QStringLiteral("long-run.mp4"), Kind::Mp4H264Aac, o),
        fixtures::makeClip(dir, QStringLiteral("long-run.webm"), Kind::WebmVp9Opus, o),
        fixtures::makeClip(dir, QStringLiteral("long-run.ogg"), Kind::OggTheoraVorbis, o),
        fixtures::makeClip(dir, QStringLiteral("long-run.mp3"), Kind::Mp3, o),
    };
    for (const QString &c : clips) {
        if (c.isEmpty()) {
            std::fprintf(stderr, "could not make the clips\n");
            return 1;
        }
    }

    // A message box would stop the run: each is recorded, closed and counted.
    int messages = 0;
    QTimer closer;
    closer.setInterval(50);
    QObject::connect(&closer, &QTimer::timeout, [&messages] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            if (box->property("benchSeen").toBool())
                return;
            box->setProperty("benchSeen", true);
            ++messages;
            std::printf("message: %s: %s\n", qPrintable(box->windowTitle()),
                        qPrintable(box->text().replace(QLatin1String("\r\n"), QLatin1String(" / "))));
            QMetaObject::invokeMethod(box, [box] { box->done(QMessageBox::Ok); }, Qt::QueuedConnection);
        }
    });
    closer.start();

    TForm2 preview;
    Form2 = &preview;
    TFormVidarno player({});
    player.move(100, 100);
    player.show();
    if (!QTest::qWaitForWindowExposed(&player))
        return 1;
    TProgressBar *bar = player.ProgressBar1;
    auto onBar = [bar](int x) { return bar->mapToGlobal(QPoint(x, bar->height() / 2)); };

    // 1. Opens in a row.
    long rss10 = 0;
    int fds10 = 0;
    QElapsedTimer total;
    total.start();
    for (int i = 0; i < opens; ++i) {
        QCursor::setPos(player.VideoWindow1->mapToGlobal(player.VideoWindow1->rect().center()));
        pump(20);
        if (playerOnly) {
            player.myFileOpen(clips.at(i % clips.size()));
            pump(500);
        } else {
            player.dropFile(clips.at(i % clips.size()));
        }
        // Hover: enter the bar and sweep across it for half a second.
        for (int step = 0; step < (playerOnly ? 0 : 25); ++step) {
            QCursor::setPos(onBar((bar->width() - 1) * ((step * 7) % 25) / 24));
            pump(20);
        }
        if (i + 1 == 10) {
            pump(500);
            rss10 = residentKb();
            fds10 = openDescriptors();
            std::printf("after 10 opens: resident %ld kB, descriptors %d\n", rss10, fds10);
        } else if ((i + 1) % 50 == 0) {
            std::printf("after %d opens: resident %ld kB, descriptors %d\n", i + 1, residentKb(), openDescriptors());
        }
        std::fflush(stdout);
    }
    QCursor::setPos(player.VideoWindow1->mapToGlobal(player.VideoWindow1->rect().center()));
    pump(1000);
    const long rssEnd = residentKb();
    const int fdsEnd = openDescriptors();
    std::printf("opens: %d in %.1f s\n", opens, total.elapsed() / 1000.0);
    std::printf("resident growth after the first ten opens: %.1f MB (%ld -> %ld kB), target < 20 MB\n",
                (rssEnd - rss10) / 1024.0, rss10, rssEnd);
    std::printf("descriptors after the first ten opens: %d -> %d\n", fds10, fdsEnd);
    std::printf("message boxes: %d\n", messages);

    // 2. Storms on the playing MP4.
    player.dropFile(clips.at(0));
    pump(1000);
    LabelWatch watch;
    QObject::connect(player.Timer1, &QTimer::timeout, &player, [&] { watch.written(player.lblTime->text()); });

    watch.start(player.lblTime->text());
    QElapsedTimer storm;
    storm.start();
    int moves = 0;
    while (storm.elapsed() < 10000) {
        const qint64 due = qint64(moves) * 10;  // 100 per second
        if (storm.elapsed() >= due) {
            QCursor::setPos(onBar(int((moves * 37) % bar->width())));
            ++moves;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    std::printf("pointer storm: %d moves in 10 s; time label written %d times, longest gap %lld ms; "
                "text changed %d times, longest gap %lld ms\n",
                moves, watch.writes, watch.maxWriteGap, watch.changes, watch.maxChangeGap);

    QCursor::setPos(player.VideoWindow1->mapToGlobal(player.VideoWindow1->rect().center()));
    pump(500);
    QWidget *target = player.VideoWindow1->childAt(player.VideoWindow1->rect().center());
    if (!target)
        target = player.VideoWindow1;
    const QPointF local = target->rect().center();
    watch.start(player.lblTime->text());
    storm.restart();
    int notches = 0;
    while (storm.elapsed() < 10000) {
        const qint64 due = qint64(notches) * 20;  // 50 per second
        if (storm.elapsed() >= due) {
            // Forward and back in turns of ten, so the position stays inside the clip.
            const int delta = (notches / 10) % 2 ? 120 : -120;
            QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(target, &wheel);
            ++notches;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    std::printf("wheel storm: %d notches in 10 s; time label written %d times, longest gap %lld ms; "
                "text changed %d times, longest gap %lld ms\n",
                notches, watch.writes, watch.maxWriteGap, watch.changes, watch.maxChangeGap);
    std::fflush(stdout);
    player.close();
    Form2 = nullptr;
    return 0;
}
