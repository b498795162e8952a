// Hostile input: files that are not what their names say, broken media,
// special files and awkward names, opened from the command line, the open
// dialog and a drop. The player reports what it cannot open, plays what it
// can, never waits past its bounded waits, and the next open works. Also the
// hover preview and a capture right after a failed open, and the real program
// given a device that never ends.
#include "Application.h"
#include "FilterGraph.h"
#include "Fixtures.h"
#include "Globals.h"
#include "InstanceChannel.h"
#include "ProgressBar.h"
#include "Unit1.h"
#include "Unit2.h"
#include "VideoWindow.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QListView>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

using fixtures::Kind;

namespace {

const QString kFailText = QStringLiteral("\r\n上記ファイルを開けませんでした。\r\n対応するメディアファイルではない可能性があります。");

QString mainFailBox(const QString &path) { return QStringLiteral("Vidarno main\n") + path + kFailText; }
QString previewFailBox(const QString &path) { return QStringLiteral("Vidarno preview\n") + path + kFailText; }

// Render waits of both graphs and the message boxes: far below this unless something hangs.
const int kHangMs = 40000;

enum class Route { CommandLine, Dialog, Drop };
enum class Outcome { Fails, Plays };

bool allBlack(const QImage &img)
{
    for (int y = 0; y < img.height(); y += 4)
        for (int x = 0; x < img.width(); x += 4)
            if ((img.pixel(x, y) & 0xFFFFFF) != 0)
                return false;
    return true;
}

QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    gen.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Offset of the payload of the first MP4 box of that type after from, -1 if none.
qsizetype boxPayload(const QByteArray &mp4, const char *type, qsizetype from = 0)
{
    const qsizetype at = mp4.indexOf(type, from);
    return at < 4 ? -1 : at + 4;
}

} // namespace

Q_DECLARE_METATYPE(Route)
Q_DECLARE_METATYPE(Outcome)

class TstHostile : public QObject
{
    Q_OBJECT

    QString mFolder;
    QMap<QString, QString> mFiles;
    std::unique_ptr<TFormVidarno> mForm;
    std::unique_ptr<TForm2> mPreview;

    QString file(const QString &key) const { return mFiles.value(key); }

    void drop(const QString &path)
    {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        fixtures::dropOn(mForm.get(), mForm->VideoWindow1->mapTo(mForm.get(), mForm->VideoWindow1->rect().center()),
                         mime);
    }

    // Opens path by the route; returns the message boxes shown.
    QStringList open(Route route, const QString &path)
    {
        switch (route) {
        case Route::CommandLine:
            return fixtures::captureMessageBoxes([&] { mForm->myFileOpen(path); });
        case Route::Dialog: {
            QStringList boxes;
            // A dialog that did not take the name would wait for ever.
            QTimer guard;
            guard.setSingleShot(true);
            connect(&guard, &QTimer::timeout, this, [] {
                if (auto *dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
                    dlg->reject();
            });
            guard.start(kHangMs);
            auto action = [&] { boxes = fixtures::captureMessageBoxes([&] { mForm->acOpen->trigger(); }); };
            // The dialog's name field takes double quotes for the marks around
            // several names: such a name is picked from the list instead.
            if (QFileInfo(path).fileName().contains(QLatin1Char('"')))
                pickInFileDialog(path, action);
            else
                fixtures::answerFileDialog(path, action);
            return boxes;
        }
        case Route::Drop:
            return fixtures::captureMessageBoxes([&] { drop(path); }, 600);
        }
        return {};
    }

    // Answers the next file dialog by selecting path in its list, as a click would.
    static void pickInFileDialog(const QString &path, const std::function<void()> &action)
    {
        QTimer poll;
        poll.setInterval(20);
        bool directorySet = false;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dlg)
                return;
            if (!directorySet) {
                dlg->setDirectory(QFileInfo(path).absolutePath());
                directorySet = true;
                return;
            }
            auto *list = dlg->findChild<QListView *>(QStringLiteral("listView"));
            auto *model = list ? qobject_cast<QFileSystemModel *>(list->model()) : nullptr;
            if (!model)
                return;
            const QModelIndex index = model->index(path);
            if (!index.isValid())
                return;  // still loading the folder
            poll.stop();
            list->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            QMetaObject::invokeMethod(dlg, "accept", Qt::QueuedConnection);
        });
        poll.start();
        action();
        poll.stop();
    }

    void expectGoodOpenWorks()
    {
        const QString good = file("good");
        QCOMPARE(fixtures::captureMessageBoxes([&] { mForm->myFileOpen(good); }), QStringList());
        QCOMPARE(CurrentFileName, good);
        QCOMPARE(mForm->FilterGraph1->State(), gsPlaying);
        const quint64 before = mForm->VideoWindow1->framesShown();
        QVERIFY(fixtures::waitFor([&] { return mForm->VideoWindow1->framesShown() > before + 3; }, 10000));
        QVERIFY(!allBlack(mForm->VideoWindow1->grabPixels()));
    }

    void makeFixtures();

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void hostileOpen_data();
    void hostileOpen();
    void hoverAfterFailedOpen_data();
    void hoverAfterFailedOpen();
    void captureAfterFailedOpen();
    void endlessDeviceOnTheCommandLine_data();
    void endlessDeviceOnTheCommandLine();
};

