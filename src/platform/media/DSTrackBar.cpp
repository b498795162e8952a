#include "DSTrackBar.h"
#include "FilterGraph.h"

#include <QMouseEvent>
#include <QProxyStyle>

namespace {

// A left click on the channel puts the thumb under the pointer (and a drag
// goes on from there) instead of stepping a page towards it.
class TrackBarStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == QStyle::SH_Slider_AbsoluteSetButtons)
            return Qt::LeftButton;
        if (hint == QStyle::SH_Slider_PageSetButtons)
            return Qt::NoButton;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

DSTrackBar::DSTrackBar(QWidget *parent) : QSlider(Qt::Horizontal, parent)
{
    auto *style = new TrackBarStyle;
    style->setParent(this);
    setStyle(style);
    mTimer.setInterval(1000);
    connect(&mTimer, &QTimer::timeout, this, &DSTrackBar::onTimer);
    setRange(0, 10);
    setTickPosition(QSlider::TicksBelow);
}

void DSTrackBar::SetFilterGraph(FilterGraph *graph)
{
    if (mGraph)
        disconnect(mGraph, nullptr, this, nullptr);
    mTimer.stop();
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
    if (mMouseDown || !mHoldsSeeking || !mGraph)
        return;
    // A graph with nothing rendered has no length to read: leave the bar alone.
    const int duration = mGraph->Duration();
    if (duration <= 0)
        return;
    const int position = mGraph->Position();
    setMinimum(0);
    setMaximum(int(quint32(duration) / 1000));
    setValue(int(quint32(position) / 1000));
}

void DSTrackBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        mMouseDown = true;
    QSlider::mousePressEvent(event);
}

void DSTrackBar::mouseReleaseEvent(QMouseEvent *event)
{
    QSlider::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !mMouseDown)
        return;
    mMouseDown = false;
    const qint64 max = maximum();
    if (!mHoldsSeeking || !mGraph || max <= 0)
        return;
    // stop × position ÷ max in whole 100-ns units; split so that long media
    // cannot overflow the product.
    const qint64 stop = mGraph->stopPosition100ns();
    const qint64 pos = value();
    mGraph->seek100ns(stop / max * pos + stop % max * pos / max);
}
