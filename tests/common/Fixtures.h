#pragma once
// Media fixtures made at test time by GStreamer pipelines, and helpers that
// drive the real windows (message boxes, dialogs).

#include <QPoint>
#include <QString>
#include <QStringList>
#include <functional>

class QMimeData;
class QWidget;

namespace fixtures {

enum class Kind {
    Mp4H264Aac,   // H.264 picture, AAC sound
    WebmVp9Opus,
    OggTheoraVorbis,
    Mp3,          // sound only
    WebmVp8Only,  // picture only
};

struct ClipOptions {
    int seconds = 3;
    int width = 320;
    int height = 240;
    int fps = 30;
    int gopFrames = 60;      // keyframe interval
    double toneFreq = 440;
    double toneVolume = 0.5; // linear, 1.0 = full scale
};

// Writes a clip into folder (created) named name; returns its path. The
// picture shows its own time (timeoverlay) over a moving pattern; the sound is
// a sine. Files are cached per name within one test process. Fails the
// current test (QFAIL-like, by returning an empty string) when the pipeline fails.
QString makeClip(const QString &folder, const QString &name, Kind kind, const ClipOptions &options = {});

// Runs gst-launch-1.0 with the given pipeline words; true on success.
bool gstLaunch(const QStringList &words, int timeoutMs = 120000);

// A temporary folder for one test case, removed at the end of the process.
QString scratchFolder();

// Records and closes every message box that becomes modal while `action`
// runs (and for up to settleMs afterwards). Each entry: title + "\n" + text.
// With expectedBoxes, first waits up to 10 s for that many boxes, for actions
// whose boxes come from queued work that a loaded machine may delay.
QStringList captureMessageBoxes(const std::function<void()> &action, int settleMs = 200, int expectedBoxes = 0);

// Answers the next modal file dialog with `path` (or cancels when empty) while `action` runs.
void answerFileDialog(const QString &path, const std::function<void()> &action);

// A drop as the window system delivers it: enter at `at` (in the top-level
// widget's coordinates), move, then drop, through the window's own event routing.
// Whether the window took the drop.
bool dropOn(QWidget *topLevel, const QPoint &at, const QMimeData &mime);

// Processes events until pred() is true or timeoutMs passed; returns pred().
bool waitFor(const std::function<bool()> &pred, int timeoutMs = 5000);

} // namespace fixtures