void TstHostile::makeFixtures()
{
    const QString good = fixtures::makeClip(mFolder, QStringLiteral("good.mp4"), Kind::Mp4H264Aac);
    QVERIFY(!good.isEmpty());
    mFiles.insert(QStringLiteral("good"), good);
    const QByteArray mp4 = readFile(good);
    QVERIFY(mp4.size() > 10000);
    auto add = [&](const QString &key, const QString &name, const QByteArray &data) {
        const QString path = mFolder + QLatin1Char('/') + name;
        QVERIFY2(writeFile(path, data), qPrintable(path));
        mFiles.insert(key, path);
    };
    auto copyOfGood = [&](const QString &key, const QString &path) {
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY2(QFile::copy(good, path), qPrintable(path));
        mFiles.insert(key, path);
    };

    for (const char *ext : {"mp4", "mp3"})
        add(QStringLiteral("zero.") + QLatin1String(ext), QStringLiteral("zero.") + QLatin1String(ext), {});
    quint32 seed = 7;
    for (const char *ext : {"mp4", "mkv", "mp3", "ogg"})
        add(QStringLiteral("random.") + QLatin1String(ext), QStringLiteral("random.") + QLatin1String(ext),
            randomBytes(64 * 1024, seed++));

    // The muxer writes the index last: the first half has none, the first
    // nine tenths of a file with the index up front have a part of the pictures.
    add(QStringLiteral("cut"), QStringLiteral("cut.mp4"), mp4.left(mp4.size() / 2));
    const QString fast = mFolder + QStringLiteral("/faststart-full.mp4");
    QVERIFY(fixtures::gstLaunch({QStringLiteral("videotestsrc"), QStringLiteral("num-buffers=60"), QStringLiteral("!"),
                                 QStringLiteral("video/x-raw,width=160,height=120,framerate=30/1"), QStringLiteral("!"),
                                 QStringLiteral("openh264enc"), QStringLiteral("gop-size=10"), QStringLiteral("!"),
                                 QStringLiteral("h264parse"), QStringLiteral("!"), QStringLiteral("mp4mux"),
                                 QStringLiteral("faststart=true"), QStringLiteral("!"), QStringLiteral("filesink"),
                                 QStringLiteral("location=") + fast}));
    const QByteArray fastBytes = readFile(fast);
    QVERIFY(fastBytes.indexOf("moov") < fastBytes.indexOf("mdat"));
    add(QStringLiteral("cut-indexed"), QStringLiteral("cut-indexed.mp4"), fastBytes.left(fastBytes.size() * 9 / 10));

    // Damaged index: sample sizes and chunk offsets far beyond the file, and
    // an index box that claims more bytes than the file has.
    QByteArray damaged = mp4;
    for (const char *table : {"stsz", "stco"}) {
        for (qsizetype at = boxPayload(damaged, table); at >= 0; at = boxPayload(damaged, table, at)) {
            // version/flags, then (stsz: sample size, count) or (stco: count), then the entries
            const qsizetype entries = at + (qstrcmp(table, "stsz") == 0 ? 12 : 8);
            for (qsizetype i = entries; i < entries + 64 && i < damaged.size(); ++i)
                damaged[i] = char(0xF0 ^ (i & 0x0F));
        }
    }
    add(QStringLiteral("bad-tables"), QStringLiteral("bad-tables.mp4"), damaged);
    QByteArray oversized = mp4;
    const qsizetype moov = oversized.indexOf("moov");
    QVERIFY(moov >= 4);
    oversized[moov - 4] = char(0x7F);
    oversized[moov - 3] = char(0xFF);
    add(QStringLiteral("bad-moov-size"), QStringLiteral("bad-moov-size.mp4"), oversized);

    // Pictures that claim 60000 x 60000 pixels.
    const QString mjpeg = mFolder + QStringLiteral("/mjpeg.mkv");
    QVERIFY(fixtures::gstLaunch({QStringLiteral("videotestsrc"), QStringLiteral("num-buffers=10"), QStringLiteral("!"),
                                 QStringLiteral("video/x-raw,width=64,height=48"), QStringLiteral("!"),
                                 QStringLiteral("jpegenc"), QStringLiteral("!"), QStringLiteral("matroskamux"),
                                 QStringLiteral("!"), QStringLiteral("filesink"), QStringLiteral("location=") + mjpeg}));
    QByteArray huge = readFile(mjpeg);
    int frames = 0;
    for (qsizetype at = huge.indexOf("\xFF\xC0\x00\x11\x08"); at >= 0; at = huge.indexOf("\xFF\xC0\x00\x11\x08", at + 9)) {
        huge.replace(at + 5, 4, "\xEA\x60\xEA\x60");
        ++frames;
    }
    QVERIFY(frames > 0);
    add(QStringLiteral("huge"), QStringLiteral("huge-picture.mkv"), huge);

    // A still picture and a text under media names.
    QImage still(64, 48, QImage::Format_RGB32);
    still.fill(Qt::darkCyan);
    QVERIFY(still.save(mFolder + QStringLiteral("/still.mp4"), "PNG"));
    mFiles.insert(QStringLiteral("still"), mFolder + QStringLiteral("/still.mp4"));
    add(QStringLiteral("text"), QStringLiteral("readme.mp3"), QByteArray("This is not a sound.\n").repeated(50));

    // Not regular files.
    QVERIFY(QDir().mkpath(mFolder + QStringLiteral("/folder.mp4")));
    mFiles.insert(QStringLiteral("folder"), mFolder + QStringLiteral("/folder.mp4"));
    const QString fifo = mFolder + QStringLiteral("/pipe.mp4");
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    mFiles.insert(QStringLiteral("fifo"), fifo);

    // A path of 1000 characters through nested folders, and awkward names.
    QString deep = mFolder;
    for (int i = 0; deep.size() < 1000 - 20; ++i)
        deep += QStringLiteral("/nested folder %1 ").arg(i, 2, 10, QLatin1Char('0')) + QString(40, QLatin1Char('x'));
    const QString longPath = deep.left(1000 - 9) + QStringLiteral("/clip.mp4");
    copyOfGood(QStringLiteral("long"), longPath);
    QCOMPARE(longPath.size(), 1000);
    copyOfGood(QStringLiteral("quotes"), mFolder + QStringLiteral("/say \"hi\" it's.mp4"));
    copyOfGood(QStringLiteral("newline"), mFolder + QStringLiteral("/two\nlines.mp4"));
    copyOfGood(QStringLiteral("dashes"), mFolder + QStringLiteral("/--help.mp4"));
    copyOfGood(QStringLiteral("dash"), mFolder + QStringLiteral("/-v.mp4"));
    copyOfGood(QStringLiteral("japanese"), mFolder + QStringLiteral("/日本語の動画「テスト」.mp4"));
}

