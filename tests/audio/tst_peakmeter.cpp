/*
 * Runs PeakMeter against a private pulseaudio server with two null sinks, one stereo and one
 * six-channel. SoundServer starts that server inside a temporary folder. ServerAddress points this
 * process's PULSE_SERVER at the server for a scope, and Tone plays a sine into the default sink
 * through pacat. The tests choose the sink with pactl, then poll the meter's per-channel peaks
 * until they match the tone's amplitudes, fall back to silence, or drop to zero once the server
 * stops. initTestCase must start the server and set the address before any other test uses
 * PeakMeter::create().
 */
#include "PeakMeter.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/prctl.h>

#include <cmath>
#include <csignal>
#include <functional>
#include <memory>

// The meter watches a whole device, so these tests run their own sound server:
// nothing else that plays sound at the same time can reach its sinks.
class SoundServer
{
public:
    ~SoundServer() { stop(); }

    // Everything the server uses lives in the temporary folder. The server's environment is cut
    // off from the display, the session bus, the user's home and any server already set, so only
    // this test's clients reach it.
    bool start()
    {
        if (!m_dir.isValid())
            return false;
        QDir(m_dir.path()).mkpath("run");
        QFile::setPermissions(m_dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_address = "unix:" + m_dir.filePath("native");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", m_dir.filePath("run"));
        env.insert("HOME", m_dir.path());
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_dir.filePath("no-bus"));
        env.remove("DISPLAY");
        env.remove("PULSE_SERVER");
        m_server.setProcessEnvironment(env);
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Gone with the test, also when the test itself dies.
        m_server.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        // -n skips the default configuration. The server stays in the foreground and never exits
        // when idle, loads the two sinks the tests select by name, and accepts anonymous clients
        // on the socket at m_address.
        m_server.start("pulseaudio",
                       {"-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1", "--realtime=no",
                        "--high-priority=no", "--log-target=stderr", "--log-level=error",
                        "--load=module-null-sink sink_name=meter_stereo channels=2 channel_map=front-left,front-right",
                        "--load=module-null-sink sink_name=meter_six channels=6 "
                        "channel_map=front-left,front-right,rear-left,rear-right,front-center,lfe",
                        "--load=module-native-protocol-unix auth-anonymous=1 socket=" + m_dir.filePath("native")});
        if (!m_server.waitForStarted())
            return false;
        // A started process is not yet a serving one, so pactl info is retried every 100 ms for up
        // to 10 s until the server answers.
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            if (pactl({"info"}))
                return true;
            QTest::qWait(100);
        }
        return false;
    }

    void stop()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        m_server.terminate();
        // The server gets 5 s to exit after terminate before it is killed.
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }

    bool pactl(const QStringList &args) const
    {
        QProcess p;
        p.setProcessEnvironment(clientEnvironment());
        p.start("pactl", args);
        // True only for a normal exit with code 0 within 5 s.
        return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    QProcessEnvironment clientEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PULSE_SERVER", m_address);
        return env;
    }

    QByteArray address() const { return m_address.toUtf8(); }

private:
    QTemporaryDir m_dir;
    QString m_address;
    QProcess m_server;
};

// Points this process's sound clients somewhere else for one scope.
class ServerAddress
{
public:
    // Remembers whether the variable was set at all, so the destructor can tell an unset variable
    // from an empty one.
    explicit ServerAddress(const QByteArray &address)
        : m_had(qEnvironmentVariableIsSet("PULSE_SERVER")), m_old(qgetenv("PULSE_SERVER"))
    {
        qputenv("PULSE_SERVER", address);
    }
    ~ServerAddress()
    {
        if (m_had)
            qputenv("PULSE_SERVER", m_old);
        else
            qunsetenv("PULSE_SERVER");
    }

private:
    bool m_had;
    QByteArray m_old;
};

