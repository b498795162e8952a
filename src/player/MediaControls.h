#pragma once
// The player window answering the desktop's media controls and media keys:
// requests become the window's own commands, and the desktop is kept told of
// what plays.

#include <QElapsedTimer>
#include <QObject>

class MprisService;
class QTimer;
class TFormVidarno;

class MediaControls : public QObject
{
    Q_OBJECT
public:
    // Offers the window on the session bus; without one it stays silent.
    explicit MediaControls(TFormVidarno *form);
    ~MediaControls() override;

    MprisService *service() const { return mService; }

private:
    void refresh();
    void positionMoved(qint64 ms);
    void watchPosition();

    TFormVidarno *mForm;
    MprisService *mService = nullptr;
    QTimer *mPoll = nullptr;
    // Counts the opens, so opening the same file again is a new track.
    quint64 mOpens = 0;
    // Where playback stood at the last look: a jump away from where it
    // should be by now was a seek.
    qint64 mLastPositionMs = -1;
    QElapsedTimer mSinceLastLook;
};
