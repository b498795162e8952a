// Window placement: read at creation, written at every close request.
#include "IniFile.h"
#include "Placement.h"
#include "SettingsPath.h"
#include "Unit1.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

namespace {
const QString kSection = QStringLiteral("form");
}

QString TFormVidarno::settingsPath() const
{
    return settingsFilePath(QCoreApplication::applicationFilePath());
}

void TFormVidarno::iniYomu()
{
    {
        const IniFile ini(settingsPath());
        const int top = ini.ReadInteger(kSection, QStringLiteral("top"), 0);
        const int left = ini.ReadInteger(kSection, QStringLiteral("left"), 0);
        const int height = ini.ReadInteger(kSection, QStringLiteral("height"), 700);
        const int width = ini.ReadInteger(kSection, QStringLiteral("width"), 1000);
        mStoredOuter = QRect(left, top, width, height);
    }
    // Outer bounds: until the window manager has framed the window, the frame
    // is unknown; showEvent corrects the size once it is.
    move(mStoredOuter.topLeft());
    resize(qMax(1, mStoredOuter.width()), qMax(1, mStoredOuter.height()));
    iniFormSet(*this);
}

void TFormVidarno::iniFormSet(QWidget &fm)
{
    QList<ScreenSize> monitors;
    for (QScreen *s : QGuiApplication::screens())
        monitors.append({s->geometry().width(), s->geometry().height()});
    int left = fm.x();
    int top = fm.y();
    const int width = &fm == this && !mPlacementApplied ? mStoredOuter.width() : fm.frameGeometry().width();
    const int height = &fm == this && !mPlacementApplied ? mStoredOuter.height() : fm.frameGeometry().height();
    fitToMonitors(left, top, width, height, monitors);
    fm.move(left, top);
    if (&fm == this)
        mStoredOuter.moveTo(left, top);
}

void TFormVidarno::iniKaku()
{
    // A minimised window keeps its restored bounds, a maximised one its own.
    QRect outer = frameGeometry();
    if (isMinimized()) {
        const QMargins frame(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                             frameGeometry().right() - geometry().right(),
                             frameGeometry().bottom() - geometry().bottom());
        outer = normalGeometry().marginsAdded(frame);
    }
    IniFile ini(settingsPath());
    ini.WriteIntegers(kSection, {{QStringLiteral("top"), outer.top()},
                                 {QStringLiteral("left"), outer.left()},
                                 {QStringLiteral("height"), outer.height()},
                                 {QStringLiteral("width"), outer.width()}});
}