void TstHostile::initTestCase()
{
    mFolder = fixtures::scratchFolder() + QStringLiteral("/hostile");
    QVERIFY(QDir().mkpath(mFolder));
    makeFixtures();
}

void TstHostile::init()
{
    CurrentFileName.clear();
    mPreview = std::make_unique<TForm2>();
    Form2 = mPreview.get();
    mForm = std::make_unique<TFormVidarno>(QStringList());
    mForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(mForm.get()));
}

void TstHostile::cleanup()
{
    mForm.reset();
    Form2 = nullptr;
    mPreview.reset();
}

void TstHostile::hostileOpen_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<Route>("route");
    const struct { const char *key; Outcome outcome; } cases[] = {
        {"zero.mp4", Outcome::Fails},
        {"zero.mp3", Outcome::Fails},
        {"random.mp4", Outcome::Fails},
        {"random.mkv", Outcome::Fails},
        {"random.mp3", Outcome::Fails},
        {"random.ogg", Outcome::Fails},
        {"cut", Outcome::Fails},
        {"cut-indexed", Outcome::Plays},
        {"bad-tables", Outcome::Fails},
        {"bad-moov-size", Outcome::Fails},
        {"huge", Outcome::Fails},
        {"still", Outcome::Plays},
        {"text", Outcome::Fails},
        {"folder", Outcome::Fails},
        {"fifo", Outcome::Fails},
        {"long", Outcome::Plays},
        {"quotes", Outcome::Plays},
        {"newline", Outcome::Plays},
        {"dashes", Outcome::Plays},
        {"dash", Outcome::Plays},
        {"japanese", Outcome::Plays},
    };
    const struct { const char *name; Route route; } routes[] = {
        {"command line", Route::CommandLine}, {"dialog", Route::Dialog}, {"drop", Route::Drop}};
    for (const auto &c : cases)
        for (const auto &r : routes)
            // An open dialog goes into a folder instead of returning it.
            if (qstrcmp(c.key, "folder") != 0 || r.route != Route::Dialog)
                QTest::addRow("%s, %s", c.key, r.name) << QString::fromLatin1(c.key) << c.outcome << r.route;
}

