/*
 * Helpers shared by the tests. Some generate media clips by running gst-launch into a scratch
 * folder that lasts for the whole test run. Others drive modal message boxes and file dialogs:
 * while the test's action runs its own event loop, a 20 ms timer watches for them. The rest
 * simulate a drag-and-drop on a window and wait for a condition while keeping the event loop
 * running. The dialog helpers rely on the action entering a nested event loop, since that is where
 * the timer fires.
 */
#include "Fixtures.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <memory>

namespace fixtures {

bool gstLaunch(const QStringList &words, int timeoutMs)
{
    QProcess p;
    // Merged output lets one read show both the tool's messages and its errors when it fails.
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The -q flag quiets progress output, and -e sends end-of-stream on shutdown so muxers can
    // finish their files.
    p.start(QStringLiteral("gst-launch-1.0"), QStringList{QStringLiteral("-q"), QStringLiteral("-e")} + words);
    if (!p.waitForFinished(timeoutMs)) {
        // A run past the timeout is killed and reaped before reporting failure.
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("gst-launch failed: %s", p.readAll().constData());
        return false;
    }
    return true;
}

QString scratchFolder()
{
    // A function-local static, created on the first call and removed when the program exits, so
    // every caller shares one folder.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/vidarno-test-XXXXXX"));
    return dir.path();
}

QString makeClip(const QString &folder, const QString &name, Kind kind, const ClipOptions &o)
{
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name);
    // A non-empty file at the path is reused as is, whatever options produced it. This lets tests
    // share one generated clip per name.
    if (QFileInfo(path).size() > 0)
        return path;
    // Three seconds at 30 fps gives 90 video buffers.
    const int frames = o.seconds * o.fps;
    const QString videoCaps = QStringLiteral("video/x-raw,width=%1,height=%2,framerate=%3/1")
                                  .arg(o.width).arg(o.height).arg(o.fps);
    QStringList video = {QStringLiteral("videotestsrc"), QStringLiteral("num-buffers=%1").arg(frames),
                         QStringLiteral("pattern=smpte"), QStringLiteral("!"), videoCaps, QStringLiteral("!"),
                         QStringLiteral("timeoverlay"), QStringLiteral("halignment=center"),
                         QStringLiteral("valignment=center"), QStringLiteral("font-desc=Sans 24"),
                         QStringLiteral("!"), QStringLiteral("videoconvert"), QStringLiteral("!")};
    const int rate = 48000;
    QStringList audio = {QStringLiteral("audiotestsrc"), QStringLiteral("wave=sine"),
                         QStringLiteral("freq=%1").arg(o.toneFreq), QStringLiteral("volume=%1").arg(o.toneVolume),
                         QStringLiteral("samplesperbuffer=1024"),
                         QStringLiteral("num-buffers=%1").arg(o.seconds * rate / 1024 + 1), QStringLiteral("!"),
                         QStringLiteral("audio/x-raw,rate=%1,channels=2").arg(rate), QStringLiteral("!"),
                         QStringLiteral("audioconvert"), QStringLiteral("!")};
    const QString out = QStringLiteral("location=") + path;
    QStringList words;
    switch (kind) {
    case Kind::Mp4H264Aac:
        // The video branch ends at mux., which links into the muxer declared later with name=mux.
        // The audio branch then starts a second chain into the same muxer. Queues split the
        // branches so neither blocks the other while the muxer interleaves.
        words = video
                + QStringList{QStringLiteral("openh264enc"), QStringLiteral("gop-size=%1").arg(o.gopFrames),
                              QStringLiteral("bitrate=%1").arg(qMax(500000, o.width * o.height * 2)),
                              QStringLiteral("!"), QStringLiteral("h264parse"), QStringLiteral("!"),
                              QStringLiteral("queue"), QStringLiteral("!"), QStringLiteral("mux.")}
                + audio
                + QStringList{QStringLiteral("avenc_aac"), QStringLiteral("!"), QStringLiteral("aacparse"),
                              QStringLiteral("!"), QStringLiteral("queue"), QStringLiteral("!"),
                              QStringLiteral("mux."), QStringLiteral("mp4mux"), QStringLiteral("name=mux"),
                              QStringLiteral("!"), QStringLiteral("filesink"), out};
        break;
    case Kind::WebmVp9Opus:
        words = video
                + QStringList{QStringLiteral("vp9enc"), QStringLiteral("deadline=1"), QStringLiteral("cpu-used=8"),
                              QStringLiteral("keyframe-max-dist=%1").arg(o.gopFrames), QStringLiteral("!"),
                              QStringLiteral("queue"), QStringLiteral("!"), QStringLiteral("mux.")}
                + audio
                + QStringList{QStringLiteral("opusenc"), QStringLiteral("!"), QStringLiteral("queue"),
                              QStringLiteral("!"), QStringLiteral("mux."), QStringLiteral("webmmux"),
                              QStringLiteral("name=mux"), QStringLiteral("!"), QStringLiteral("filesink"), out};
        break;
    case Kind::OggTheoraVorbis:
        words = video
                + QStringList{QStringLiteral("theoraenc"), QStringLiteral("keyframe-force=%1").arg(o.gopFrames),
                              QStringLiteral("!"), QStringLiteral("queue"), QStringLiteral("!"),
                              QStringLiteral("mux.")}
                + audio
                + QStringList{QStringLiteral("vorbisenc"), QStringLiteral("!"), QStringLiteral("queue"),
                              QStringLiteral("!"), QStringLiteral("mux."), QStringLiteral("oggmux"),
                              QStringLiteral("name=mux"), QStringLiteral("!"), QStringLiteral("filesink"), out};
        break;
    case Kind::Mp3:
        words = audio
                + QStringList{QStringLiteral("lamemp3enc"), QStringLiteral("!"), QStringLiteral("id3v2mux"),
                              QStringLiteral("!"), QStringLiteral("filesink"), out};
        break;
    case Kind::WebmVp8Only:
        words = video
                + QStringList{QStringLiteral("vp8enc"), QStringLiteral("deadline=1"),
                              QStringLiteral("keyframe-max-dist=%1").arg(o.gopFrames), QStringLiteral("!"),
                              QStringLiteral("webmmux"), QStringLiteral("!"), QStringLiteral("filesink"), out};
        break;
    }
    // A failed run removes any partial file, so a later call does not reuse it as a finished clip.
    if (!gstLaunch(words)) {
        QFile::remove(path);
        return QString();
    }
    return path;
}

