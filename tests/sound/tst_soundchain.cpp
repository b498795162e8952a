// What leaves the graph's sound chain: the channel gains the volume and
// balance values stand for, and playback at another rate with the pitch kept.
// An appsink stands in for the device so the samples can be measured.
#include "FilterGraph.h"
#include "Fixtures.h"

#include <QElapsedTimer>
#include <QtTest>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr double kToneFreq = 440;
constexpr double kToneAmplitude = 0.5; // -6 dBFS
// Expected level of a channel that carries nothing at all.
constexpr double kSilent = -1000;

const QString kCaps = QStringLiteral("caps=audio/x-raw,format=F32LE,layout=interleaved,channels=2,rate=48000");

struct Stereo {
    std::vector<float> left, right;
    size_t frames() const { return left.size(); }
};

// Level of a channel against the source tone, in dB.
double levelDb(const std::vector<float> &s, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(s[i]) * s[i];
    const double rms = std::sqrt(sum / double(to - from));
    return 20 * std::log10(rms / (kToneAmplitude / std::sqrt(2.0)));
}

// The strongest frequency between 200 and 1200 Hz, in 2 Hz steps.
double dominantFrequency(const std::vector<float> &s, size_t from, size_t count)
{
    double best = 0, bestPower = -1;
    for (double f = 200; f <= 1200; f += 2) {
        double re = 0, im = 0;
        const double w = 2 * M_PI * f / kRate;
        for (size_t i = 0; i < count; ++i) {
            re += s[from + i] * std::cos(w * double(i));
            im += s[from + i] * std::sin(w * double(i));
        }
        const double p = re * re + im * im;
        if (p > bestPower) {
            bestPower = p;
            best = f;
        }
    }
    return best;
}

GstAppSink *appSink(FilterGraph &g)
{
    GstElement *bin = g.audioSinkForTests();
    if (!bin)
        return nullptr;
    GstElement *out = gst_bin_get_by_name(GST_BIN(bin), "out");
    gst_object_unref(out); // the bin keeps it
    return GST_APP_SINK(out);
}

// Appends samples until upTo frames are there, or until none comes within
// timeoutMs (0: only what the sink already holds).
void drain(GstAppSink *sink, Stereo &into, int timeoutMs = 0, size_t upTo = SIZE_MAX)
{
    const GstClockTime wait = GstClockTime(timeoutMs) * GST_MSECOND;
    while (into.frames() < upTo) {
        GstSample *sample = gst_app_sink_try_pull_sample(sink, wait);
        if (!sample)
            return;
        GstBuffer *buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const auto *f = reinterpret_cast<const float *>(map.data);
            for (gsize i = 0; i + 1 < map.size / sizeof(float); i += 2) {
                into.left.push_back(f[i]);
                into.right.push_back(f[i + 1]);
            }
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
}

} // namespace

class TstSoundChain : public QObject
{
    Q_OBJECT

    QString mTone;

private slots:
    void initTestCase()
    {
        // Lossless, so the level that leaves the chain can be compared with the source's.
        mTone = fixtures::scratchFolder() + QStringLiteral("/tone 440.wav");
        QVERIFY(fixtures::gstLaunch({"audiotestsrc", "wave=sine", QString("freq=%1").arg(kToneFreq),
                                     QString("volume=%1").arg(kToneAmplitude), "samplesperbuffer=4800",
                                     "num-buffers=80", "!", "audio/x-raw,format=F32LE,rate=48000,channels=2", "!",
                                     "wavenc", "!", "filesink", "location=" + mTone}));
    }