void TstHostile::hostileOpen()
{
    QFETCH(QString, key);
    QFETCH(Outcome, outcome);
    QFETCH(Route, route);
    const QString path = file(key);
    QVERIFY(!path.isEmpty());

    QElapsedTimer clock;
    clock.start();
    const QStringList boxes = open(route, path);
    QVERIFY2(clock.elapsed() < kHangMs, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(CurrentFileName, path);
    if (outcome == Outcome::Fails) {
        QStringList expected{mainFailBox(path)};
        if (route != Route::CommandLine)
            expected << previewFailBox(path);
        QCOMPARE(boxes, expected);
        QVERIFY(mForm->FilterGraph1->State() != gsPlaying);
        QCOMPARE(mForm->windowTitle(), QStringLiteral("Vidarno"));
        QVERIFY(allBlack(mForm->VideoWindow1->grabPixels()));
    } else {
        QCOMPARE(boxes, QStringList());
        QCOMPARE(mForm->FilterGraph1->State(), gsPlaying);
        QCOMPARE(mForm->windowTitle(), QFileInfo(path).absolutePath());
        QCOMPARE(mForm->lblFilename->text(), QFileInfo(path).fileName());
        QVERIFY(fixtures::waitFor([&] { return mForm->VideoWindow1->framesShown() > 0; }, 10000));
        if (route != Route::CommandLine)
            QCOMPARE(mPreview->FilterGraph1->State(), gsPaused);
    }
    if (route != Route::CommandLine)
        QVERIFY(PreviewLoaded);
    expectGoodOpenWorks();
}

void TstHostile::hoverAfterFailedOpen_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<Route>("route");
    QTest::newRow("random bytes, command line") << "random.mp4" << Route::CommandLine;
    QTest::newRow("FIFO, command line") << "fifo" << Route::CommandLine;
    QTest::newRow("random bytes, drop") << "random.mp4" << Route::Drop;
    QTest::newRow("zero bytes, dialog") << "zero.mp4" << Route::Dialog;
}

