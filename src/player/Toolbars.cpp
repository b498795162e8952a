// Toolbars: dragging them out and back in, and widths that follow the window.
#include "ToolDockSite.h"
#include "Unit1.h"

void TFormVidarno::setUpToolbarDocking()
{
    // Every toolbar that floats lives in a TToolDockSite.
    for (TToolBar *tb : {ToolBar1, ToolBar3})
        tb->FloatingDockSiteClass = [](TToolBar *control, QWidget *owner) -> TToolDockForm * {
            return new TToolDockSite(control, owner);
        };
    ToolBar1->OnStartDock = [this](QObject *sender, TToolDockObject *&dragObject) {
        ToolBar1StartDock(sender, dragObject);
    };
    ToolBar3->OnStartDock = [this](QObject *sender, TToolDockObject *&dragObject) {
        ToolBar3StartDock(sender, dragObject);
    };
}

void TFormVidarno::ToolBar1StartDock(QObject *sender, TToolDockObject *&dragObject)
{
    ControlBar1->SetHeight(25);
    ControlBar1->SetAutoSize(true);
    dragObject = new TToolDockObject(qobject_cast<TToolBar *>(sender));
    toolControlAdjust();
    ToolBar1->SetHeight(25);
}

void TFormVidarno::ToolBar3StartDock(QObject *sender, TToolDockObject *&dragObject)
{
    ControlBar3->SetHeight(50);
    ControlBar3->SetAutoSize(true);
    dragObject = new TToolDockObject(qobject_cast<TToolBar *>(sender));
    toolControlAdjust();
    ToolBar3->SetHeight(50);
}

// Each step reads the width the step before has just set; a remainder of
// zero or less is kept as computed (the panel then shows nothing).
void TFormVidarno::toolControlAdjust()
{
    SetControlWidth(ToolBar1, ControlBar1->width());
    SetControlWidth(pnlTB1_2, ControlWidth(ToolBar1) - ControlWidth(pnlTB1_1));
    SetControlWidth(ToolBar3, ControlBar3->width());
    SetControlWidth(pnlTB3_2, ControlWidth(ToolBar3) - ControlWidth(pnlTB3_1));
    SetControlWidth(pnlSeek, ControlWidth(pnlTB3_2));
}

void TFormVidarno::FormResize()
{
    toolControlAdjust();
}
