/*
 * Paints the frames of a GStreamer graph onto a Qt widget, letterboxed on black. createSink builds
 * a bin of scaler, converter, caps filter and appsink; a probe on its input records the decoded
 * size and pixel aspect, and updateTargetSize rewrites the caps filter so the graph delivers
 * frames already at the size they are shown. Streaming threads pass each frame to takeSample,
 * which keeps only the newest under mSampleMutex and queues one presentLatest call on the UI
 * thread; that wraps the mapped buffer in a QImage and repaints. Full screen moves the
 * VideoSurface between this widget and a frameless window, and the surface forwards its paint,
 * resize, mouse and menu events to its owner.
 */
#include "VideoWindow.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <QContextMenuEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>
#include <cmath>

// The widget the frames are painted on. It lives inside the VideoWindow, or
// inside the full-screen window while full screen is on.
class VideoSurface : public QWidget
{
public:
    // The surface paints every pixel itself, the picture and the bars around it, so Qt is told not
    // to clear it first.
    explicit VideoSurface(VideoWindow *owner) : QWidget(owner), mOwner(owner)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setMouseTracking(false);
    }

protected:
    // Also serves the partial repaints of presentLatest: Qt clips the painter to the updated
    // region.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        mOwner->paintPicture(p, rect());
    }
    // A new surface size means a new scaled size, so the caps filter is rewritten.
    void resizeEvent(QResizeEvent *) override { mOwner->updateTargetSize(); }
    void mousePressEvent(QMouseEvent *e) override { mOwner->surfaceMousePress(e); }
    // A double click goes the same way; surfaceMousePress tells it apart by the event type.
    void mouseDoubleClickEvent(QMouseEvent *e) override { mOwner->surfaceMousePress(e); }
    void contextMenuEvent(QContextMenuEvent *e) override { mOwner->surfaceContextMenu(e->globalPos()); }

private:
    VideoWindow *mOwner;
};

namespace {

// The full-screen window turns a close request into leaving full screen, so
// the picture is never lost with it.
class FullScreenWindow : public QWidget
{
public:
    // A top-level window without a parent, so it is not part of the owner's widget tree and the
    // owner's destructor deletes it explicitly.
    explicit FullScreenWindow(VideoWindow *owner)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), mOwner(owner)
    {
        setAttribute(Qt::WA_QuitOnClose, false);
        setWindowTitle(QStringLiteral("Vidarno"));
        // Zero margins let the surface fill the whole window once it is moved in.
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }

protected:
    void closeEvent(QCloseEvent *e) override
    {
        // The window stays; leaving full screen is queued so that the surface is moved back
        // outside the close event's handling.
        e->ignore();
        QMetaObject::invokeMethod(mOwner, [o = mOwner] { o->SetFullScreen(false); }, Qt::QueuedConnection);
    }

private:
    VideoWindow *mOwner;
};

// Largest size of the given display aspect that fits the area.
QSize fitSize(int videoW, int videoH, int parN, int parD, int areaW, int areaH)
{
    // Any non-positive input gives an invalid QSize, which callers take as "size unknown" and fall
    // back from.
    if (videoW <= 0 || videoH <= 0 || areaW <= 0 || areaH <= 0 || parN <= 0 || parD <= 0)
        return QSize();
    // Example: 720x576 with pixel aspect 16:15 gives dar 11520/8640 = 1.333; in a 1920x1080 area h
    // = 1440 exceeds 1080, so h = 1080 and w = round(1080 * 1.333) = 1440.
    const double dar = double(videoW) * parN / (double(videoH) * parD);
    int w = areaW;
    int h = int(std::lround(areaW / dar));
    if (h > areaH) {
        h = areaH;
        w = int(std::lround(areaH * dar));
    }
    // Rounding never yields an empty size: each side is at least one pixel.
    return QSize(qMax(1, w), qMax(1, h));
}

} // namespace

VideoWindow::VideoWindow(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    mSurface = new VideoSurface(this);
    layout->addWidget(mSurface);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
}

// Callbacks are detached first so streaming threads stop calling into this object; the full-screen
// window has no parent and is deleted here.
VideoWindow::~VideoWindow()
{
    releaseSink();
    clearPicture();
    delete mFullWindow;
}