// The failed open leaves a player graph, so hovering shows the preview
// window. After the command line, the first entry tries the preview load and
// reports it once; after the dialog or a drop that report has come already.
// The window stays black, and moving over the bar says nothing.
void TstHostile::hoverAfterFailedOpen()
{
    QFETCH(QString, key);
    QFETCH(Route, route);
    const QString path = file(key);
    open(route, path);
    QVERIFY(mForm->FilterGraph1->Active());
    QCOMPARE(PreviewLoaded, route != Route::CommandLine);

    TProgressBar *bar = mForm->ProgressBar1;
    QStringList boxes = fixtures::captureMessageBoxes([&] {
        mForm->ProgressBar1MouseEnter();
        for (int x = 0; x < bar->width(); x += bar->width() / 7)
            mForm->ProgressBar1MouseMove(0, x, 2);
    });
    QCOMPARE(boxes, route == Route::CommandLine ? QStringList{previewFailBox(path)} : QStringList());
    QVERIFY(PreviewLoaded);
    QVERIFY(mPreview->isVisible());
    QVERIFY(allBlack(mPreview->VideoWindow2->grabPixels()));

    // Leaving and entering again does not load the preview again.
    boxes = fixtures::captureMessageBoxes([&] {
        mForm->ProgressBar1MouseLeave();
        mForm->ProgressBar1MouseEnter();
        mForm->ProgressBar1MouseMove(0, bar->width() / 2, 2);
    });
    QCOMPARE(boxes, QStringList());
    QVERIFY(mPreview->isVisible());
    mForm->ProgressBar1MouseLeave();
    QVERIFY(!mPreview->isVisible());
    expectGoodOpenWorks();
}

// A capture right after a failed open: position 0, the failed file's name,
// and the black video area at its own size.
void TstHostile::captureAfterFailedOpen()
{
    // A playing file first: its pictures must not survive the failed open.
    mForm->myFileOpen(file("good"));
    QVERIFY(fixtures::waitFor([&] { return mForm->VideoWindow1->framesShown() > 3; }, 10000));
    const QString path = file("random.mkv");
    QCOMPARE(open(Route::CommandLine, path), QStringList{mainFailBox(path)});

    const QString out = mFolder + QStringLiteral("/capture-out");
    QVERIFY(QDir().mkpath(out));
    mForm->FileSaveDialog1->setDirectory(out);
    QString proposed;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        poll.stop();
        auto *edit = dlg->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        proposed = edit ? edit->text() : QString();
        if (edit)
            edit->setText(out + QLatin1Char('/') + proposed);
        QMetaObject::invokeMethod(dlg, "accept", Qt::QueuedConnection);
    });
    poll.start();
    const QStringList boxes = fixtures::captureMessageBoxes([&] { mForm->videoCopy(1); });
    poll.stop();
    QCOMPARE(boxes, QStringList());
    QCOMPARE(proposed, QStringLiteral("0-00-00_random.png"));
    const QString written = out + QStringLiteral("/0-00-00_random.png");
    QVERIFY(fixtures::waitFor([&] { return !QImage(written).isNull(); }, 10000));
    const QImage picture(written);
    QCOMPARE(picture.size(), mForm->VideoWindow1->size() * mForm->VideoWindow1->devicePixelRatioF());
    QVERIFY(allBlack(picture));
    expectGoodOpenWorks();
}

void TstHostile::endlessDeviceOnTheCommandLine_data()
{
    QTest::addColumn<QString>("argument");
    QTest::newRow("/dev/zero") << "/dev/zero";
    QTest::newRow("FIFO") << "fifo";
}

