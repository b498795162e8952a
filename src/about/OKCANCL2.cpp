#include "OKCANCL2.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace {

const char *const readmeName = "readme_Vidarno.pdf";

// Our own picture, for builds that carry no icon resource.
QPixmap drawnIcon()
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 128), 1.5));
    p.setBrush(QColor(40, 90, 170));
    p.drawRoundedRect(QRectF(2, 2, 28, 28), 6, 6);
    QPainterPath play;
    play.moveTo(12, 9);
    play.lineTo(24, 16);
    play.lineTo(12, 23);
    play.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(play);
    return pm;
}

QPixmap programIcon()
{
    for (const char *res : {":/icons/vidarno.svg", ":/icons/vidarno.png"}) {
        const QString name = QString::fromLatin1(res);
        if (QFileInfo::exists(name)) {
            const QPixmap pm = QIcon(name).pixmap(32, 32);
            if (!pm.isNull())
                return pm;
        }
    }
    const QIcon appIcon = QApplication::windowIcon();
    if (!appIcon.isNull())
        return appIcon.pixmap(32, 32);
    return drawnIcon();
}

} // namespace

QString readmePath(const QString &programDir)
{
    const QString beside = QDir(programDir).filePath(QLatin1String(readmeName));
    if (QFileInfo::exists(beside))
        return beside;
    const QString installed = QDir::cleanPath(
        programDir + QStringLiteral("/../share/vidarno/") + QLatin1String(readmeName));
    if (QFileInfo::exists(installed))
        return installed;
    return beside;
}

TOKRightDlg::TOKRightDlg(QWidget *parent, EdgeBrowser::Engine engine, int readyLimitMs)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint),
      m_readyLimitMs(readyLimitMs)
{
    setObjectName(QStringLiteral("OKRightDlg"));
    setWindowTitle(QStringLiteral("Vidarno"));
    setFixedSize(884, 761);
    setSizeGripEnabled(false);
    // Only the player window ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);

    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    setAutoFillBackground(true);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::NoFrame);
    Panel1->setGeometry(0, 0, 884, 60);

    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(8, 8, 32, 32);
    Image1->setPixmap(programIcon());

    QFont labelFont = font();
    labelFont.setPixelSize(15);

    lblExeVasion = new QLabel(QStringLiteral("Vidarno"), Panel1);
    lblExeVasion->setObjectName(QStringLiteral("lblExeVasion"));
    lblExeVasion->setFont(labelFont);
    lblExeVasion->move(56, 8);

    Label2 = new QLabel(QStringLiteral("Copyright © 2026 Vidarno developers"), Panel1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setFont(labelFont);
    Label2->move(56, 34);
    Label2->adjustSize();

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(0, 60, 884, 701);

    EdgeBrowser1 = new EdgeBrowser(this, engine);
    EdgeBrowser1->setObjectName(QStringLiteral("EdgeBrowser1"));
    EdgeBrowser1->setGeometry(0, 60, 884, 701);

    m_frameWatch = new QTimer(this);
    m_frameWatch->setInterval(20);
    connect(m_frameWatch, &QTimer::timeout, this, [this] {
        if (!isVisible() || --m_frameTries <= 0) {
            m_frameWatch->stop();
        } else if (windowHandle() && windowHandle()->isExposed() && frameGeometry().size() != size()) {
            // Up and framed: centred again with the frame counted, and in case
            // the window manager placed the window by its own rule meanwhile.
            m_frameWatch->stop();
            if (!isCentred())
                centre();
        }
    });

    FormCreate();
}

void TOKRightDlg::FormCreate()
{
    lblExeVasion->setText(QStringLiteral("Vidarno V2.4"));
    lblExeVasion->adjustSize();

    QElapsedTimer waited;
    waited.start();
    if (!EdgeBrowser1->WebViewCreated()) {
        EdgeBrowser1->CreateWebView();
        // The engine comes up through the event queue, so the wait handles
        // events, 100 ms at a time, and ends as soon as the engine answers.
        // (Sleeping between single passes over the queue starves the engine:
        // it then needs some ten seconds instead of one.)
        QEventLoop loop;
        QTimer step;
        step.setSingleShot(true);
        connect(&step, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(EdgeBrowser1, &EdgeBrowser::created, &loop, &QEventLoop::quit);
        connect(EdgeBrowser1, &EdgeBrowser::failed, &loop, &QEventLoop::quit);
        while (!EdgeBrowser1->WebViewCreated() && !EdgeBrowser1->CreationFailed()
               && waited.elapsed() < m_readyLimitMs) {
            step.start(int(qBound(qint64(1), m_readyLimitMs - waited.elapsed(), qint64(100))));
            loop.exec();
        }
    }
    m_waitMs = waited.elapsed();

    const QString readme = readmePath(QCoreApplication::applicationDirPath());
    if (!EdgeBrowser1->WebViewCreated()) {
        // Start anyway; should the engine come up later, the manual still appears.
        EdgeBrowser1->ShowNote(
            QStringLiteral("マニュアルを表示できません (ブラウザーエンジンを起動できませんでした)\n\n")
            + readme);
    }
    EdgeBrowser1->Navigate(readme);
}

void TOKRightDlg::Show()
{
    show();
    raise();
    activateWindow();
}

void TOKRightDlg::centre()
{
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        const QSize outer = frameGeometry().size();
        move(area.x() + (area.width() - outer.width()) / 2,
             area.y() + (area.height() - outer.height()) / 2);
    }
}

bool TOKRightDlg::isCentred() const
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return !screen || (frameGeometry().center() - screen->geometry().center()).manhattanLength() <= 2;
}

void TOKRightDlg::showEvent(QShowEvent *event)
{
    // Centred on the screen every time it is shown, wherever it was moved.
    centre();
    QDialog::showEvent(event);
    // The window manager tells the size of its frame only once the window is
    // up, which takes seconds on a busy machine; centre again once it is known.
    m_frameTries = 500;
    m_frameWatch->start();
}

void TOKRightDlg::keyPressEvent(QKeyEvent *event)
{
    // The window closes by its close button only, not by Esc like a plain dialog.
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}
