/*
 * The player window builds its filter graph, timers, file dialogs, actions, popup menu and
 * tool-button wiring, then hooks the application-wide key and wheel events and opens a file given
 * on the command line. Files reach myFileOpen from the open dialog, a drop or the arguments, and
 * each open is also sent to Form2 when it exists. Keys, the wheel and presses on the video toggle
 * play and pause, seek or switch full screen. Closing clears the graph and writes the placement,
 * and it never refuses. The globals below are shared with the rest of the program, above all Form2
 * and PreviewLoaded.
 */
#include "Unit1.h"

#include "Application.h"
#include "DSTrackBar.h"
#include "FilterGraph.h"
#include "Globals.h"
#include "ImageList.h"
#include "Knob.h"
#include "MediaControls.h"
#include "PeakMeter.h"
#include "ShiftState.h"
#include "Unit2.h"
#include "VideoWindow.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QSessionManager>
#include <QUrl>
#include <QWheelEvent>
#include <cmath>

// Set by every myFileOpen, also when the open then fails, and cleared when the window is
// destroyed.
QString CurrentFileName;
// Set to true before the opens of the dialog and of a drop, and set back to false at the end of
// FormCreate.
bool PreviewLoaded = false;
// Cleared by the destructor only while it still points at this window.
TFormVidarno *FormVidarno = nullptr;
TOKRightDlg *OKRightDlg = nullptr;
TForm2 *Form2 = nullptr;

TFormVidarno::TFormVidarno(const QStringList &args, QWidget *parent) : QWidget(parent)
{
    // setupUi comes first, because every later step uses the widgets it makes.
    setupUi(this);
    setObjectName(QStringLiteral("FormVidarno"));
    FormVidarno = this;
    setWindowIcon(programIcon());

    // The graph and both timers must exist before bindInputs connects their signals and before
    // FormCreate stops the timers.
    FilterGraph1 = new FilterGraph(this);
    FilterGraph1->SetVideoWindow(VideoWindow1);
    FilterGraph1->SetGraphEdit(true);
    DSTrackBar1->SetFilterGraph(FilterGraph1);

    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    Timer2 = new QTimer(this);
    Timer2->setInterval(100);

    FileOpenDialog1 = new QFileDialog(this);
    FileOpenDialog1->setFileMode(QFileDialog::ExistingFile);
    FileOpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    FileSaveDialog1 = new QFileDialog(this);
    FileSaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    FileSaveDialog1->setOption(QFileDialog::DontConfirmOverwrite);

    buildMenuAndActions();
    bindInputs();
#ifndef QT_NO_SESSIONMANAGER
    // Logging out: the player closes as on a close request; never says no.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &session) {
        // Each message that closing might show asks the session again at that moment whether
        // interaction is still allowed.
        queryEndSession([&session] { return session.allowsInteraction(); });
        session.release();
    });
#endif
    FormCreate(args);
}

TFormVidarno::~TFormVidarno()
{
    if (auto *app = qobject_cast<TApplication *>(QCoreApplication::instance())) {
        // The application hooks capture this window, so they are removed before it goes away.
        app->OnMessage = nullptr;
        app->OnDispatched = nullptr;
    }
    if (FormVidarno == this)
        FormVidarno = nullptr;
    CurrentFileName.clear();
    // Stop the streaming threads while the video window they paint into still exists.
    FilterGraph1->SetActive(false);
}

