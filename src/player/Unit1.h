#pragma once
// The player window.

#include "ui_TFormVidarno.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

class FilterGraph;
class PeakMeter;
class TToolDockSite;
class TToolDockObject;

class TFormVidarno : public QWidget, public Ui::TFormVidarno
{
    Q_OBJECT
public:
    // args: the command-line parameters after the program name.
    explicit TFormVidarno(const QStringList &args, QWidget *parent = nullptr);
    ~TFormVidarno() override;

    FilterGraph *FilterGraph1 = nullptr;
    QTimer *Timer1 = nullptr;
    QTimer *Timer2 = nullptr;
    QFileDialog *FileOpenDialog1 = nullptr;
    QFileDialog *FileSaveDialog1 = nullptr;
    QAction *acOpen = nullptr, *acPlay = nullptr, *acPause = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *pmOpen = nullptr, *pmPlay = nullptr, *pmPause = nullptr, *pmFull = nullptr, *pmCopy = nullptr,
            *pmKabe = nullptr, *pmPNG = nullptr, *pmJPEG = nullptr, *pmBMP = nullptr, *pmAbout = nullptr,
            *N1 = nullptr, *pmSyuryo = nullptr;
    // The output level meter of the default device; none without a sound server.
    std::unique_ptr<PeakMeter> AudioMeter;

    // Opening and playback
    void myFileOpen(const QString &filmei);
    void acOpenExecute();
    void acPlayExecute();
    void acPauseExecute();
    void dropFile(const QString &path);
    static bool hasExtension(const QString &path);
    static QString folderPart(const QString &path);
    static QString fileNamePart(const QString &path);

    // Short commands
    void playpause();
    void fullNomal();
    void sbtnFullClick();
    void pmFullClick();
    void sbtnAboutClick();
    void pmSyuryoClick();
    void videoCopy(int syu);

    // Input
    void AppMessage(QObject *receiver, QEvent *event);
    void FormKeyDown(int key, int shift);
    void FormMouseWheel(int shift, int wheelDelta);
    void VideoWindow1MouseDown(Qt::MouseButton button, int shift, int x, int y);

    // Position display and seeking
    static QString JiFunByo(quint32 pos, const QString &kugiri);
    void Timer1Timer();
    void ProgressBar1MouseDown(Qt::MouseButton button, int shift, int x, int y);

    // Sound
    void nobBalanceChange(QObject *sender);
    void nobVolumeChange(QObject *sender);
    void nobSpeedChange(QObject *sender);
    void speedChange(double rate);
    void nobBalanceMouseDown(Qt::MouseButton button, int shift, int x, int y);
    void nobVolumeMouseDown(Qt::MouseButton button, int shift, int x, int y);
    void nobSpeedMouseDown(Qt::MouseButton button, int shift, int x, int y);
    void nobBalanceMouseWheel(int shift, int wheelDelta);
    void nobVolumeMouseWheel(int shift, int wheelDelta);
    void nobSpeedMouseWheel(int shift, int wheelDelta);
    void Timer2Timer();

    // Hover preview
    void ProgressBar1MouseEnter();
    void ProgressBar1MouseMove(int shift, int x, int y);
    void ProgressBar1MouseLeave();

    // Placement
    void iniYomu();
    void iniFormSet(QWidget &fm);
    void iniKaku();
    QString settingsPath() const;
    // The session asks before logging out: the window closes as on a close
    // request (placement written) and the answer is yes. mayInteract is asked
    // before a message is shown.
    void queryEndSession(const std::function<bool()> &mayInteract);

    // Toolbars
    void toolControlAdjust();
    void FormResize();
    void ToolBar1StartDock(QObject *sender, TToolDockObject *&dragObject);
    void ToolBar3StartDock(QObject *sender, TToolDockObject *&dragObject);

signals:
    // The window's close handling has finished (placement written).
    void closeHandled();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void FormCreate(const QStringList &args);
    bool FormCloseQuery();
    void buildMenuAndActions();
    void bindInputs();
    void hidePreview();
    void setUpToolbarDocking();

    QWidget *mLastWheelTarget = nullptr;
    // The frame the window manager puts around this window, asked for before
    // the window was first shown (Qt knows it only once the window is framed).
    QMargins mFrame;
    // Outer bounds while last not minimised: what a restore gives back. The
    // window manager may still move an iconified window a little.
    QRect mRestoreOuter;
    void noteRestoreBounds();
    // While the session asks before logging out: whether a message may be shown.
    std::function<bool()> mMayInteract;
};
