#include "ToolDockSite.h"

#include <QCloseEvent>

void TToolDockSite::closeEvent(QCloseEvent *event)
{
    QWidget *owner = Owner();
    // Once the player window has closed, the program is ending: let it go.
    if (!owner || !owner->isVisible()) {
        TToolDockForm::closeEvent(event);
        return;
    }
    PlaceFrameAt(owner->frameGeometry().topLeft());
    event->ignore();
}
