// Every input binding of the player window, driven by real key, wheel and
// mouse events (xdotool through the X server), with a film playing and with
// nothing opened: keys, wheel steps, buttons on the picture, the popup menu,
// the toolbar buttons and full screen.
#include "Application.h"
#include "FilterGraph.h"
#include "Fixtures.h"
#include "Globals.h"
#include "Knob.h"
#include "OKCANCL2.h"
#include "PrivateDisplay.h"
#include "SettingsPath.h"
#include "Unit1.h"
#include "VideoWindow.h"

#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest>
#include <memory>

using fixtures::Kind;

namespace {

const int kStart = 5000;  // where a film waits, paused, before each case
const QString kWallpaper = QStringLiteral("壁紙用画像ファイル.bmp");

void xdo(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        qWarning("xdotool %s failed", qPrintable(args.join(QLatin1Char(' '))));
}

QStringList pointAt(const QPoint &global)
{
    return {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())};
}

QPoint centreOf(const QWidget *w)
{
    return w->mapToGlobal(w->rect().center());
}

// Modifier keys held around an xdotool action: "shift+ctrl" -> keydown shift keydown ctrl ...
QStringList held(const QString &mods, const QStringList &action)
{
    const QStringList keys = mods.split(QLatin1Char('+'), Qt::SkipEmptyParts);
    QStringList args;
    for (const QString &k : keys)
        args << QStringLiteral("keydown") << k;
    args << action;
    for (const QString &k : keys)
        args << QStringLiteral("keyup") << k;
    return args;
}

// Counts the F12 presses that reach the program: sent after an action, the
// one that arrives shows that everything before it has been handled.
class Sentinel : public QObject
{
public:
    int seen = 0;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_F12 && o->isWidgetType())
            ++seen;
        return false;
    }
};

} // namespace

class TstInput : public QObject
{
    Q_OBJECT

    QString mFolder;
    QString mFilm, mSong;
    std::unique_ptr<TOKRightDlg> mAbout;
    std::unique_ptr<TFormVidarno> mForm;
    Sentinel mSentinel;
    int mHeld = 0;  // a mouse button a case keeps down

    // What a user could notice after an input.
    struct Seen
    {
        TGraphState state = gsUninitialized;
        int position = 0;
        QString full;  // "off", "value" (on, nothing shown) or "picture"
        bool about = false;
        bool popup = false;
        bool closed = false;
        bool wallpaper = false;
        QStringList modals;
    };

    Seen look() const;
    static QString changes(const Seen &before, const Seen &after);
    static QString wallpaperPath()
    {
        return programFolderOrDataFolder(QCoreApplication::applicationFilePath()) + kWallpaper;
    }

    // A fresh player window: "none", "film" or "song"; the film waits paused
    // at kStart or plays from there; full screen "off" or "on"; the focus on
    // "player", "knob", "about" or "full" (the full-screen window).
    void prepare(const QString &file, bool playing, bool fullOn, const QString &focus);
    // Runs the action, lets everything it caused be handled, and describes
    // what changed. Modal windows it opens are noted and closed. The
    // wallpaper file is written in the background: when one is expected,
    // its writing is waited for.
    QString observe(const std::function<void()> &action, const QString &expected = QString());
    void settle();

private slots:
    void initTestCase();
    void cleanup();

    void keys_data();
    void keys();
    void wheel_data();
    void wheel();
    void wheelWithoutTurn_data();
    void wheelWithoutTurn();
    void mouse_data();
    void mouse();
    void commands_data();
    void commands();
    void fullScreenWindow();
    void keysInDialogs();
};

