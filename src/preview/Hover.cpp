// The seek bar's hover handlers of the player window, which drive the preview.
#include "FilterGraph.h"
#include "Globals.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QCursor>
#include <cmath>

void TFormVidarno::ProgressBar1MouseEnter()
{
    if (!FilterGraph1->Active() || !Form2)
        return;
    if (!PreviewLoaded) {
        // Marked first: a failing load shows a message box, and the pointer
        // coming back over the bar when it closes must not load it again.
        PreviewLoaded = true;
        Form2->myFileOpen(CurrentFileName);
    }
    Form2->show();
}

void TFormVidarno::ProgressBar1MouseMove(int, int x, int)
{
    if (!FilterGraph1->Active() || !Form2)
        return;
    const QPoint p = QCursor::pos();
    Form2->move(p.x(), p.y() - Form2->frameGeometry().height());
    try {
        FilterGraph *preview = Form2->FilterGraph1;
        if (preview->Active()) {
            const double ratio = double(x) / double(ProgressBar1->width());
            const double target = std::nearbyint(double(preview->Duration()) * ratio);
            Form2->previewAt(int(target));
        }
    } catch (...) {
    }
}

void TFormVidarno::ProgressBar1MouseLeave()
{
    if (FilterGraph1->Active() && Form2)
        Form2->hide();
}