void TFormVidarno::buildMenuAndActions()
{
    // Play and pause run through reportErrors; open does not, because myFileOpen reports its own
    // failures.
    acOpen = new QAction(this);
    acOpen->setObjectName(QStringLiteral("acOpen"));
    connect(acOpen, &QAction::triggered, this, [this] { acOpenExecute(); });
    acPlay = new QAction(this);
    acPlay->setObjectName(QStringLiteral("acPlay"));
    acPlay->setToolTip(QStringLiteral("再生"));
    connect(acPlay, &QAction::triggered, this, [this] { reportErrors([this] { acPlayExecute(); }); });
    acPause = new QAction(this);
    acPause->setObjectName(QStringLiteral("acPause"));
    connect(acPause, &QAction::triggered, this, [this] { reportErrors([this] { acPauseExecute(); }); });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // Each popup item takes its icon from the image list at index picture.
    auto item = [this](const char *name, const QString &caption, int picture) {
        QAction *a = PopupMenu1->addAction(imageListIcon(picture), caption);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    // Items forward to the actions or to the same handlers the buttons and keys use, so each
    // command has one code path. Note that pmFull toggles full screen, while sbtnFull and the F
    // key only enter it.
    pmOpen = item("pmOpen", QStringLiteral("ファイルオープン(&O)"), 0);
    connect(pmOpen, &QAction::triggered, acOpen, &QAction::trigger);
    pmPlay = item("pmPlay", QStringLiteral("再生(&L)"), 2);
    connect(pmPlay, &QAction::triggered, acPlay, &QAction::trigger);
    pmPause = item("pmPause", QStringLiteral("停止(&S)"), 4);
    connect(pmPause, &QAction::triggered, acPause, &QAction::trigger);
    pmFull = item("pmFull", QStringLiteral("フルスクリーンOn/Off(&F)"), 6);
    connect(pmFull, &QAction::triggered, this, [this] { pmFullClick(); });
    pmCopy = item("pmCopy", QStringLiteral("画面コピー(&C)"), 8);
    connect(pmCopy, &QAction::triggered, this, [this] { videoCopy(0); });
    pmKabe = item("pmKabe", QStringLiteral("画面を壁紙にする(&K)"), 10);
    connect(pmKabe, &QAction::triggered, this, [this] { videoCopy(4); });
    pmPNG = item("pmPNG", QStringLiteral("画面をPNG画像として保存(&P)"), 18);
    connect(pmPNG, &QAction::triggered, this, [this] { videoCopy(1); });
    pmJPEG = item("pmJPEG", QStringLiteral("画面をJPEG画像として保存(&J)"), 20);
    connect(pmJPEG, &QAction::triggered, this, [this] { videoCopy(2); });
    pmBMP = item("pmBMP", QStringLiteral("画面をBMP画像として保存(&B)"), 22);
    connect(pmBMP, &QAction::triggered, this, [this] { videoCopy(3); });
    pmAbout = item("pmAbout", QStringLiteral("About(&A)"), 14);
    connect(pmAbout, &QAction::triggered, this, [this] { sbtnAboutClick(); });
    N1 = PopupMenu1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    pmSyuryo = item("pmSyuryo", QStringLiteral("Vidarnoの終了(&X)"), 16);
    connect(pmSyuryo, &QAction::triggered, this, [this] { pmSyuryoClick(); });
    VideoWindow1->setPopupMenu(PopupMenu1);

    // Each button takes the same image index as the popup item for the same command.
    struct Button { QToolButton *button; int picture; std::function<void()> click; };
    const Button buttons[] = {
        {sbtnOpen, 0, [this] { acOpen->trigger(); }},
        {sbtnPlay, 2, [this] { acPlay->trigger(); }},
        {sbtnStop, 4, [this] { acPause->trigger(); }},
        {sbtnFull, 6, [this] { sbtnFullClick(); }},
        {sbtnCopy, 8, [this] { videoCopy(0); }},
        {sbtnKabe, 10, [this] { videoCopy(4); }},
        {sbtnPNG, 18, [this] { videoCopy(1); }},
        {sbtnJPEG, 20, [this] { videoCopy(2); }},
        {sbtnBMP, 22, [this] { videoCopy(3); }},
        {sbtnAbout, 14, [this] { sbtnAboutClick(); }},
    };
    for (const Button &b : buttons) {
        b.button->setIcon(imageListIcon(b.picture));
        connect(b.button, &QToolButton::clicked, this, b.click);
    }
}

void TFormVidarno::bindInputs()
{
    connect(VideoWindow1, &VideoWindow::OnMouseDown, this,
            [this](Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods, bool dbl, QPoint pos) {
                // The button, modifier and double-click flags are folded into the shift bitmask
                // that the handlers test.
                VideoWindow1MouseDown(button, shiftStateFrom(mods, buttons, dbl), pos.x(), pos.y());
            });
    connect(ProgressBar1, &TProgressBar::OnMouseDown, this,
            [this](Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods, bool dbl, int x, int y) {
                ProgressBar1MouseDown(button, shiftStateFrom(mods, buttons, dbl), x, y);
            });
    connect(ProgressBar1, &TProgressBar::OnMouseEnter, this, [this] { ProgressBar1MouseEnter(); });
    connect(ProgressBar1, &TProgressBar::OnMouseLeave, this, [this] { ProgressBar1MouseLeave(); });
    connect(ProgressBar1, &TProgressBar::OnMouseMove, this,
            [this](Qt::MouseButtons buttons, Qt::KeyboardModifiers mods, int x, int y) {
                ProgressBar1MouseMove(shiftStateFrom(mods, buttons), x, y);
            });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });
    // A length learnt only after the open (MP3 without a length header) still
    // becomes the seek bar's range.
    connect(FilterGraph1, &FilterGraph::durationChanged, this, [this] {
        // A duration of zero or less, or one the seek bar already has, leaves the range alone.
        const int d = FilterGraph1->Duration();
        if (d > 0 && d != ProgressBar1->Max())
            ProgressBar1->SetMax(d);
    });

    connect(nobBalance, &TKnob::OnChange, this, [this](QObject *s) { nobBalanceChange(s); });
    connect(nobVolume, &TKnob::OnChange, this, [this](QObject *s) { nobVolumeChange(s); });
    connect(nobSpeed, &TKnob::OnChange, this, [this](QObject *s) { nobSpeedChange(s); });
    connect(nobBalance, &TKnob::OnMouseDown, this, &TFormVidarno::nobBalanceMouseDown);
    connect(nobVolume, &TKnob::OnMouseDown, this, &TFormVidarno::nobVolumeMouseDown);
    connect(nobSpeed, &TKnob::OnMouseDown, this, &TFormVidarno::nobSpeedMouseDown);
    // The wheel position is dropped; only the modifier state and the delta reach the handlers.
    connect(nobBalance, &TKnob::OnMouseWheel, this, [this](int shift, int delta, QPoint) { nobBalanceMouseWheel(shift, delta); });
    connect(nobVolume, &TKnob::OnMouseWheel, this, [this](int shift, int delta, QPoint) { nobVolumeMouseWheel(shift, delta); });
    connect(nobSpeed, &TKnob::OnMouseWheel, this, [this](int shift, int delta, QPoint) { nobSpeedMouseWheel(shift, delta); });
}