void TstInput::initTestCase()
{
    mFolder = fixtures::scratchFolder();
    fixtures::ClipOptions film;
    film.seconds = 12;
    mFilm = fixtures::makeClip(mFolder, QStringLiteral("film.mp4"), Kind::Mp4H264Aac, film);
    mSong = fixtures::makeClip(mFolder, QStringLiteral("song.mp3"), Kind::Mp3);
    QVERIFY(!mFilm.isEmpty() && !mSong.isEmpty());
    // The about window without its browser engine: only its showing matters here.
    mAbout = std::make_unique<TOKRightDlg>(nullptr, EdgeBrowser::Engine::NeverReady, 0);
    OKRightDlg = mAbout.get();
    qApp->installEventFilter(&mSentinel);
    QFile::remove(wallpaperPath());
}

void TstInput::cleanup()
{
    if (mHeld) {
        xdo({QStringLiteral("mouseup"), QString::number(mHeld)});
        mHeld = 0;
    }
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    if (mForm && mForm->VideoWindow1->FullScreen())
        mForm->VideoWindow1->SetFullScreen(false);
    mForm.reset();
    mAbout->hide();
    QFile::remove(wallpaperPath());
    // Let the window manager forget the windows before the next case.
    QTest::qWait(50);
}

TstInput::Seen TstInput::look() const
{
    Seen s;
    s.state = mForm->FilterGraph1->State();
    s.position = mForm->FilterGraph1->Position();
    const QWidget *fullWindow = mForm->VideoWindow1->fullScreenWindow();
    s.full = !mForm->VideoWindow1->FullScreen()         ? QStringLiteral("off")
             : fullWindow && fullWindow->isVisible() ? QStringLiteral("picture")
                                                     : QStringLiteral("value");
    s.about = mAbout->isVisible();
    s.popup = QApplication::activePopupWidget() == mForm->PopupMenu1;
    s.closed = !mForm->isVisible();
    s.wallpaper = QFile::exists(wallpaperPath());
    return s;
}

QString TstInput::changes(const Seen &before, const Seen &after)
{
    QStringList c;
    if (after.closed && !before.closed)
        return QStringLiteral("closed");  // what the close did to the film is its own business
    if (after.state != before.state)
        c << (after.state == gsPlaying ? QStringLiteral("play") : after.state == gsPaused ? QStringLiteral("pause")
                                                                                         : QStringLiteral("state"));
    // A position is only comparable while the film stands still.
    if (before.state != gsPlaying && after.state != gsPlaying && after.position != before.position)
        c << QStringLiteral("seek %1%2").arg(after.position >= before.position ? "+" : "").arg(after.position - before.position);
    if (after.full != before.full)
        c << QStringLiteral("full ") + after.full;
    if (after.about && !before.about)
        c << QStringLiteral("about");
    if (after.popup && !before.popup)
        c << QStringLiteral("popup");
    if (after.wallpaper && !before.wallpaper)
        c << QStringLiteral("wallpaper");
    c << after.modals;
    return c.join(QStringLiteral(", "));
}