    // Volume 5000 is -7.52 dB on both channels; balance 3000 (knob at -3)
    // lowers the right channel by 86.93 dB, balance -1000 (knob at +1) the
    // left by 75.01 dB. Values written before there is a graph are applied by
    // the next render.
    void gains_data()
    {
        QTest::addColumn<bool>("beforeGraph");
        QTest::addColumn<int>("volume");
        QTest::addColumn<int>("balance");
        QTest::addColumn<double>("leftDb");
        QTest::addColumn<double>("rightDb");
        QTest::newRow("full level") << false << 10000 << 0 << 0.0 << 0.0;
        QTest::newRow("volume 5000") << false << 5000 << 0 << -7.52 << -7.52;
        QTest::newRow("volume 1000") << false << 1000 << 0 << -24.99 << -24.99;
        QTest::newRow("balance 3000") << false << 10000 << 3000 << 0.0 << -86.93;
        QTest::newRow("balance -1000") << false << 10000 << -1000 << -75.01 << 0.0;
        QTest::newRow("volume 5000 balance -1000") << false << 5000 << -1000 << -82.53 << -7.52;
        QTest::newRow("volume 0") << false << 0 << 0 << kSilent << kSilent;
        QTest::newRow("balance 10000") << false << 10000 << 10000 << 0.0 << kSilent;
        QTest::newRow("kept from before the graph") << true << 5000 << 3000 << -7.52 << -94.45;
    }
    void gains()
    {
        QFETCH(bool, beforeGraph);
        QFETCH(int, volume);
        QFETCH(int, balance);
        QFETCH(double, leftDb);
        QFETCH(double, rightDb);

        FilterGraph g;
        g.SetAudioSinkDescription(QStringLiteral("appsink name=out sync=false ") + kCaps);
        if (beforeGraph) {
            g.SetVolume(volume);
            g.SetBalance(balance);
        }
        g.SetActive(true);
        g.RenderFile(mTone);
        if (!beforeGraph) {
            g.SetVolume(volume);
            g.SetBalance(balance);
        }
        QCOMPARE(g.Volume(), volume);
        QCOMPARE(g.Balance(), balance);
        GstAppSink *sink = appSink(g);
        QVERIFY(sink);
        g.Play();
        Stereo s;
        drain(sink, s, 5000, kRate * 2);
        QVERIFY2(s.frames() >= size_t(kRate * 2), qPrintable(QString::number(s.frames())));
        // Past the first tenth of a second, whatever the chain does at its start.
        const double left = levelDb(s.left, kRate / 10, s.frames());
        const double right = levelDb(s.right, kRate / 10, s.frames());
        const QByteArray got = QString("left %1 dB, right %2 dB").arg(left).arg(right).toUtf8();
        QVERIFY2(leftDb == kSilent ? std::isinf(left) : std::abs(left - leftDb) <= 0.1, got);
        QVERIFY2(rightDb == kSilent ? std::isinf(right) : std::abs(right - rightDb) <= 0.1, got);
    }

    // Writes that clamp: beyond either end the nearer end's level is used.
    void gainClamps()
    {
        FilterGraph g;
        g.SetVolume(20000);
        QCOMPARE(g.Volume(), 10000);
        QCOMPARE(g.leftGain(), 1.0f);
        g.SetVolume(-5);
        QCOMPARE(g.Volume(), 0);
        QCOMPARE(g.leftGain(), 0.0f);
        QCOMPARE(g.rightGain(), 0.0f);
        g.SetVolume(10000);
        g.SetBalance(-20000);
        QCOMPARE(g.Balance(), -10000);
        QCOMPARE(g.leftGain(), 0.0f);
        QCOMPARE(g.rightGain(), 1.0f);
    }

    // Another speed: the file passes at that multiple of the wall clock (4 s
    // of it in about 2 s at twice the speed), the position goes on from where
    // it stood, and the tone keeps its pitch. Also the ends of the speed
    // knob's range.
    void rate_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("mediaMs"); // how much of the file to play at that rate
        QTest::newRow("2.0") << 2.0 << 4000;
        QTest::newRow("5.0") << 5.0 << 5000;
        QTest::newRow("0.2") << 0.2 << 400;
    }
    void rate()
    {
        QFETCH(double, rate);
        QFETCH(int, mediaMs);
        FilterGraph g;
        g.SetAudioSinkDescription(QStringLiteral("appsink name=out sync=true ") + kCaps);
        QVERIFY(!g.SetRate(rate)); // no graph: nothing happens
        QCOMPARE(g.Rate(), 1.0);
        g.SetActive(true);
        g.RenderFile(mTone);
        GstAppSink *sink = appSink(g);
        QVERIFY(sink);
        g.Play();
        QVERIFY(fixtures::waitFor([&] { return g.Position() >= 500; }, 5000));

        const int before = g.Position();
        QElapsedTimer wall;
        wall.start();
        QVERIFY(g.SetRate(rate));
        QCOMPARE(g.Rate(), rate);
        Stereo atNormal;
        drain(sink, atNormal); // what played before the change: not counted
        QTest::qWait(100);
        const int soonAfter = g.Position();
        QVERIFY2(soonAfter >= before - 50 && soonAfter <= before + 100 * rate + 300,
                 qPrintable(QString("%1 -> %2").arg(before).arg(soonAfter)));

        QVERIFY(fixtures::waitFor([&] { return g.Position() >= before + mediaMs; }, 10000));
        const double expectedMs = mediaMs / rate;
        const qint64 elapsed = wall.elapsed();
        QVERIFY2(elapsed >= 0.7 * expectedMs && elapsed <= 1.75 * expectedMs, qPrintable(QString::number(elapsed)));

        // As much sound came out as wall time passed, not as much as the file's time.
        Stereo played;
        drain(sink, played);
        const double seconds = double(played.frames()) / kRate;
        QVERIFY2(seconds >= 0.6 * expectedMs / 1000 && seconds <= 1.75 * expectedMs / 1000,
                 qPrintable(QString::number(seconds)));
        const double freq = dominantFrequency(played.left, played.frames() / 2, kRate / 4);
        QVERIFY2(std::abs(freq - kToneFreq) <= 6, qPrintable(QString::number(freq)));
    }
};

QTEST_GUILESS_MAIN(TstSoundChain)
#include "tst_soundchain.moc"
