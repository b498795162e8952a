/*
 * Answers the About click by showing OKRightDlg when it exists.
 */
#include "Globals.h"
#include "OKCANCL2.h"
#include "Unit1.h"

void TFormVidarno::sbtnAboutClick()
{
    if (OKRightDlg)
        OKRightDlg->Show();
}