void TstInput::prepare(const QString &file, bool playing, bool fullOn, const QString &focus)
{
    // Every case starts from the stored window size, at the same place.
    QFile::remove(settingsFilePath(QCoreApplication::applicationFilePath()));
    mForm = std::make_unique<TFormVidarno>(QStringList());
    mForm->move(100, 100);
    mForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(mForm.get()));
    if (file != QLatin1String("none")) {
        mForm->FilterGraph1->setRenderTimeoutMs(30000);  // a busy machine is no failure here
        const QStringList boxes = fixtures::captureMessageBoxes([&] {
            mForm->myFileOpen(file == QLatin1String("film") ? mFilm : mSong);
        }, 0);
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(QLatin1Char('\n'))));
        QCOMPARE(mForm->FilterGraph1->State(), gsPlaying);
        mForm->FilterGraph1->Pause();
        const quint64 frames = mForm->VideoWindow1->framesShown();
        mForm->FilterGraph1->SetPosition(kStart);
        QTRY_VERIFY(mForm->FilterGraph1->State() == gsPaused && mForm->FilterGraph1->Position() == kStart
                    && (file != QLatin1String("film") || mForm->VideoWindow1->framesShown() > frames));
        if (playing) {
            mForm->FilterGraph1->Play();
            QTRY_COMPARE(mForm->FilterGraph1->State(), gsPlaying);
        }
    }
    if (fullOn) {
        mForm->sbtnFullClick();
        if (QWidget *w = mForm->VideoWindow1->fullScreenWindow(); w && mForm->VideoWindow1->hasPicture())
            QVERIFY(QTest::qWaitForWindowExposed(w));
    }
    QWidget *active = mForm.get();
    if (focus == QLatin1String("knob")) {
        mForm->nobVolume->setFocus();
    } else if (focus == QLatin1String("player")) {
        mForm->setFocus();
    } else if (focus == QLatin1String("about")) {
        mAbout->Show();
        active = mAbout.get();
    } else if (focus == QLatin1String("full")) {
        active = mForm->VideoWindow1->fullScreenWindow();
        QVERIFY(active);
    }
    active->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(active));
    if (focus == QLatin1String("knob"))
        QVERIFY(mForm->nobVolume->hasFocus());
    QTest::qWait(100);  // the first frame after playing on, the window manager's focus
}

void TstInput::settle()
{
    // A key that comes in while a dialog is opening is dropped for the
    // window the dialog blocks: then another one is sent.
    const int target = mSentinel.seen + 1;
    for (int tries = 0; tries < 5; ++tries) {
        xdo({QStringLiteral("key"), QStringLiteral("F12")});
        if (fixtures::waitFor([&] { return mSentinel.seen >= target; }, 2000))
            break;
    }
    QVERIFY2(mSentinel.seen >= target, "the input never arrived");
    QTest::qWait(100);
}

QString TstInput::observe(const std::function<void()> &action, const QString &expected)
{
    QStringList modals;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&modals] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal->property("tstSeen").toBool())
            return;
        modal->setProperty("tstSeen", true);
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            modals << QStringLiteral("box ") + box->text();
            QMetaObject::invokeMethod(box, [box] { box->done(QMessageBox::Ok); }, Qt::QueuedConnection);
        } else if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            modals << (dialog->acceptMode() == QFileDialog::AcceptOpen ? QStringLiteral("open dialog")
                                                                      : QStringLiteral("save dialog"));
            QMetaObject::invokeMethod(dialog, [dialog] { dialog->reject(); }, Qt::QueuedConnection);
        } else {
            modals << QStringLiteral("modal ") + modal->metaObject()->className();
        }
    });
    const Seen before = look();
    poll.start();
    action();
    settle();
    if (expected.contains(QLatin1String("wallpaper")))
        fixtures::waitFor([this] { return QFile::exists(wallpaperPath()); }, 10000);
    poll.stop();
    Seen after = look();
    after.modals = modals;
    return changes(before, after);
}

// ---------------------------------------------------------------------------