GstElement *VideoWindow::createSink()
{
    // A window feeds one graph at a time: an earlier sink is released before the new bin is built.
    releaseSink();
    GstElement *bin = gst_bin_new(nullptr);
    // Scale first, in the decoder's own format, then convert only the pixels
    // that are shown: for 1080p in the default window this costs less than half
    // of the combined converter-scaler. One thread each: more threads cost
    // more CPU time than they save.
    GstElement *convert = gst_parse_bin_from_description("videoscale add-borders=false ! videoconvert", TRUE, nullptr);
    // The filter starts as BGRx of any size; updateTargetSize narrows it to the scaled size once
    // the decoded size is known.
    GstElement *caps = gst_element_factory_make("capsfilter", nullptr);
    GstElement *sink = gst_element_factory_make("appsink", nullptr);
    // If any element could not be made, those that were are dropped and no sink is returned.
    if (!bin || !convert || !caps || !sink) {
        for (GstElement *e : {bin, convert, caps, sink})
            if (e)
                gst_object_unref(e);
        return nullptr;
    }
    GstCaps *c = gst_caps_from_string("video/x-raw,format=BGRx");
    g_object_set(caps, "caps", c, nullptr);
    gst_caps_unref(c);
    // At most two frames wait in the appsink and older ones are dropped, QoS messages let upstream
    // skip late frames, and no copy of the last sample is kept.
    g_object_set(sink, "max-buffers", 2u, "drop", TRUE, "qos", TRUE, "enable-last-sample", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(bin), convert, caps, sink, nullptr);
    gst_element_link_many(convert, caps, sink, nullptr);

    // The ghost pad exposes the scaler's input as the bin's "sink" pad, so the probe sees caps at
    // the decoder's size, before scaling.
    GstPad *target = gst_element_get_static_pad(convert, "sink");
    GstPad *ghost = gst_ghost_pad_new("sink", target);
    gst_object_unref(target);
    gst_element_add_pad(bin, ghost);
    gst_pad_add_probe(ghost, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
                      reinterpret_cast<GstPadProbeCallback>(&VideoWindow::capsProbe), this, nullptr);

    // Both callbacks run on streaming threads, with this window as their user data.
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = reinterpret_cast<GstFlowReturn (*)(GstAppSink *, gpointer)>(&VideoWindow::newSample);
    callbacks.new_preroll = reinterpret_cast<GstFlowReturn (*)(GstAppSink *, gpointer)>(&VideoWindow::newPreroll);
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);

    // The window takes ownership of the floating bin and keeps its own reference to the caps
    // filter; the returned pointer carries no reference for the caller.
    mSink = GST_ELEMENT(gst_object_ref_sink(bin));
    mCapsFilter = GST_ELEMENT(gst_object_ref(caps));
    // The picture counts as unknown until the probe sees caps for the new graph; the current
    // surface size is applied right away.
    mHasVideoCaps = false;
    updateTargetSize();
    return mSink;
}

