// The balance, volume and speed knobs of the player window.
#include "Colors.h"
#include "FilterGraph.h"
#include "Knob.h"
#include "ShiftState.h"
#include "Unit1.h"

#include <QLocale>

namespace {
// Line colour the balance and speed knobs take whenever they sit off their reset position; at the
// reset position they are painted clNavy.
constexpr quint32 kTomatoRed = 4678655;
// Volume line colour for positions 4 and 5.
constexpr quint32 kOrange = 42495;

// Reduces any wheel delta to -1, 0 or +1, so a fast turn of 240 moves a knob by exactly one notch,
// the same as a turn of 120.
int wheelSign(int delta)
{
    return (delta > 0) - (delta < 0);
}
} // namespace

void TFormVidarno::nobBalanceChange(QObject *)
{
    const int p = nobBalance->Position();
    // Position 0 is the centre and the only navy one.
    nobBalance->SetLineColor(p == 0 ? clNavy : kTomatoRed);
    nobBalance->setToolTip(QStringLiteral("音左右バランス(中ボタンクリック:リセット) -左,+右=") + QString::number(p));
    // The graph gets the position times -1000, with the sign turned round: p = 3 is sent as -3000.
    FilterGraph1->SetBalance(p * -1000);
}

void TFormVidarno::nobVolumeChange(QObject *)
{
    const int p = nobVolume->Position();
    nobVolume->setToolTip(QStringLiteral("音量=") + QString::number(p));
    quint32 color;
    // Colour rises in bands of two positions: 0-1 navy, 2-3 green, 4-5 orange, 6-7 maroon, 8-9
    // fuchsia, anything above 9 red; p = 6 gives maroon.
    if (p <= 1)
        color = clNavy;
    else if (p <= 3)
        color = clGreen;
    else if (p <= 5)
        color = kOrange;
    else if (p <= 7)
        color = clMaroon;
    else if (p <= 9)
        color = clFuchsia;
    else
        color = clRed;
    nobVolume->SetLineColor(color);
    // p = 4 is sent as 4000.
    FilterGraph1->SetVolume(p * 1000);
}

void TFormVidarno::nobSpeedChange(QObject *)
{
    // The position counts tenths of normal speed: 10 is 1.0, 15 is 1.5.
    const int p = nobSpeed->Position();
    nobSpeed->SetLineColor(p == 10 ? clNavy : kTomatoRed);
    // 15 significant digits hide binary rounding: 3 * 0.1 shows as 0.3 rather than
    // 0.30000000000000004.
    nobSpeed->setToolTip(QStringLiteral("再生速度=") + QLocale().toString(p * 0.1, 'g', 15));
    speedChange(p * 0.1);
}

void TFormVidarno::speedChange(double rate)
{
    // With no active graph the knob still moves and recolours, but no rate is sent.
    if (FilterGraph1->Active())
        FilterGraph1->SetRate(rate);
}

void TFormVidarno::nobBalanceMouseDown(Qt::MouseButton, int shift, int, int)
{
    // The middle button puts each knob back at its neutral position: 0 for balance and volume, 10
    // for speed.
    if (shift & ssMiddle)
        nobBalance->SetPosition(0);
}

void TFormVidarno::nobVolumeMouseDown(Qt::MouseButton, int shift, int, int)
{
    if (shift & ssMiddle)
        nobVolume->SetPosition(0);
}

void TFormVidarno::nobSpeedMouseDown(Qt::MouseButton, int shift, int, int)
{
    if (shift & ssMiddle)
        nobSpeed->SetPosition(10);
}

// Ctrl steps the knob one notch; the window's wheel handler seeks as well.
void TFormVidarno::nobBalanceMouseWheel(int shift, int wheelDelta)
{
    // The step is subtracted, so a positive delta lowers the position by one; without Ctrl these
    // handlers leave the knob unchanged.
    if (shift & ssCtrl)
        nobBalance->SetPosition(nobBalance->Position() - wheelSign(wheelDelta));
}

void TFormVidarno::nobVolumeMouseWheel(int shift, int wheelDelta)
{
    if (shift & ssCtrl)
        nobVolume->SetPosition(nobVolume->Position() - wheelSign(wheelDelta));
}

void TFormVidarno::nobSpeedMouseWheel(int shift, int wheelDelta)
{
    if (shift & ssCtrl)
        nobSpeed->SetPosition(nobSpeed->Position() - wheelSign(wheelDelta));
}