void TstInput::keys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<bool>("fullOn");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("expected");

    const QString box = QStringLiteral("box 画面コピーしました。");
    // key, file, playing, full screen, focus, what changes
    const struct { const char *name, *key, *file; bool playing, fullOn; const char *focus; QString expected; } rows[] = {
        {"Esc in full screen", "Escape", "film", false, true, "full", "full off"},
        {"Esc in full screen, about window", "Escape", "film", false, true, "about", "full off"},
        {"Esc in full screen, knob", "Escape", "film", false, true, "knob", "full off"},
        {"Esc not in full screen", "Escape", "film", false, false, "player", ""},
        {"Esc, full screen without a file", "Escape", "none", false, true, "player", "full off"},
        {"Space pauses", "space", "film", true, false, "player", "pause"},
        {"Space plays, knob", "space", "film", false, false, "knob", "play"},
        {"Space, about window", "space", "film", false, false, "about", "play"},
        {"Space in full screen", "space", "film", false, true, "full", "play"},
        {"Ctrl+Space", "ctrl+space", "film", false, false, "player", "play"},
        {"Space without a file", "space", "none", false, false, "player", ""},
        {"Left", "Left", "film", false, false, "player", "seek -1000"},
        {"Right", "Right", "film", false, false, "knob", "seek +1000"},
        {"Shift+Right", "shift+Right", "film", false, false, "player", "seek +1000"},
        {"Right, about window", "Right", "film", false, false, "about", "seek +1000"},
        {"Left in full screen", "Left", "film", false, true, "full", "seek -1000"},
        {"Left without a file", "Left", "none", false, false, "player", ""},
        {"O", "o", "film", false, false, "player", "open dialog"},
        {"Ctrl+O", "ctrl+o", "film", false, false, "knob", "open dialog"},
        {"Shift+O", "shift+o", "none", false, false, "player", "open dialog"},
        {"O, about window", "o", "film", false, false, "about", ""},
        {"O in full screen", "o", "film", false, true, "full", ""},
        {"L", "l", "film", false, false, "player", "play"},
        {"Alt+L", "alt+l", "film", false, false, "player", "play"},
        {"L without a file", "l", "none", false, false, "player", ""},
        {"L, about window", "l", "film", false, false, "about", ""},
        {"S", "s", "film", true, false, "knob", "pause"},
        {"F", "f", "film", false, false, "player", "full picture"},
        {"F without a file", "f", "none", false, false, "player", "full value"},
        {"F, sound only", "f", "song", false, false, "player", "full value"},
        {"C", "c", "film", false, false, "player", box},
        {"K", "k", "film", false, false, "player", "wallpaper"},
        {"P", "p", "film", false, false, "player", "save dialog"},
        {"J", "j", "film", false, false, "knob", "save dialog"},
        {"B", "b", "film", false, false, "player", "save dialog"},
        {"A", "a", "none", false, false, "player", "about"},
        {"X (menu only)", "x", "film", false, false, "player", ""},
    };
    for (const auto &r : rows)
        QTest::newRow(r.name) << QString::fromLatin1(r.key) << QString::fromLatin1(r.file) << r.playing << r.fullOn
                              << QString::fromLatin1(r.focus) << r.expected;
}

void TstInput::keys()
{
    QFETCH(QString, key);
    QFETCH(QString, file);
    QFETCH(bool, playing);
    QFETCH(bool, fullOn);
    QFETCH(QString, focus);
    QFETCH(QString, expected);

    prepare(file, playing, fullOn, focus);
    QCOMPARE(observe([&] { xdo({QStringLiteral("key"), key}); }, expected), expected);
}

void TstInput::wheel_data()
{
    QTest::addColumn<QString>("over");
    QTest::addColumn<QString>("mods");
    QTest::addColumn<int>("button");  // 4: away from the user, 5: towards
    QTest::addColumn<QString>("expected");

    QTest::newRow("picture, away") << "VideoWindow1" << "" << 4 << "seek -3333";
    QTest::newRow("picture, towards") << "VideoWindow1" << "" << 5 << "seek +3333";
    QTest::newRow("Shift, volume knob") << "nobVolume" << "shift" << 4 << "seek -333";
    QTest::newRow("Ctrl, time label") << "lblTime" << "ctrl" << 5 << "seek +33";
    QTest::newRow("Alt, play button") << "sbtnPlay" << "alt" << 4 << "seek -3";
    QTest::newRow("Shift+Ctrl, track bar") << "DSTrackBar1" << "shift+ctrl" << 5 << "seek +333";
    QTest::newRow("Ctrl+Alt, seek bar") << "ProgressBar1" << "ctrl+alt" << 4 << "seek -33";
    QTest::newRow("Shift+Alt, file name") << "lblFilename" << "shift+alt" << 5 << "seek +333";
    QTest::newRow("Alt, speed knob") << "nobSpeed" << "alt" << 5 << "seek +3";
    QTest::newRow("balance knob") << "nobBalance" << "" << 5 << "seek +3333";
    QTest::newRow("level meter") << "pbarVolL" << "" << 4 << "seek -3333";
}