void VideoWindow::releaseSink()
{
    if (mSink) {
        GstElement *sink = nullptr;
        // The first sink element of the bin is the appsink; clearing its callbacks stops frames
        // reaching this window even while the graph still holds the bin.
        GstIterator *it = gst_bin_iterate_sinks(GST_BIN(mSink));
        GValue item = G_VALUE_INIT;
        if (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
            sink = GST_ELEMENT(g_value_get_object(&item));
            GstAppSinkCallbacks none{};
            gst_app_sink_set_callbacks(GST_APP_SINK(sink), &none, nullptr, nullptr);
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(it);
        gst_object_unref(mSink);
        mSink = nullptr;
    }
    if (mCapsFilter) {
        gst_object_unref(mCapsFilter);
        mCapsFilter = nullptr;
    }
    // A frame delivered but not yet presented is dropped under the same lock takeSample uses.
    std::lock_guard<std::mutex> lock(mSampleMutex);
    if (mPendingSample) {
        gst_sample_unref(mPendingSample);
        mPendingSample = nullptr;
    }
}

void VideoWindow::clearPicture()
{
    {
        std::lock_guard<std::mutex> lock(mSampleMutex);
        if (mPendingSample) {
            gst_sample_unref(mPendingSample);
            mPendingSample = nullptr;
        }
    }
    mShownImage = QImage();  // its cleanup releases mShownSample
    mShownSample = nullptr;
    mShownTime = -1;
    mPaintedTarget = QRect();
    // With size and caps cleared, hasPicture is false and paintPicture fills the surface black.
    mHasVideoCaps = false;
    mVideoW = 0;
    mVideoH = 0;
    if (mSurface)
        mSurface->update();
}

bool VideoWindow::hasPicture() const
{
    return mHasVideoCaps.load();
}

// Runs on a streaming thread, hence the atomic fields. Only caps events matter; a pixel aspect of
// zero (unknown) is stored as 1 so fitSize accepts it.
int VideoWindow::capsProbe(GstPad *, GstPadProbeInfo *info, void *self)
{
    GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
        return GST_PAD_PROBE_OK;
    GstCaps *caps = nullptr;
    gst_event_parse_caps(event, &caps);
    GstVideoInfo vi;
    if (!caps || !gst_video_info_from_caps(&vi, caps))
        return GST_PAD_PROBE_OK;
    auto *w = static_cast<VideoWindow *>(self);
    w->mVideoW = GST_VIDEO_INFO_WIDTH(&vi);
    w->mVideoH = GST_VIDEO_INFO_HEIGHT(&vi);
    w->mParN = GST_VIDEO_INFO_PAR_N(&vi) > 0 ? GST_VIDEO_INFO_PAR_N(&vi) : 1;
    w->mParD = GST_VIDEO_INFO_PAR_D(&vi) > 0 ? GST_VIDEO_INFO_PAR_D(&vi) : 1;
    w->mHasVideoCaps = true;
    // Rewriting the filter here lets the first frame already arrive at display size; on this
    // thread the last stored target size is used.
    w->updateTargetSize();
    return GST_PAD_PROBE_OK;
}

// Frames are scaled by the graph to the size they are shown at, so painting
// is a plain copy. Called on resize (UI thread) and on new caps (streaming thread).
void VideoWindow::updateTargetSize()
{
    // Widget sizes are read only on the UI thread; streaming threads reuse mTargetW and mTargetH
    // as last stored. Example: an 800x450 surface at ratio 1.25 gives a 1000x563 target.
    if (QThread::currentThread() == thread() && mSurface) {
        const qreal dpr = mSurface->devicePixelRatioF();
        mTargetW = int(std::lround(mSurface->width() * dpr));
        mTargetH = int(std::lround(mSurface->height() * dpr));
    }
    if (!mCapsFilter)
        return;
    const QSize fit = fitSize(mVideoW, mVideoH, mParN, mParD, mTargetW, mTargetH);
    GstCaps *caps;
    // Without a known picture or area the filter accepts BGRx of any size.
    if (fit.isValid())
        caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx",
                                   "width", G_TYPE_INT, fit.width(), "height", G_TYPE_INT, fit.height(),
                                   "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
    else
        caps = gst_caps_from_string("video/x-raw,format=BGRx");
    // The filter is written only when the caps differ, so repeated resizes to the same fit leave
    // it untouched.
    GstCaps *old = nullptr;
    g_object_get(mCapsFilter, "caps", &old, nullptr);
    if (!old || !gst_caps_is_equal(old, caps))
        g_object_set(mCapsFilter, "caps", caps, nullptr);
    if (old)
        gst_caps_unref(old);
    gst_caps_unref(caps);
}

// Returning GST_FLOW_OK keeps the stream running even when the pull yielded nothing.
int VideoWindow::newSample(GstAppSink *sink, void *self)
{
    GstSample *sample = gst_app_sink_pull_sample(sink);
    if (sample)
        static_cast<VideoWindow *>(self)->takeSample(sample);
    return GST_FLOW_OK;
}

// The preroll sample is the frame a paused graph shows, after a seek for instance, so it is handed
// over like any other.
int VideoWindow::newPreroll(GstAppSink *sink, void *self)
{
    GstSample *sample = gst_app_sink_pull_preroll(sink);
    if (sample)
        static_cast<VideoWindow *>(self)->takeSample(sample);
    return GST_FLOW_OK;
}

// Streaming thread: keep only the newest frame and ask the UI thread once.
void VideoWindow::takeSample(GstSample *pulled)
{
    // The appsink hands out one sample object that it refills in place for
    // every frame and caps change; holding on to it would make those changes
    // fail. A sample of our own shares only the frame's buffer.
    GstSample *sample = gst_sample_new(gst_sample_get_buffer(pulled), gst_sample_get_caps(pulled),
                                       gst_sample_get_segment(pulled), nullptr);
    gst_sample_unref(pulled);
    {
        // A newer frame replaces one the UI thread has not reached yet; frames in between are
        // never painted.
        std::lock_guard<std::mutex> lock(mSampleMutex);
        if (mPendingSample)
            gst_sample_unref(mPendingSample);
        mPendingSample = sample;
    }
    // The exchange allows one queued presentLatest at a time; since presentLatest clears the flag
    // before taking the sample, a frame arriving later queues a new call.
    if (!mUpdateQueued.exchange(true))
        QMetaObject::invokeMethod(this, &VideoWindow::presentLatest, Qt::QueuedConnection);
}

namespace {
// Kept alive for as long as the QImage that points into the mapped buffer.
struct MappedFrame
{
    GstSample *sample;
    GstMapInfo map;
};
// QImage cleanup function: unmaps the buffer and drops the sample's reference.
void releaseMappedFrame(void *info)
{
    auto *f = static_cast<MappedFrame *>(info);
    gst_buffer_unmap(gst_sample_get_buffer(f->sample), &f->map);
    gst_sample_unref(f->sample);
    delete f;
}
} // namespace

void VideoWindow::presentLatest()
{
    // Cleared before the sample is taken, so a frame arriving meanwhile is not left without a
    // queued call.
    mUpdateQueued = false;
    GstSample *sample;
    {
        std::lock_guard<std::mutex> lock(mSampleMutex);
        sample = mPendingSample;
        mPendingSample = nullptr;
    }
    if (!sample)
        return;
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    GstVideoInfo vi;
    GstCaps *caps = gst_sample_get_caps(sample);
    // The map info lives inside the frame record, so it is allocated before mapping; on any
    // failure both are freed and the old picture stays.
    auto *frame = new MappedFrame{sample, {}};
    if (!buffer || !caps || !gst_video_info_from_caps(&vi, caps)
        || !gst_buffer_map(buffer, &frame->map, GST_MAP_READ)) {
        gst_sample_unref(sample);
        delete frame;
        return;
    }
    GstVideoMeta *meta = gst_buffer_get_video_meta(buffer);
    // A video meta gives the buffer's real row stride and plane offset (padded rows); without one
    // the caps' standard layout is used.
    const int stride = meta ? meta->stride[0] : GST_VIDEO_INFO_PLANE_STRIDE(&vi, 0);
    const gsize offset = meta ? meta->offset[0] : GST_VIDEO_INFO_PLANE_OFFSET(&vi, 0);
    // The image points into the mapped memory without copying; replacing mShownImage runs the
    // previous image's cleanup, releasing the previous frame.
    mShownImage = QImage(frame->map.data + offset, GST_VIDEO_INFO_WIDTH(&vi), GST_VIDEO_INFO_HEIGHT(&vi),
                         stride, QImage::Format_RGB32, releaseMappedFrame, frame);
    // Records the frame on screen; its reference is released by the image cleanup, not through
    // this field.
    mShownSample = sample;
    // The timestamp is turned into stream time through the sample's segment; frames without a
    // timestamp give -1.
    mShownTime = GST_BUFFER_PTS_IS_VALID(buffer) ? qint64(GST_BUFFER_PTS(buffer)) : -1;
    GstSegment *segment = gst_sample_get_segment(sample);
    if (segment && mShownTime >= 0)
        mShownTime = qint64(gst_segment_to_stream_time(segment, GST_FORMAT_TIME, guint64(mShownTime)));
    ++mFramesShown;
    // From frame to frame only the picture changes: the bars around it are
    // painted again only when the picture's place has moved.
    const QRect target = pictureTarget(mSurface->rect()).toAlignedRect();
    // repaint is synchronous; a picture in the same place repaints only its own rectangle,
    // otherwise the bars are repainted too and the new place recorded.
    if (target == mPaintedTarget) {
        mSurface->repaint(target);
    } else {
        mSurface->repaint();
        mPaintedTarget = target;
    }
    emit frameShown();
}

// Where the picture goes in area (logical pixels), and its size in device pixels.
QRectF VideoWindow::pictureTarget(const QRect &area, QSize *devicePixels) const
{
    // Example: a 1000x600 area at ratio 1 with 1920x1080 video gives a 1000x563 fit, placed at y =
    // (600 - 563) / 2 = 18.5.
    const qreal dpr = mSurface->devicePixelRatioF();
    QSize fit = fitSize(mVideoW, mVideoH, mParN, mParD, int(std::lround(area.width() * dpr)),
                        int(std::lround(area.height() * dpr)));
    // With no decoded size the frame's own size is used.
    if (!fit.isValid())
        fit = mShownImage.size();
    if (devicePixels)
        *devicePixels = fit;
    const QSizeF logical(fit.width() / dpr, fit.height() / dpr);
    return QRectF(area.x() + (area.width() - logical.width()) / 2,
                  area.y() + (area.height() - logical.height()) / 2, logical.width(), logical.height());
}

void VideoWindow::paintPicture(QPainter &p, const QRect &area)
{
    // No frame yet, or caps cleared: the whole area is black.
    if (mShownImage.isNull() || !mHasVideoCaps) {
        p.fillRect(area, Qt::black);
        return;
    }
    QSize fit;
    const QRectF target = pictureTarget(area, &fit);
    // Black bars around the picture only, so the picture itself is a single copy.
    const QRectF full(area);
    // Top, bottom, left and right bars in turn; a bar is empty when the picture fills that side.
    p.fillRect(QRectF(full.left(), full.top(), full.width(), target.top() - full.top()), Qt::black);
    p.fillRect(QRectF(full.left(), target.bottom(), full.width(), full.bottom() + 1 - target.bottom()), Qt::black);
    p.fillRect(QRectF(full.left(), target.top(), target.left() - full.left(), target.height()), Qt::black);
    p.fillRect(QRectF(target.right(), target.top(), full.right() + 1 - target.right(), target.height()), Qt::black);
    // Frame size equal to the fit: an unscaled copy at the target's corner.
    if (mShownImage.size() == fit) {
        p.drawImage(target.topLeft(), mShownImage);
    } else {
        // Between a resize and the first frame of the new size.
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, mShownImage);
    }
}