void TFormVidarno::FormCreate(const QStringList &args)
{
    // 1. The application-wide key hook; the window's own key and wheel handlers ride on it.
    if (auto *app = qobject_cast<TApplication *>(QCoreApplication::instance())) {
        // AppMessage is called with the receiver of each event the application passes to it, and
        // it filters for key presses itself.
        app->OnMessage = [this](QObject *r, QEvent *e) { AppMessage(r, e); };
        app->OnDispatched = [this](QObject *r, QEvent *e) {
            auto *w = qobject_cast<QWidget *>(r);
            if (e->type() == QEvent::Wheel && w && w->window() == this) {
                auto *we = static_cast<QWheelEvent *>(e);
                const QPoint turn = we->angleDelta();
                // X11 turns Alt+wheel into a sideways turn; a sideways scroll
                // without Alt (a tilted wheel, a touchpad) is not the wheel.
                if (turn.y() == 0 && turn.x() != 0 && !(we->modifiers() & Qt::AltModifier))
                    return;
                // A vertical turn wins over a sideways one. With Alt and a sideways turn of 120,
                // the delta is 120.
                FormMouseWheel(shiftStateFrom(we->modifiers(), we->buttons()), turn.y() != 0 ? turn.y() : turn.x());
            }
        };
    }
    // 2. The output level meter of the default device, kept for the whole run.
    AudioMeter = PeakMeter::create();
    // 3. Floating toolbars live in TToolDockSite windows.
    setUpToolbarDocking();
    // 4. Dropped files.
    setAcceptDrops(true);
    // 5.
    Timer1->stop();
    Timer2->stop();
    // 6.
    iniYomu();
    // The desktop's media controls and media keys.
    new MediaControls(this);
    // 7.
    if (!args.isEmpty())
        myFileOpen(args.first());
    // 8.
    nobBalance->setToolTip(QStringLiteral("音左右バランス(中ボタンクリック:リセット)"));
    // 9.
    PreviewLoaded = false;
}

