// Window placement: read at creation, written at every close request. The
// stored values are the window's outer bounds, frame and title bar included,
// as the window manager reports them.
#include "FrameExtents.h"
#include "IniFile.h"
#include "Placement.h"
#include "SettingsPath.h"
#include "Unit1.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace {

const QString kSection = QStringLiteral("form");

// A hand-edited file may hold any 32-bit value. Positions and sizes beyond
// what a window can have are brought into Qt's range (a window of 16777215
// pixels is off every desktop all the same, so the check gives the same
// answer) and rectangle arithmetic cannot overflow.
int toWindowRange(int v)
{
    return qBound(-QWIDGETSIZE_MAX, v, QWIDGETSIZE_MAX);
}

// The frame around the top-level window w. Qt knows it once the window
// manager has framed the shown window; before that `asked` stands in. A
// maximised window may really have none.
QMargins frameAround(const QWidget &w, const QMargins &asked)
{
    const QRect f = w.frameGeometry();
    const QRect g = w.geometry();
    const QMargins known(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
    if (known.isNull() && !(w.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return asked;
    return known;
}

// For a window manager that cannot tell the frame before the window is
// mapped: the window goes up with its outer bounds as its inner ones and is
// set right as soon as the frame is known (a short visible correction). Without
// it, every run would grow the window by its frame.
class LateFramePlacement : public QObject
{
public:
    LateFramePlacement(QWidget *window, std::function<void(const QMargins &)> learned)
        : QObject(window), m_window(window), m_learned(std::move(learned))
    {
        window->installEventFilter(this);
        m_poll.setInterval(20);
        connect(&m_poll, &QTimer::timeout, this, [this] { check(); });
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show && !m_poll.isActive()) {
            m_outer = m_window->geometry();
            m_deadline = QDeadlineTimer(3000);
            m_poll.start();
        }
        return false;
    }

private:
    void check()
    {
        const QMargins frame = frameAround(*m_window, QMargins());
        if (frame.isNull() && !m_deadline.hasExpired())
            return;
        m_poll.stop();
        // Left alone when the user has already moved, sized or maximised it.
        if (!frame.isNull() && !(m_window->windowState() & ~Qt::WindowActive) && m_window->geometry() == m_outer) {
            m_window->setGeometry(m_outer.marginsRemoved(frame));
            m_learned(frame);
        }
        m_window->removeEventFilter(this);
        deleteLater();
    }

    QWidget *m_window;
    std::function<void(const QMargins &)> m_learned;
    QTimer m_poll;
    QDeadlineTimer m_deadline;
    QRect m_outer;
};

} // namespace

QString TFormVidarno::settingsPath() const
{
    return settingsFilePath(QCoreApplication::applicationFilePath());
}

void TFormVidarno::iniYomu()
{
    QRect outer;
    {
        const IniFile ini(settingsPath());
        const int top = ini.ReadInteger(kSection, QStringLiteral("top"), 0);
        const int left = ini.ReadInteger(kSection, QStringLiteral("left"), 0);
        const int height = ini.ReadInteger(kSection, QStringLiteral("height"), 700);
        const int width = ini.ReadInteger(kSection, QStringLiteral("width"), 1000);
        outer = QRect(toWindowRange(left), toWindowRange(top), toWindowRange(width), toWindowRange(height));
    }
    // The window manager is asked for the frame before the window is first
    // shown, so that the window comes up at its outer bounds at once. The
    // inner bounds are then what Qt places (the window manager keeps the inner
    // window where it is asked to be and puts the frame around it).
    winId();
    const std::optional<QMargins> frame = requestFrameExtents(windowHandle());
    mFrame = frame.value_or(QMargins());
    if (!frame)
        new LateFramePlacement(this, [this](const QMargins &f) { mFrame = f; });
    setGeometry(outer.marginsRemoved(mFrame));
    iniFormSet(*this);
}

void TFormVidarno::iniFormSet(QWidget &fm)
{
    QList<ScreenSize> monitors;
    for (QScreen *s : QGuiApplication::screens())
        monitors.append({s->geometry().width(), s->geometry().height()});
    const QMargins frame = frameAround(fm, &fm == this ? mFrame : QMargins());
    const QRect outer = fm.geometry().marginsAdded(frame);
    int left = outer.left();
    int top = outer.top();
    fitToMonitors(left, top, outer.width(), outer.height(), monitors);
    if (left != outer.left() || top != outer.top())
        fm.setGeometry(QRect(QPoint(left, top), outer.size()).marginsRemoved(frame));
}

void TFormVidarno::noteRestoreBounds()
{
    if (isVisible() && !isMinimized())
        mRestoreOuter = geometry().marginsAdded(frameAround(*this, mFrame));
}

void TFormVidarno::iniKaku()
{
    // The bounds the window has, or gets back when it is restored: a
    // minimised window keeps its bounds meanwhile, one minimised from
    // maximised its maximised bounds.
    const QRect outer = isMinimized() && mRestoreOuter.isValid()
                            ? mRestoreOuter
                            : geometry().marginsAdded(frameAround(*this, mFrame));
    IniFile ini(settingsPath());
    ini.WriteIntegers(kSection, {{QStringLiteral("top"), outer.top()},
                                 {QStringLiteral("left"), outer.left()},
                                 {QStringLiteral("height"), outer.height()},
                                 {QStringLiteral("width"), outer.width()}});
}
