#pragma once
// A track bar bound to a graph: follows the position in whole seconds on its
// own 1000 ms timer while the graph plays, and seeks when the thumb is let go.

#include <QPointer>
#include <QSlider>
#include <QTimer>

#include "FilterGraph.h"

class DSTrackBar : public QSlider
{
    Q_OBJECT
public:
    explicit DSTrackBar(QWidget *parent = nullptr);

    // Listens to the graph's Play, Pause, Stop, activation and release.
    void SetFilterGraph(FilterGraph *graph);
    FilterGraph *filterGraph() const { return mGraph; }
    int TimerInterval() const { return mTimer.interval(); }
    void SetTimerInterval(int ms) { mTimer.setInterval(ms); }
    bool timerRunning() const { return mTimer.isActive(); }
    // The left button went down on the bar and has not come up yet.
    bool held() const { return mMouseDown; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void onTimer();
    void onPlayed();
    void onStopped();

    QPointer<FilterGraph> mGraph;
    QTimer mTimer;
    bool mHoldsSeeking = false;  // the graph is active
    bool mMouseDown = false;
};
