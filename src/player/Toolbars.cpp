// Toolbar widths follow the window.
#include "Unit1.h"

namespace {
void setWidth(QWidget *w, int width)
{
    // The computed width is kept as given; on screen a negative one shows as nothing.
    w->setProperty("Width", width);
    w->resize(qMax(0, width), w->height());
}
int widthOf(QWidget *w)
{
    const QVariant v = w->property("Width");
    return v.isValid() ? v.toInt() : w->width();
}
} // namespace

void TFormVidarno::toolControlAdjust()
{
    setWidth(ToolBar1, ControlBar1->width());
    setWidth(pnlTB1_2, widthOf(ToolBar1) - widthOf(pnlTB1_1));
    setWidth(ToolBar3, ControlBar3->width());
    setWidth(pnlTB3_2, widthOf(ToolBar3) - widthOf(pnlTB3_1));
    setWidth(pnlSeek, widthOf(pnlTB3_2));
}

void TFormVidarno::FormResize()
{
    toolControlAdjust();
}
