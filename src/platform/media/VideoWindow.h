#pragma once
// The video area: paints the frames a graph delivers, letterboxed on black.
// Full screen moves the picture into a borderless window over the primary screen.

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <mutex>

typedef struct _GstElement GstElement;
typedef struct _GstSample GstSample;
typedef struct _GstPad GstPad;
typedef struct _GstPadProbeInfo GstPadProbeInfo;
typedef struct _GstAppSink GstAppSink;

#include <QMenu>
class VideoSurface;

class VideoWindow : public QWidget
{
    Q_OBJECT
public:
    explicit VideoWindow(QWidget *parent = nullptr);
    ~VideoWindow() override;

    void setPopupMenu(QMenu *menu) { mPopup = menu; }
    QMenu *popupMenu() const { return mPopup; }

    bool FullScreen() const { return mFullScreen; }
    void SetFullScreen(bool on);
    // The borderless window that holds the picture while full screen is on
    // (none before the first time).
    QWidget *fullScreenWindow() const { return mFullWindow; }

    // Exactly the pixels the video area shows now, at its client size.
    QImage grabPixels();

    // The frames shown so far (tests and benchmarks).
    quint64 framesShown() const { return mFramesShown; }
    // Stream time of the frame on screen, in nanoseconds (-1 when none).
    qint64 shownFrameTime() const { return mShownTime; }

    // Used by FilterGraph: a new sink for a new graph, and its release.
    GstElement *createSink();
    void releaseSink();
    bool hasPicture() const;
    // Drops the last picture (a new file or a cleared graph).
    void clearPicture();

signals:
    // Mouse press on the picture, in the picture's own coordinates.
    void OnMouseDown(Qt::MouseButton button, Qt::MouseButtons buttons,
                     Qt::KeyboardModifiers modifiers, bool doubleClick, QPoint pos);
    void frameShown();

protected:
    // The area itself, while the picture is in the full-screen window: its
    // clicks and its menu work as on the picture.
    void mousePressEvent(class QMouseEvent *event) override;
    void mouseDoubleClickEvent(class QMouseEvent *event) override;
    void contextMenuEvent(class QContextMenuEvent *event) override;

private:
    friend class VideoSurface;
    static int newSample(GstAppSink *sink, void *self);
    static int newPreroll(GstAppSink *sink, void *self);
    static int capsProbe(GstPad *pad, GstPadProbeInfo *info, void *self);
    void takeSample(GstSample *sample);
    void presentLatest();
    void updateTargetSize();
    QRectF pictureTarget(const QRect &area, QSize *devicePixels = nullptr) const;
    void paintPicture(QPainter &p, const QRect &area);
    void surfaceMousePress(class QMouseEvent *event);
    void surfaceContextMenu(const QPoint &globalPos);

    VideoSurface *mSurface = nullptr;
    QWidget *mFullWindow = nullptr;
    QPointer<QMenu> mPopup;
    bool mFullScreen = false;

    GstElement *mSink = nullptr;       // the sink bin handed to the graph
    GstElement *mCapsFilter = nullptr;

    std::mutex mSampleMutex;
    GstSample *mPendingSample = nullptr;  // newest frame from the streaming thread
    std::atomic<bool> mUpdateQueued{false};
    GstSample *mShownSample = nullptr;    // frame on screen, owned by the UI thread
    QImage mShownImage;
    qint64 mShownTime = -1;
    QRect mPaintedTarget;  // where the last full repaint put the picture
    quint64 mFramesShown = 0;

    // Decoded picture geometry and the area it is scaled to, read by streaming threads.
    std::atomic<int> mVideoW{0}, mVideoH{0}, mParN{1}, mParD{1};
    std::atomic<int> mTargetW{0}, mTargetH{0};
    std::atomic<bool> mHasVideoCaps{false};
};