// Each step can throw, and the first one that does skips every later step. A failed open can
// therefore leave the timers stopped and keep the old title and range, while CurrentFileName
// already holds the new name.
void TFormVidarno::myFileOpen(const QString &filmei)
{
    CurrentFileName = filmei;
    hidePreview();
    try {
        // The graph is emptied and taken down before it is brought up again, so the new file
        // renders into a fresh graph.
        FilterGraph1->ClearGraph();
        FilterGraph1->SetActive(false);
        FilterGraph1->SetActive(true);
        FilterGraph1->RenderFile(filmei);
        // Each knob's change handler runs, also at the value it already shows,
        // so the new graph gets balance 0, volume 5 and rate 1.0.
        nobBalance->SetPosition(0);
        nobVolume->SetPosition(5);
        nobSpeed->SetPosition(10);
        int w = 0, h = 0;
        // If the size is unknown or not positive, the label keeps the previous file's text.
        if (FilterGraph1->VideoSize(w, h) && w > 0 && h > 0)
            lblSize->setText(QString::asprintf("%dx%d", w, h));
        FilterGraph1->SetPosition(0);
        FilterGraph1->Play();
        Timer1->start();
        Timer2->start();
        // For "/home/u/a.mp4" the title becomes "/home/u" and the label "a.mp4".
        setWindowTitle(folderPart(filmei));
        lblFilename->setText(fileNamePart(filmei));
        lblFilename->setToolTip(lblFilename->text());
        ProgressBar1->SetMin(0);
        // This may be zero for a file that reports no length yet; the durationChanged handler
        // fills it in later.
        ProgressBar1->SetMax(FilterGraph1->Duration());
        ProgressBar1->SetPosition(0);
    } catch (const std::exception &) {
        ShowInformation(this, QStringLiteral("Vidarno main"),
                        filmei + QStringLiteral("\r\n上記ファイルを開けませんでした。\r\n"
                                                "対応するメディアファイルではない可能性があります。"));
    }
}

void TFormVidarno::acOpenExecute()
{
    // A cancelled dialog changes nothing, not even PreviewLoaded.
    if (FileOpenDialog1->exec() != QDialog::Accepted || FileOpenDialog1->selectedFiles().isEmpty())
        return;
    const QString name = FileOpenDialog1->selectedFiles().first();
    // Marked before the opens: a message box of a failing open gives the
    // pointer back to the seek bar, whose entry must not load the preview again.
    PreviewLoaded = true;
    myFileOpen(name);
    if (Form2)
        Form2->myFileOpen(name);
}

void TFormVidarno::acPlayExecute()
{
    FilterGraph1->Play();
}

void TFormVidarno::acPauseExecute()
{
    FilterGraph1->Pause();
}

namespace {

// A path that starts with a drive ("C:\x.mp4", "C:x.mp4") or a share
// ("\\server\x.mp4") splits at "\" too; in any other path "\" and ":" are
// ordinary characters of a name ("Ep 1: Start.mp4").
bool windowsStyle(const QString &path)
{
    // The drive letter must be an ASCII letter. "C:x.mp4" and "\\\\srv\\x" match, while "Ep 1:
    // Start.mp4" does not, because its second character is 'p'.
    return (path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).unicode() < 128 && path.at(0).isLetter())
           || path.startsWith(QLatin1String("\\\\"));
}

bool isSeparator(const QString &path, int i)
{
    // A backslash counts only in a Windows-style path.
    return path.at(i) == QLatin1Char('/') || (path.at(i) == QLatin1Char('\\') && windowsStyle(path));
}

int lastSeparator(const QString &path)
{
    // Returns -1 when there is no separator at all.
    int i = path.lastIndexOf(QLatin1Char('/'));
    if (windowsStyle(path))
        i = qMax(i, path.lastIndexOf(QLatin1Char('\\')));
    return i;
}

} // namespace

bool TFormVidarno::hasExtension(const QString &path)
{
    // Only a dot after the last separator counts. "/a.b/c" has none, while "/x/.cfg" has one.
    return path.indexOf(QLatin1Char('.'), lastSeparator(path) + 1) >= 0;
}