// Another program playing a steady sine into the default sink, one amplitude
// per channel.
class Tone
{
public:
    // Builds 10 s of interleaved float32 frames, one sample per channel. Each sample is amplitude
    // × sin(2π·440·i/44100), so a channel's peak equals its amplitude. Two channels take
    // 4·2·44100·10 = 3,528,000 bytes.
    Tone(const SoundServer &server, const QVector<double> &amplitudes)
    {
        const int channels = amplitudes.size();
        const int rate = 44100;
        const int seconds = 10;
        QByteArray samples(int(sizeof(float)) * channels * rate * seconds, Qt::Uninitialized);
        auto *out = reinterpret_cast<float *>(samples.data());
        for (int i = 0; i < rate * seconds; ++i) {
            const double s = std::sin(2.0 * M_PI * 440.0 * i / rate);
            for (int ch = 0; ch < channels; ++ch)
                *out++ = float(amplitudes[ch] * s);
        }
        const QString map = channels == 2 ? "front-left,front-right"
                                          : "front-left,front-right,rear-left,rear-right,front-center,lfe";
        m_player.setProcessEnvironment(server.clientEnvironment());
        m_player.start("pacat", {"--playback", "--raw", "--format=float32le", QString("--rate=%1").arg(rate),
                                 QString("--channels=%1").arg(channels), "--channel-map=" + map});
        // Ten seconds of sound outlasts the 8 s that pollPeaks waits at most.
        m_player.write(samples);
    }
    ~Tone() { stop(); }

    bool started() { return m_player.waitForStarted(); }

    void stop()
    {
        if (m_player.state() == QProcess::NotRunning)
            return;
        m_player.kill();
        m_player.waitForFinished(5000);
    }

private:
    QProcess m_player;
};

static std::vector<float> readPeaks(const PeakMeter &meter, int count)
{
    // Filled with -1, so a slot the meter leaves unwritten fails both silent() and the zero
    // checks.
    std::vector<float> peaks(size_t(count), -1.0f);
    meter.GetChannelsPeakValues(count, peaks.data());
    return peaks;
}

// Reads the meter as the player's timer would until the peaks satisfy ok, for
// a few seconds at most; returns the last reading.
static std::vector<float> pollPeaks(const PeakMeter &meter, const std::function<bool(const std::vector<float> &)> &ok)
{
    std::vector<float> peaks;
    const QDeadlineTimer deadline(8000);
    // Reads at least once, every 100 ms, for up to 8 s.
    do {
        QTest::qWait(100);
        peaks = readPeaks(meter, meter.GetMeteringChannelCount());
    } while (!ok(peaks) && !deadline.hasExpired());
    return peaks;
}

static QByteArray describe(const std::vector<float> &peaks)
{
    QByteArray text;
    for (float p : peaks)
        text += QByteArray::number(p, 'f', 3) + ' ';
    return text;
}

class TestPeakMeter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void levelsFollowTheDeviceMix_data();
    void levelsFollowTheDeviceMix();
    void noServerGivesNoMeter_data();
    void noServerGivesNoMeter();
    void lostServerDropsTheLevels();

private:
    SoundServer m_server;
    std::unique_ptr<ServerAddress> m_address;
};

void TestPeakMeter::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable("pulseaudio").isEmpty(), "pulseaudio is not installed");
    QVERIFY2(!QStandardPaths::findExecutable("pacat").isEmpty(), "pacat is not installed");
    QVERIFY2(m_server.start(), "the test's sound server did not start");
    m_address = std::make_unique<ServerAddress>(m_server.address());
}

void TestPeakMeter::levelsFollowTheDeviceMix_data()
{
    QTest::addColumn<QString>("sink");
    QTest::addColumn<QVector<double>>("amplitudes");

    // Amplitudes are linear: 0.5 is about -6 dB and 0.25 about -12 dB below full scale.
    QTest::newRow("stereo, full scale left, -6 dB right") << "meter_stereo" << QVector<double>{1.0, 0.5};
    QTest::newRow("stereo, silent left, -12 dB right") << "meter_stereo" << QVector<double>{0.0, 0.25};
    QTest::newRow("six channels, each its own level")
        << "meter_six" << QVector<double>{0.5, 1.0, 0.25, 0.0, 0.75, 0.125};
}

