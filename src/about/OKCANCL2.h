#pragma once

#include <QDialog>

#include "platform/browser/EdgeBrowser.h"

class QFrame;
class QLabel;
class QTimer;

// Where the manual is looked for, for a program in programDir: beside the
// program, else in the installed data folder (<prefix>/share/vidarno), else
// beside the program anyway (the browser then shows that it is missing).
QString readmePath(const QString &programDir);

// The about and help window: icon, name and version, copyright, and the
// manual in the embedded browser. Created hidden at start-up; closing it hides
// it and the page stays loaded for the next show.
class TOKRightDlg : public QDialog
{
    Q_OBJECT
public:
    // How long start-up waits for the browser engine before giving up on it.
    static constexpr int ReadyLimitMs = 10000;

    // Builds the window and runs FormCreate, which waits (handling events) until
    // the browser is ready or the limit has passed.
    explicit TOKRightDlg(QWidget *parent = nullptr,
                         EdgeBrowser::Engine engine = EdgeBrowser::Engine::Normal,
                         int readyLimitMs = ReadyLimitMs);

    // Shows the window, or brings it to the front when it is already shown.
    void Show();

    QFrame *Panel1 = nullptr;
    QLabel *Image1 = nullptr;
    QLabel *lblExeVasion = nullptr;
    QLabel *Label2 = nullptr;
    QFrame *Bevel1 = nullptr;
    EdgeBrowser *EdgeBrowser1 = nullptr;

    // Milliseconds FormCreate spent waiting for the browser engine.
    qint64 browserWaitMs() const { return m_waitMs; }

    void FormCreate();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void centre();
    bool isCentred() const;

    int m_readyLimitMs;
    QTimer *m_frameWatch = nullptr;
    int m_frameTries = 0;
    qint64 m_waitMs = 0;
};
