#pragma once
#include <QString>

class TFormVidarno;
class TOKRightDlg;
class TForm2;

// The path last passed to the player's open, also when that open failed.
extern QString CurrentFileName;
// True once the preview window's graph holds the current file.
extern bool PreviewLoaded;

// The program's three windows, created at start-up in this order.
extern TFormVidarno *FormVidarno;
extern TOKRightDlg *OKRightDlg;
extern TForm2 *Form2;