QStringList captureMessageBoxes(const std::function<void()> &action, int settleMs, int expectedBoxes)
{
    // Shared so the timer's lambda and this function see the same list.
    auto seen = std::make_shared<QStringList>();
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [seen] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            // A box stays active until its queued close runs, so the property keeps it from being
            // recorded twice.
            if (box->property("vidarnoSeen").toBool())
                return;
            box->setProperty("vidarnoSeen", true);
            seen->append(box->windowTitle() + QLatin1Char('\n') + box->text());
            // Closing is queued so it runs from the box's own event loop after the current timer
            // slot returns.
            QMetaObject::invokeMethod(box, [box] { box->done(QMessageBox::Ok); }, Qt::QueuedConnection);
        }
    });
    poll.start();
    action();
    // Waits up to 10 s for the expected number of boxes. It then keeps processing events for
    // settleMs so any extra boxes are caught too.
    QDeadlineTimer patience(10000);
    while (seen->size() < expectedBoxes && !patience.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QDeadlineTimer settle(settleMs);
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    poll.stop();
    return *seen;
}

void answerFileDialog(const QString &path, const std::function<void()> &action)
{
    QTimer poll;
    poll.setInterval(20);
    // The timer is captured by reference, which holds because it lives until this function
    // returns.
    QObject::connect(&poll, &QTimer::timeout, [&poll, path] {
        auto *dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        // Stops at the first dialog found, so only one dialog is ever answered.
        poll.stop();
        QMetaObject::invokeMethod(dlg, [dlg, path] {
            // An empty path cancels the dialog.
            if (path.isEmpty()) {
                dlg->reject();
                return;
            }
            dlg->setDirectory(QFileInfo(path).absolutePath());
            dlg->selectFile(QFileInfo(path).fileName());
            // The line edit named fileNameEdit is set as well as the selection, so the chosen name
            // is in place when the dialog accepts.
            if (auto *edit = dlg->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                edit->setText(QFileInfo(path).fileName());
            // accept() is protected: press the dialog's own accept button.
            QMetaObject::invokeMethod(dlg, "accept", Qt::DirectConnection);
        }, Qt::QueuedConnection);
    });
    poll.start();
    action();
    poll.stop();
}

bool dropOn(QWidget *topLevel, const QPoint &at, const QMimeData &mime)
{
    QWindow *w = topLevel->windowHandle();
    // Enter and move come first, as in a real drag, before the drop. The events live on the stack
    // because sendEvent delivers each one synchronously.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &move);
    QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &dropped);
    // Reports whether a widget under the point accepted the drop.
    return dropped.isAccepted();
}

bool waitFor(const std::function<bool()> &pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        // Checks the predicate once more at the deadline, so a change made during the last wait
        // still counts.
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The short sleep keeps the loop from spinning when no events are pending.
        QThread::msleep(5);
    }
    return true;
}

} // namespace fixtures