// One turn of the wheel over any control of the window seeks one step, once.
void TstInput::wheel()
{
    QFETCH(QString, over);
    QFETCH(QString, mods);
    QFETCH(int, button);
    QFETCH(QString, expected);

    prepare(QStringLiteral("film"), false, false, QStringLiteral("player"));
    QWidget *target = mForm->findChild<QWidget *>(over);
    QVERIFY2(target, qPrintable(over));
    xdo(pointAt(centreOf(target)));
    QTest::qWait(50);
    QCOMPARE(observe([&] { xdo(held(mods, {QStringLiteral("click"), QString::number(button)})); }), expected);
}

void TstInput::wheelWithoutTurn_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QPoint>("turn");
    QTest::addColumn<bool>("seeks");

    // A seek to where the paused film already is shows its picture anew.
    QTest::newRow("delta 0 writes the position back") << "film" << QPoint(0, 0) << true;
    QTest::newRow("sideways scroll") << "film" << QPoint(120, 0) << false;
    QTest::newRow("no file") << "none" << QPoint(0, 120) << false;
}

// Wheel events a mouse cannot make through xdotool, delivered through the
// program's own event path.
void TstInput::wheelWithoutTurn()
{
    QFETCH(QString, file);
    QFETCH(QPoint, turn);
    QFETCH(bool, seeks);

    prepare(file, false, false, QStringLiteral("player"));
    // No picture is on its way any more.
    quint64 frames;
    do {
        frames = mForm->VideoWindow1->framesShown();
        QTest::qWait(300);
    } while (frames != mForm->VideoWindow1->framesShown());
    QWidget *target = mForm->lblTime;
    const QPointF local = target->rect().center();
    QCOMPARE(observe([&] {
                 QWheelEvent e(local, target->mapToGlobal(local), QPoint(), turn, Qt::NoButton, Qt::NoModifier,
                               Qt::NoScrollPhase, false);
                 QApplication::sendEvent(target, &e);
             }),
             QString());
    if (seeks)
        QTRY_VERIFY(mForm->VideoWindow1->framesShown() > frames);
    else
        QCOMPARE(mForm->VideoWindow1->framesShown(), frames);
}

void TstInput::mouse_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<bool>("fullOn");
    QTest::addColumn<QString>("mods");
    QTest::addColumn<int>("holding");  // a button already down, 0 for none
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("expected");

    QTest::newRow("left pauses") << "film" << true << false << "" << 0 << 1 << "pause";
    QTest::newRow("left plays") << "film" << false << false << "" << 0 << 1 << "play";
    QTest::newRow("Shift+left") << "film" << false << false << "shift" << 0 << 1 << "play";
    QTest::newRow("Ctrl+Alt+left") << "film" << true << false << "ctrl+alt" << 0 << 1 << "pause";
    QTest::newRow("middle") << "film" << false << false << "" << 0 << 2 << "full picture";
    QTest::newRow("right") << "film" << false << false << "" << 0 << 3 << "popup";
    // The press of the held button has had its effect already.
    QTest::newRow("middle while left is down") << "film" << false << false << "" << 1 << 2 << "pause";
    // Held down, the middle button has sent the picture to full screen; the
    // area it left in the window takes the click.
    QTest::newRow("left while middle is down") << "film" << false << false << "" << 2 << 1 << "play";
    QTest::newRow("full screen, left") << "film" << true << true << "" << 0 << 1 << "pause";
    QTest::newRow("full screen, middle") << "film" << false << true << "" << 0 << 2 << "full off";
    QTest::newRow("full screen, right") << "film" << false << true << "" << 0 << 3 << "popup";
    QTest::newRow("no file, left") << "none" << false << false << "" << 0 << 1 << "";
    QTest::newRow("no file, middle") << "none" << false << false << "" << 0 << 2 << "full value";
    QTest::newRow("no file, full screen, middle") << "none" << false << true << "" << 0 << 2 << "full off";
    QTest::newRow("sound only, middle") << "song" << false << false << "" << 0 << 2 << "full value";
}

