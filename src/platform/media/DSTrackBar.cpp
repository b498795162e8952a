#include "DSTrackBar.h"
#include "FilterGraph.h"

#include <QMouseEvent>
#include <QStyle>

DSTrackBar::DSTrackBar(QWidget *parent) : QSlider(Qt::Horizontal, parent)
{
    mTimer.setInterval(1000);
    connect(&mTimer, &QTimer::timeout, this, &DSTrackBar::onTimer);
    setRange(0, 10);
    setTickPosition(QSlider::TicksBelow);
    setTracking(true);
}

void DSTrackBar::SetFilterGraph(FilterGraph *graph)
{
    if (mGraph)
        disconnect(mGraph, nullptr, this, nullptr);
    mGraph = graph;
    mHoldsSeeking = graph && graph->Active();
    if (!graph)
        return;
    connect(graph, &FilterGraph::played, this, &DSTrackBar::onPlayed);
    connect(graph, &FilterGraph::paused, this, &DSTrackBar::onStopped);
    connect(graph, &FilterGraph::stopped, this, &DSTrackBar::onStopped);
    connect(graph, &FilterGraph::activated, this, [this] { mHoldsSeeking = true; });
    connect(graph, &FilterGraph::released, this, [this] {
        mHoldsSeeking = false;
        mTimer.stop();
    });
}

void DSTrackBar::onPlayed()
{
    if (isEnabled())
        mTimer.start();
}

void DSTrackBar::onStopped()
{
    mTimer.stop();
}

void DSTrackBar::onTimer()
{
    if (mMouseDown || !mGraph || !mGraph->Active())
        return;
    const int duration = mGraph->Duration();
    const int position = mGraph->Position();
    if (duration <= 0)
        return;
    setMinimum(0);
    setMaximum(int(quint32(duration) / 1000));
    setValue(int(quint32(position) / 1000));
}

void DSTrackBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        mMouseDown = true;
        // A click on the channel puts the thumb there; the seek waits for the release.
        setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), int(event->position().x()), width()));
    }
    QSlider::mousePressEvent(event);
}

void DSTrackBar::mouseReleaseEvent(QMouseEvent *event)
{
    QSlider::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !mMouseDown)
        return;
    mMouseDown = false;
    if (mHoldsSeeking && mGraph && maximum() > 0) {
        // Integer arithmetic in the graph's 100-ns units.
        const qint64 stop = mGraph->stopPosition100ns();
        mGraph->seek100ns(stop * value() / maximum());
    }
}