QString TFormVidarno::folderPart(const QString &path)
{
    // With no separator the folder part is empty.
    const int i = lastSeparator(path);
    if (i < 0)
        return QString();
    // A root keeps its separator ("/" or "C:\"), any other folder loses it.
    if (i == 0 || (path.at(i - 1) == QLatin1Char(':') && windowsStyle(path)) || isSeparator(path, i - 1))
        return path.left(i + 1);
    return path.left(i);
}

QString TFormVidarno::fileNamePart(const QString &path)
{
    int i = lastSeparator(path);
    // A drive colon also splits, so "C:x.mp4" gives "x.mp4". In a POSIX path a colon stays part of
    // the name.
    if (windowsStyle(path))
        i = qMax(i, path.lastIndexOf(QLatin1Char(':')));
    return path.mid(i + 1);
}

void TFormVidarno::dragEnterEvent(QDragEnterEvent *event)
{
    // Drags that carry no URLs are not accepted, so they cannot be dropped here.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

namespace {

// The dropped items in order. A uri-list may carry comment lines ("#..."),
// which QMimeData::urls() would return as items, and file://localhost/ names
// the same local file as file:/// (QUrl would make it a network share).
QList<QUrl> droppedUrls(const QMimeData *mime)
{
    QList<QUrl> urls;
    const QByteArray list = mime->data(QStringLiteral("text/uri-list"));
    if (list.isEmpty()) {
        // Without a uri-list, the URLs Qt parsed from the drag are used as given.
        urls = mime->urls();
    } else {
        for (const QByteArray &line : list.split('\n')) {
            const QByteArray item = line.trimmed();
            if (!item.isEmpty() && !item.startsWith('#'))
                urls.append(QUrl::fromEncoded(item));
        }
    }
    for (QUrl &url : urls)
        if (url.isLocalFile() && url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
            url.setHost(QString());
    return urls;
}

} // namespace

void TFormVidarno::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = droppedUrls(event->mimeData());
    if (urls.isEmpty())
        return;
    // Only the first item, and only a local one: a remote address is not opened.
    const QUrl &first = urls.first();
    // A remote first item is refused without accepting the drop, and later items are never tried.
    if (!first.isLocalFile())
        return;
    event->acceptProposedAction();
    const QString path = first.toLocalFile();
    // Leave the drag-and-drop handling before any message box opens.
    QMetaObject::invokeMethod(this, [this, path] { dropFile(path); }, Qt::QueuedConnection);
}

void TFormVidarno::dropFile(const QString &path)
{
    // A path with no dot in its last part is taken for a folder and refused with a message.
    if (hasExtension(path)) {
        PreviewLoaded = true;  // before the opens, as in acOpenExecute
        myFileOpen(path);
        if (Form2)
            Form2->myFileOpen(path);
    } else {
        ShowInformation(this, QStringLiteral("Vidarno"),
                        QStringLiteral("ドロップされたのはフォルダなので開けません\r\nファイルをドロップしてください"));
    }
}

void TFormVidarno::playpause()
{
    // Only the paused and playing states toggle; in any other state nothing happens.
    const TGraphState s = FilterGraph1->State();
    if (s == gsPaused)
        FilterGraph1->SetState(gsPlaying);
    else if (s == gsPlaying)
        FilterGraph1->SetState(gsPaused);
}

void TFormVidarno::fullNomal()
{
    VideoWindow1->SetFullScreen(!VideoWindow1->FullScreen());
}

void TFormVidarno::sbtnFullClick()
{
    VideoWindow1->SetFullScreen(true);
}

void TFormVidarno::pmFullClick()
{
    fullNomal();
}

void TFormVidarno::pmSyuryoClick()
{
    close();
}

// The switch below runs for every key press in the application, whichever window has focus. Left
// and Right move the position by 1000 in the graph's units.
void TFormVidarno::AppMessage(QObject *receiver, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return;
    auto *ke = static_cast<QKeyEvent *>(event);
    switch (ke->key()) {
    case Qt::Key_Escape:
        if (VideoWindow1->FullScreen())
            VideoWindow1->SetFullScreen(false);
        break;
    case Qt::Key_Space:
        reportErrors([this] { playpause(); });
        break;
    case Qt::Key_Left:
        FilterGraph1->SetPosition(FilterGraph1->Position() - 1000);
        break;
    case Qt::Key_Right:
        FilterGraph1->SetPosition(FilterGraph1->Position() + 1000);
        break;
    default:
        break;
    }
    // The window sees the keys of all its controls first.
    auto *w = qobject_cast<QWidget *>(receiver);
    if (w && w->window() == this)
        FormKeyDown(ke->key(), shiftStateFrom(ke->modifiers(), QGuiApplication::mouseButtons()));
}

void TFormVidarno::FormKeyDown(int key, int)
{
    // The shift state is ignored, so Shift+O opens as well.
    switch (key) {
    case Qt::Key_O:
        acOpen->trigger();
        break;
    case Qt::Key_L:
        acPlay->trigger();
        break;
    case Qt::Key_S:
        acPause->trigger();
        break;
    case Qt::Key_F:
        sbtnFullClick();
        break;
    case Qt::Key_C:
        videoCopy(0);
        break;
    case Qt::Key_K:
        videoCopy(4);
        break;
    case Qt::Key_P:
        videoCopy(1);
        break;
    case Qt::Key_J:
        videoCopy(2);
        break;
    case Qt::Key_B:
        videoCopy(3);
        break;
    case Qt::Key_A:
        sbtnAboutClick();
        break;
    default:
        break;
    }
}

void TFormVidarno::FormMouseWheel(int shift, int wheelDelta)
{
    // Shift wins over Ctrl, and Ctrl over Alt. A turn of +120 without modifiers moves the position
    // back by 3333, and a negative turn moves it forward by the same step; only the sign of the
    // delta counts. A failing seek is dropped silently.
    int step = 3333;
    if (shift & ssShift)
        step = 333;
    else if (shift & ssCtrl)
        step = 33;
    else if (shift & ssAlt)
        step = 3;
    try {
        const int sign = (wheelDelta > 0) - (wheelDelta < 0);
        FilterGraph1->SetPosition(FilterGraph1->Position() - step * sign);
    } catch (...) {
    }
}

void TFormVidarno::VideoWindow1MouseDown(Qt::MouseButton, int shift, int, int)
{
    reportErrors([&] {
        // Left is tested first, so a press with left and middle held toggles play only.
        if (shift & ssLeft)
            playpause();
        else if (shift & ssMiddle)
            fullNomal();
    });
}

bool TFormVidarno::FormCloseQuery()
{
    // The graph is emptied and stopped first, so playback ends even when the write below fails.
    FilterGraph1->ClearGraph();
    FilterGraph1->SetActive(false);
    // A placement that cannot be written is reported, and the window still
    // closes: a player that cannot save must not stay open for good.
    try {
        iniKaku();
    } catch (const std::exception &e) {
        // Outside a session query mMayInteract is empty, so the error is always shown.
        if (!mMayInteract || mMayInteract())
            TApplication::ShowException(e);
    }
    return true;
}

void TFormVidarno::queryEndSession(const std::function<bool()> &mayInteract)
{
    if (!isVisible())
        return; // closed already
    // close() runs closeEvent at once, so FormCloseQuery sees this function for exactly that one
    // call.
    mMayInteract = mayInteract;
    close();
    mMayInteract = nullptr;
}

void TFormVidarno::closeEvent(QCloseEvent *event)
{
    // The preview and full screen are left before the close query runs and the placement is
    // written.
    hidePreview();
    if (VideoWindow1->FullScreen())
        VideoWindow1->SetFullScreen(false);
    event->setAccepted(FormCloseQuery());
    // Emitted whether or not the close was accepted.
    emit closeHandled();
}

void TFormVidarno::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The toolbar widths follow the new width, and the bounds a restore should give back are
    // recorded.
    FormResize();
    noteRestoreBounds();
}

void TFormVidarno::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    noteRestoreBounds();
}

void TFormVidarno::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Minimising the window hides the preview window.
    if (event->type() == QEvent::WindowStateChange && isMinimized())
        hidePreview();
}

void TFormVidarno::hidePreview()
{
    if (Form2)
        Form2->hide();
}
