/*
 * Connects the player window to an MPRIS service. The handlers given to the service either trigger
 * the window's own play and pause actions or move the filter graph directly. From then on the
 * service's status, track, rate and volume follow the graph, updated by the graph's signals and by
 * a 250 ms poll that runs only if the service started. Each poll also compares the graph's
 * position with where playback should be by now and reports a jump as a seek. When the window's
 * close is handled, both the poll and the service stop.
 */
#include "MediaControls.h"

#include "FilterGraph.h"
#include "Globals.h"
#include "Knob.h"
#include "Unit1.h"
#include "platform/mpris/MprisService.h"

#include <QTimer>
#include <cmath>

namespace {

// The playing state is also changed without a signal (Space, a click on the
// picture), so it is looked at this often.
const int kPollMs = 250;
// Playback that drifts this far from where it should be was moved; paused,
// only the snap to a frame is forgiven.
const qint64 kPlayingToleranceMs = 500;
const qint64 kPausedToleranceMs = 50;

} // namespace

MediaControls::MediaControls(TFormVidarno *form) : QObject(form), mForm(form)
{
    MprisHandlers h;
    h.play = [this] { mForm->acPlay->trigger(); };
    h.pause = [this] { mForm->acPause->trigger(); };
    h.stop = [this] { mForm->acPause->trigger(); };
    h.playPause = [this] {
        if (mForm->FilterGraph1->State() == gsPlaying)
            mForm->acPause->trigger();
        else
            mForm->acPlay->trigger();
    };
    // MPRIS gives microseconds and the graph takes milliseconds, so 2 500 000 us becomes 2500 ms,
    // with any remainder dropped. positionMoved makes the target the new baseline, so the next
    // poll expects playback to continue from there and does not report this move back as a seek.
    h.setPosition = [this](qint64 us) {
        const qint64 ms = us / 1000;
        mForm->FilterGraph1->SetPosition(int(ms));
        positionMoved(ms);
    };
    h.position = [this] { return qint64(mForm->FilterGraph1->Position()) * 1000; };
    h.raise = [this] {
        mForm->raise();
        mForm->activateWindow();
    };
    h.quit = [this] { mForm->pmSyuryoClick(); };

    mService = new MprisService(std::move(h), this);
    mService->setIdentity(QStringLiteral("Vidarno"));
    mService->setDesktopEntry(QStringLiteral("vidarno"));
    // The knob counts in tenths of the rate: a Min of 5 and a Max of 20 give 0.5 to 2.0. qMin and
    // qMax keep the range ordered even if the knob runs backwards.
    const double a = mForm->nobSpeed->Min() * 0.1, b = mForm->nobSpeed->Max() * 0.1;
    mService->setRateRange(qMin(a, b), qMax(a, b));

    FilterGraph *graph = mForm->FilterGraph1;
    connect(graph, &FilterGraph::activated, this, [this] {
        // Each activation is a new track id and drops the baseline. The first poll after an open
        // therefore has nothing to compare against and reports no seek.
        ++mOpens;
        mLastPositionMs = -1;
        refresh();
    });
    for (auto signal : {&FilterGraph::played, &FilterGraph::paused, &FilterGraph::stopped, &FilterGraph::released,
                        &FilterGraph::durationChanged})
        connect(graph, signal, this, &MediaControls::refresh);
    // The bus name goes when the window has closed: a start that replaces
    // this player, or the desktop, sees it gone at once.
    connect(mForm, &TFormVidarno::closeHandled, this, [this] {
        mPoll->stop();
        mService->stop();
    });

    // The close handler above uses this timer only when it runs, which is after this point, so it
    // is never null there.
    mPoll = new QTimer(this);
    mPoll->setInterval(kPollMs);
    connect(mPoll, &QTimer::timeout, this, [this] {
        refresh();
        watchPosition();
    });

    // The service gets its first state before it starts. If start fails, no poll runs, and only
    // the graph's signals still call refresh.
    refresh();
    if (mService->start())
        mPoll->start();
}

MediaControls::~MediaControls() = default;

void MediaControls::refresh()
{
    FilterGraph *graph = mForm->FilterGraph1;
    const TGraphState state = graph->State();
    const bool open = state == gsPlaying || state == gsPaused;
    // Any graph state other than playing or paused is reported as stopped, and the track is
    // cleared. The duration goes from milliseconds to microseconds.
    mService->setStatus(state == gsPlaying ? MprisStatus::Playing
                        : state == gsPaused ? MprisStatus::Paused
                                            : MprisStatus::Stopped);
    if (open)
        mService->setTrack(mOpens, TFormVidarno::fileNamePart(CurrentFileName), qint64(graph->Duration()) * 1000);
    else
        mService->clearTrack();
    // An inactive graph reports a rate of 1.0. A graph volume of 10000 maps to a service volume of
    // 1.0.
    mService->setRate(graph->Active() ? graph->Rate() : 1.0);
    mService->setVolume(graph->Volume() / 10000.0);
}

// Sets the baseline pair that watchPosition extrapolates from: the position and a clock restarted
// at that moment.
void MediaControls::positionMoved(qint64 ms)
{
    mLastPositionMs = ms;
    mSinceLastLook.start();
}

// While playing, the expected position is the last one plus elapsed time times rate; while paused
// it stays put. It is capped at the duration when one is known. Example: last 10 000 ms, 250 ms
// elapsed at rate 2.0 gives 10 500. A reading of 11 200 is off by 700, which is more than 500, so
// a seek to 11 200 000 us is notified.
void MediaControls::watchPosition()
{
    FilterGraph *graph = mForm->FilterGraph1;
    const TGraphState state = graph->State();
    if (state != gsPlaying && state != gsPaused) {
        mLastPositionMs = -1;
        return;
    }
    const qint64 now = graph->Position();
    if (mLastPositionMs >= 0) {
        qint64 expected = mLastPositionMs;
        if (state == gsPlaying)
            expected += qint64(std::llround(double(mSinceLastLook.elapsed()) * graph->Rate()));
        if (graph->Duration() > 0)
            expected = qMin<qint64>(expected, graph->Duration());
        const qint64 tolerance = state == gsPlaying ? kPlayingToleranceMs : kPausedToleranceMs;
        if (std::abs(now - expected) > tolerance)
            mService->notifySeeked(now * 1000);
    }
    // The reading always becomes the new baseline, so one jump is reported once and not again on
    // later polls.
    positionMoved(now);
}