void TstInput::mouse()
{
    QFETCH(QString, file);
    QFETCH(bool, playing);
    QFETCH(bool, fullOn);
    QFETCH(QString, mods);
    QFETCH(int, holding);
    QFETCH(int, button);
    QFETCH(QString, expected);

    const bool fullPicture = fullOn && file == QLatin1String("film");
    prepare(file, playing, fullOn, fullPicture ? QStringLiteral("full") : QStringLiteral("player"));
    const QPoint at = fullPicture ? QGuiApplication::primaryScreen()->geometry().center() + QPoint(37, 21)
                                  : centreOf(mForm->VideoWindow1) + QPoint(37, 21);
    xdo(pointAt(at));
    if (holding) {
        mHeld = holding;
        xdo({QStringLiteral("mousedown"), QString::number(holding)});
        settle();
    }
    QCOMPARE(observe([&] { xdo(held(mods, {QStringLiteral("click"), QString::number(button)})); }), expected);
    if (button == 3) {
        // The menu opens at the pointer.
        QWidget *popup = QApplication::activePopupWidget();
        QVERIFY(popup);
        QVERIFY2((popup->geometry().topLeft() - at).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("menu at %1,%2, pointer at %3,%4")
                                .arg(popup->x()).arg(popup->y()).arg(at.x()).arg(at.y())));
    }
}

void TstInput::commands_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<bool>("fullOn");
    QTest::addColumn<QString>("text");  // menu caption or button hint
    QTest::addColumn<QString>("expected");

    const QString box = QStringLiteral("box 画面コピーしました。");
    const struct { const char *control; bool playing, fullOn; QString text, expected; } rows[] = {
        {"pmOpen", false, false, QStringLiteral("ファイルオープン(&O)"), QStringLiteral("open dialog")},
        {"pmPlay", false, false, QStringLiteral("再生(&L)"), QStringLiteral("play")},
        {"pmPause", true, false, QStringLiteral("停止(&S)"), QStringLiteral("pause")},
        {"pmFull", false, false, QStringLiteral("フルスクリーンOn/Off(&F)"), QStringLiteral("full picture")},
        {"pmCopy", false, false, QStringLiteral("画面コピー(&C)"), box},
        {"pmKabe", false, false, QStringLiteral("画面を壁紙にする(&K)"), QStringLiteral("wallpaper")},
        {"pmPNG", false, false, QStringLiteral("画面をPNG画像として保存(&P)"), QStringLiteral("save dialog")},
        {"pmJPEG", false, false, QStringLiteral("画面をJPEG画像として保存(&J)"), QStringLiteral("save dialog")},
        {"pmBMP", false, false, QStringLiteral("画面をBMP画像として保存(&B)"), QStringLiteral("save dialog")},
        {"pmAbout", false, false, QStringLiteral("About(&A)"), QStringLiteral("about")},
        {"pmSyuryo", false, false, QStringLiteral("Vidarnoの終了(&X)"), QStringLiteral("closed")},
        {"sbtnOpen", false, false, QStringLiteral("ファイルを開く"), QStringLiteral("open dialog")},
        {"sbtnPlay", false, false, QStringLiteral("再生"), QStringLiteral("play")},
        {"sbtnStop", true, false, QStringLiteral("停止"), QStringLiteral("pause")},
        {"sbtnFull", false, false, QStringLiteral("フルスクリーン(Escキーでもとに戻る)"), QStringLiteral("full picture")},
        {"sbtnCopy", false, false, QStringLiteral("画面コピー"), box},
        {"sbtnKabe", false, false, QStringLiteral("画面を壁紙にする"), QStringLiteral("wallpaper")},
        {"sbtnPNG", false, false, QStringLiteral("画面をPNG画像として保存"), QStringLiteral("save dialog")},
        {"sbtnJPEG", false, false, QStringLiteral("画面をJPEG画像として保存"), QStringLiteral("save dialog")},
        {"sbtnBMP", false, false, QStringLiteral("画面をBMP画像として保存"), QStringLiteral("save dialog")},
        {"sbtnAbout", false, false, QStringLiteral("About & Help"), QStringLiteral("about")},
        // From the menu over the full-screen picture.
        {"pmFull", false, true, QStringLiteral("フルスクリーンOn/Off(&F)"), QStringLiteral("full off")},
        {"pmPause", true, true, QStringLiteral("停止(&S)"), QStringLiteral("pause")},
    };
    for (const auto &r : rows)
        QTest::newRow(qPrintable(QString::fromLatin1(r.control) + (r.fullOn ? QStringLiteral(", full screen") : QString())))
            << QString::fromLatin1(r.control) << r.playing << r.fullOn << r.text << r.expected;
}