// The real program given a device or a pipe that never ends: it reports it
// before its window shows, comes up, and ends when asked to close.
void TstHostile::endlessDeviceOnTheCommandLine()
{
    QFETCH(QString, argument);
    if (mFiles.contains(argument))
        argument = file(argument);
    const QString program = QStringLiteral(VIDARNO_BINARY_DIR "/vidarno");
    QVERIFY(QFileInfo(program).isExecutable());
    // This window is not needed here, and a player of its own must not find it.
    cleanup();

    QTemporaryDir runtime, home;
    QVERIFY(runtime.isValid() && home.isValid());
    QVERIFY(::chmod(QFile::encodeName(runtime.path()).constData(), 0700) == 0);
    QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("bin"))));
    const QString copy = home.filePath(QStringLiteral("bin/vidarno"));
    QVERIFY(QFile::copy(program, copy));
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString log = home.filePath(QStringLiteral("log"));

    QProcess player;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("VIDARNO_STARTUP_LOG"), log);
    const QString pulse = QString::fromLocal8Bit(oldRuntime) + QStringLiteral("/pulse/native");
    if (!env.contains(QStringLiteral("PULSE_SERVER")) && QFileInfo::exists(pulse))
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + pulse);
    player.setProcessEnvironment(env);
    player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    player.setStandardOutputFile(QProcess::nullDevice());
    player.start(copy, {argument});
    QVERIFY(player.waitForStarted(10000));
    auto xdotool = [](const QStringList &args) {
        QProcess p;
        p.start(QStringLiteral("xdotool"), args);
        p.waitForFinished(10000);
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    };
    auto finish = [&] {
        qputenv("XDG_RUNTIME_DIR", oldRuntime);
        if (player.state() != QProcess::NotRunning) {
            player.kill();
            player.waitForFinished(5000);
        }
    };

    // The report comes up while the window is being made; OK closes it.
    QString box;
    fixtures::waitFor([&] {
        box = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                       QString::number(player.processId()), QStringLiteral("--name"), QStringLiteral("^Vidarno main$")})
                  .section(QLatin1Char('\n'), 0, 0);
        return !box.isEmpty() || player.state() == QProcess::NotRunning;
    }, 30000);
    if (box.isEmpty()) {
        finish();
        QFAIL("no report from the player");
    }
    // Sent to the box itself: the focus stays where it is (other suites may share the display).
    xdotool({QStringLiteral("key"), QStringLiteral("--window"), box, QStringLiteral("Return")});
    // A box that is not taking keys yet lets the first Return go by: it is
    // sent again while the box is still there.
    QElapsedTimer resend;
    resend.start();
    const bool shown = fixtures::waitFor([&] {
        if (readFile(log).contains("shown ") || player.state() == QProcess::NotRunning)
            return true;
        if (resend.elapsed() > 2000) {
            resend.restart();
            const QString still = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                           QString::number(player.processId()), QStringLiteral("--name"),
                                           QStringLiteral("^Vidarno main$")});
            if (!still.isEmpty())
                xdotool({QStringLiteral("key"), QStringLiteral("--window"), still.section(QLatin1Char('\n'), 0, 0),
                         QStringLiteral("Return")});
        }
        return false;
    }, 60000);
    const bool closed = shown && InstanceChannel::requestClose();
    const bool ended = closed && player.waitForFinished(20000);
    const QProcess::ExitStatus status = player.exitStatus();
    const int code = player.exitCode();
    finish();
    QVERIFY(shown);
    QVERIFY(closed);
    QVERIFY(ended);
    QCOMPARE(status, QProcess::NormalExit);
    QCOMPARE(code, 0);
}

int main(int argc, char **argv)
{
    // The file dialog keeps its state in the user's settings: keep it to this run.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(fixtures::scratchFolder() + QStringLiteral("/config")));
    TApplication app(argc, argv);
    TstHostile t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_hostile.moc"
