// Position display and seeking of the player window.
#include "FilterGraph.h"
#include "ShiftState.h"
#include "Unit1.h"

#include <cmath>

// Whole seconds as h:mm:ss with any separator; a negative time arrives as a
// large unsigned one.
QString TFormVidarno::JiFunByo(quint32 pos, const QString &kugiri)
{
    const quint32 seconds = pos / 1000;
    const quint32 hours = seconds / 3600;
    const quint32 minutes = (seconds % 3600) / 60;
    return QString::number(hours) + kugiri + QString::asprintf("%.2u", minutes) + kugiri
           + QString::asprintf("%.2u", seconds % 60);
}

// Every 100 ms: the label and the seek bar follow the graph. An error ends
// the tick silently; the next one starts afresh.
void TFormVidarno::Timer1Timer()
{
    try {
        const QString position = JiFunByo(quint32(FilterGraph1->Position()), QStringLiteral(":"));
        const QString duration = JiFunByo(quint32(FilterGraph1->Duration()), QStringLiteral(":"));
        lblTime->setText(position + QLatin1Char('/') + duration);
        ProgressBar1->SetPosition(FilterGraph1->Position());
    } catch (...) {
    }
}

void TFormVidarno::ProgressBar1MouseDown(Qt::MouseButton, int shift, int x, int)
{
    if (!(shift & ssLeft))
        return;
    try {
        if (!FilterGraph1->Active())
            return;
        // The outer width, border included: x stops short of it, so the
        // ratio never reaches 1.
        const int width = ProgressBar1->width();
        if (width <= 0)
            return;
        const double ratio = double(x) / double(width);
        // Halfway values go to the even neighbour.
        const double target = std::nearbyint(double(FilterGraph1->Duration()) * ratio);
        FilterGraph1->SetPosition(int(target));
    } catch (...) {
    }
}
