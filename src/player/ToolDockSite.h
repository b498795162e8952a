#pragma once
// The floating window of the player's toolbars.

#include "ToolBar.h"

class QCloseEvent;

// Closing it (its close button, Alt+F4, the window menu) does not close it:
// a closed window would hide its toolbar for good. It moves to the player
// window's outer top-left corner instead, keeping its size.
class TToolDockSite : public TToolDockForm
{
    Q_OBJECT
public:
    using TToolDockForm::TToolDockForm;

protected:
    void closeEvent(QCloseEvent *event) override;
};