// Each menu item and toolbar button, clicked as a user does.
void TstInput::commands()
{
    QFETCH(QString, control);
    QFETCH(bool, playing);
    QFETCH(bool, fullOn);
    QFETCH(QString, text);
    QFETCH(QString, expected);

    prepare(QStringLiteral("film"), playing, fullOn, fullOn ? QStringLiteral("full") : QStringLiteral("player"));
    QSignalSpy closes(mForm.get(), &TFormVidarno::closeHandled);
    QString seen;
    if (control.startsWith(QLatin1String("pm"))) {
        auto *item = mForm->PopupMenu1->findChild<QAction *>(control);
        if (!item) {
            for (QAction *a : mForm->PopupMenu1->actions())
                if (a->objectName() == control)
                    item = a;
        }
        QVERIFY(item);
        QCOMPARE(item->text(), text);
        const QPoint at = fullOn ? QGuiApplication::primaryScreen()->geometry().center()
                                 : centreOf(mForm->VideoWindow1);
        xdo(pointAt(at));
        xdo({QStringLiteral("click"), QStringLiteral("3")});
        QTRY_VERIFY(QApplication::activePopupWidget() == mForm->PopupMenu1);
        QTRY_VERIFY(mForm->PopupMenu1->isVisible() && !mForm->PopupMenu1->actionGeometry(item).isEmpty());
        const QPoint itemAt = mForm->PopupMenu1->mapToGlobal(mForm->PopupMenu1->actionGeometry(item).center());
        seen = observe(
            [&] {
                xdo(pointAt(itemAt));
                xdo({QStringLiteral("click"), QStringLiteral("1")});
            },
            expected);
    } else {
        auto *button = mForm->findChild<QToolButton *>(control);
        QVERIFY(button);
        QCOMPARE(button->toolTip(), text);
        xdo(pointAt(centreOf(button)));
        seen = observe([&] { xdo({QStringLiteral("click"), QStringLiteral("1")}); }, expected);
    }
    QCOMPARE(seen, expected);
    if (expected == QLatin1String("closed")) {
        // Exactly the close of the window's own close button: handled once, placement written.
        QCOMPARE(closes.count(), 1);
        QVERIFY(QFile::exists(mForm->settingsPath()));
    }
}