void TestPeakMeter::levelsFollowTheDeviceMix()
{
    QFETCH(QString, sink);
    QFETCH(QVector<double>, amplitudes);
    const int channels = amplitudes.size();
    const float tolerance = 0.05f;

    // The default sink is chosen before create(), because the meter's channel count must follow
    // that sink.
    QVERIFY(m_server.pactl({"set-default-sink", sink}));
    std::unique_ptr<PeakMeter> meter = PeakMeter::create();
    QVERIFY(meter);
    QCOMPARE(meter->GetMeteringChannelCount(), channels);

    const auto atLevels = [&](const std::vector<float> &peaks) {
        for (int ch = 0; ch < channels; ++ch)
            if (std::fabs(peaks[size_t(ch)] - float(amplitudes[ch])) > tolerance)
                return false;
        return true;
    };
    const auto silent = [](const std::vector<float> &peaks) {
        return std::all_of(peaks.begin(), peaks.end(), [](float p) { return p >= 0.0f && p < 0.01f; });
    };

    std::vector<float> peaks = readPeaks(*meter, channels);
    // The sink is silent before the tone starts, so the later readings can only come from the
    // tone.
    QVERIFY2(silent(peaks), describe(peaks));

    Tone tone(m_server, amplitudes);
    QVERIFY(tone.started());
    peaks = pollPeaks(*meter, atLevels);
    QVERIFY2(atLevels(peaks), describe(peaks));

    // Room for more channels than the device has: the rest read as silence.
    peaks = readPeaks(*meter, channels + 2);
    // Slots past the device's channel count must be written as 0, not left at the -1 fill.
    QCOMPARE(peaks[size_t(channels)], 0.0f);
    QCOMPARE(peaks[size_t(channels) + 1], 0.0f);

    tone.stop();
    peaks = pollPeaks(*meter, silent);
    QVERIFY2(silent(peaks), describe(peaks));
}

void TestPeakMeter::noServerGivesNoMeter_data()
{
    QTest::addColumn<bool>("listening");
    QTest::newRow("nothing at the address") << false;
    QTest::newRow("a server that never answers") << true;
}

void TestPeakMeter::noServerGivesNoMeter()
{
    QFETCH(bool, listening);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString socket = dir.filePath("native");
    // In the listening row the socket accepts connections but never speaks the sound protocol;
    // create() must still return null.
    QLocalServer mute;
    if (listening)
        QVERIFY(mute.listen(socket));

    ServerAddress address("unix:" + socket.toUtf8());
    QVERIFY(!PeakMeter::create());
}

void TestPeakMeter::lostServerDropsTheLevels()
{
    // Uses a server of its own, because stopping the shared one would break the tests that run
    // after this one.
    SoundServer server;
    QVERIFY(server.start());
    ServerAddress address(server.address());
    std::unique_ptr<PeakMeter> meter = PeakMeter::create();
    QVERIFY(meter);

    Tone tone(server, {0.5, 0.5});
    QVERIFY(tone.started());
    const auto playing = [](const std::vector<float> &peaks) { return peaks[0] > 0.4f && peaks[1] > 0.4f; };
    std::vector<float> peaks = pollPeaks(*meter, playing);
    QVERIFY2(playing(peaks), describe(peaks));

    // The meter must drop its levels to exactly zero while still reporting the two channels it was
    // created with.
    server.stop();
    const auto zero = [](const std::vector<float> &peaks) { return peaks[0] == 0.0f && peaks[1] == 0.0f; };
    peaks = pollPeaks(*meter, zero);
    QVERIFY2(zero(peaks), describe(peaks));
    QCOMPARE(meter->GetMeteringChannelCount(), 2);
}

QTEST_GUILESS_MAIN(TestPeakMeter)
#include "tst_peakmeter.moc"