void VideoWindow::SetFullScreen(bool on)
{
    // Turning full screen on without a picture only records the flag; turning it off then finds
    // the surface at home and moves nothing.
    if (on == mFullScreen)
        return;
    mFullScreen = on;
    if (on) {
        // Without a picture only the value changes.
        if (!hasPicture())
            return;
        if (!mFullWindow)
            mFullWindow = new FullScreenWindow(this);
        // The surface changes parent through the layouts, so it fills whichever window holds it.
        layout()->removeWidget(mSurface);
        mFullWindow->layout()->addWidget(mSurface);
        QScreen *screen = QGuiApplication::primaryScreen();
        // The primary screen's geometry, or 1024x768 when no screen is reported.
        mFullWindow->setGeometry(screen ? screen->geometry() : QRect(0, 0, 1024, 768));
        mSurface->show();
        mFullWindow->show();
        mFullWindow->raise();
        mFullWindow->activateWindow();
    } else if (mFullWindow && mSurface->parentWidget() == mFullWindow) {
        mFullWindow->layout()->removeWidget(mSurface);
        mSurface->setParent(this);
        layout()->addWidget(mSurface);
        mSurface->show();
        mFullWindow->hide();
        window()->activateWindow();
    }
    // The resize event of the moved surface recomputes the target again once the layout has sized
    // it.
    updateTargetSize();
}