// The full-screen window itself: where it is, what it shows, and that the
// picture comes back.
void TstInput::fullScreenWindow()
{
    prepare(QStringLiteral("film"), false, false, QStringLiteral("player"));
    VideoWindow *video = mForm->VideoWindow1;
    const QSize normalSize = video->size();
    mForm->sbtnFullClick();
    QWidget *full = video->fullScreenWindow();
    QVERIFY(full);
    QVERIFY(QTest::qWaitForWindowExposed(full));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QTRY_COMPARE(full->frameGeometry(), screen);
    QVERIFY(full->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(!(full->windowFlags() & Qt::WindowStaysOnTopHint));
    QVERIFY(mForm->isVisible());
    // The picture is painted there, over the whole screen (letterboxed).
    const quint64 frames = video->framesShown();
    mForm->FilterGraph1->SetPosition(kStart + 1000);
    QTRY_VERIFY(video->framesShown() > frames);
    const QImage shown = full->grab().toImage();
    QCOMPARE(shown.size(), screen.size() * full->devicePixelRatioF());
    QVERIFY(shown.pixelColor(shown.rect().center()) != QColor(Qt::black));
    // The area in the player window is black meanwhile.
    QVERIFY(video->grabPixels().pixelColor(video->rect().center()) == QColor(Qt::black));

    // F again changes nothing; Esc brings it back.
    mForm->sbtnFullClick();
    QVERIFY(full->isVisible());
    QCOMPARE(observe([] { xdo({QStringLiteral("key"), QStringLiteral("Escape")}); }), QStringLiteral("full off"));
    QVERIFY(!full->isVisible());
    QCOMPARE(video->size(), normalSize);
    QTRY_VERIFY(mForm->isActiveWindow());
    QTRY_VERIFY(video->grabPixels().pixelColor(video->rect().center()) != QColor(Qt::black));

    // In full screen, Esc that closes the menu leaves the picture where it is.
    mForm->pmFullClick();
    QVERIFY(QTest::qWaitForWindowExposed(full));
    xdo(pointAt(screen.center()));
    xdo({QStringLiteral("click"), QStringLiteral("3")});
    QTRY_VERIFY(QApplication::activePopupWidget() == mForm->PopupMenu1);
    QCOMPARE(observe([] { xdo({QStringLiteral("key"), QStringLiteral("Escape")}); }), QString());
    QVERIFY(!mForm->PopupMenu1->isVisible());

    // Closing the player window takes the full-screen window with it.
    mForm->close();
    QVERIFY(!full->isVisible());
    QVERIFY(!video->FullScreen());
}

// Keys typed into a dialog of the system's kind belong to it alone: a file
// name with a space in it neither pauses the film nor seeks.
void TstInput::keysInDialogs()
{
    prepare(QStringLiteral("film"), false, false, QStringLiteral("player"));
    const Seen before = look();
    int stage = 0;
    int target = 0;
    QString typed;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (stage == 0 && dialog->isActiveWindow()) {
            stage = 1;
            target = mSentinel.seen + 1;
            xdo({QStringLiteral("type"), QStringLiteral("a b")});
            xdo({QStringLiteral("key"), QStringLiteral("Left"), QStringLiteral("Right"), QStringLiteral("Right"),
                 QStringLiteral("F12")});
        } else if (stage == 1 && mSentinel.seen >= target) {
            stage = 2;
            if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                typed = edit->text();
            dialog->reject();
        }
    });
    // Never left hanging in the dialog.
    QTimer::singleShot(30000, this, [] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    poll.start();
    mForm->acOpen->trigger();  // returns once the dialog has closed
    poll.stop();
    QCOMPARE(stage, 2);
    QCOMPARE(typed, QStringLiteral("a b"));
    QCOMPARE(changes(before, look()), QString());
}

int main(int argc, char **argv)
{
    // A display of our own, so that the real events reach only this program.
    PrivateDisplay display;
    display.startOrShare();
    // Settings of the dialogs and the like stay with this run.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
    // Only the private display's root window may get a wallpaper.
    qunsetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("DESKTOP_SESSION");
    qunsetenv("GNOME_DESKTOP_SESSION_ID");
    qunsetenv("KDE_FULL_SESSION");
    TApplication app(argc, argv);
    TstInput t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_input.moc"