QImage VideoWindow::grabPixels()
{
    // The area's own pixels: in full screen the picture is elsewhere and the area is black.
    if (mSurface->parentWidget() != this) {
        // A black image at the area's device-pixel size, as the area shows while the picture is
        // away.
        QImage black(size() * devicePixelRatioF(), QImage::Format_RGB32);
        black.fill(Qt::black);
        return black;
    }
    // Renders this widget with its children, the surface included, at the current size.
    return grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// These reach the area itself only while the picture is in the full-screen window.
void VideoWindow::mousePressEvent(QMouseEvent *event)
{
    surfaceMousePress(event);
}

void VideoWindow::mouseDoubleClickEvent(QMouseEvent *event)
{
    surfaceMousePress(event);
}

void VideoWindow::contextMenuEvent(QContextMenuEvent *event)
{
    surfaceContextMenu(event->globalPos());
}

void VideoWindow::surfaceMousePress(QMouseEvent *event)
{
    // The position is relative to whichever widget received the press, the surface or the area.
    emit OnMouseDown(event->button(), event->buttons(), event->modifiers(),
                     event->type() == QEvent::MouseButtonDblClick, event->position().toPoint());
}

void VideoWindow::surfaceContextMenu(const QPoint &globalPos)
{
    // The QPointer is null when no menu was set or the menu was deleted.
    if (mPopup)
        mPopup->popup(globalPos);
}
