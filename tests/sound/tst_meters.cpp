// The output level bars of the player window: the tick's rounding, the idle
// start, real levels from the sound server's monitor of the device, and a
// start without a sound server.
#include "Application.h"
#include "FilterGraph.h"
#include "Fixtures.h"
#include "Knob.h"
#include "PeakMeter.h"
#include "ProgressBar.h"
#include "Unit1.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/prctl.h>

#include <cmath>
#include <csignal>
#include <memory>
#include <stdexcept>

namespace {

// Peaks set by the test instead of measured by a server.
class FakeMeter : public PeakMeter
{
public:
    FakeMeter(QVector<float> peaks, bool fails) : peaks(std::move(peaks)), fails(fails) {}

    int GetMeteringChannelCount() const override
    {
        if (fails)
            throw std::runtime_error("device gone");
        return peaks.size();
    }
    void GetChannelsPeakValues(int count, float *out) const override
    {
        asked = count;
        for (int i = 0; i < count && i < peaks.size(); ++i)
            out[i] = peaks[i];
    }

    QVector<float> peaks;
    bool fails;
    mutable int asked = -1;
};

// A sound server of the test's own with one stereo null sink, so that sound
// of other test runs cannot reach the device being metered.
class SoundServer
{
public:
    ~SoundServer()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }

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
        m_server.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_server.start("pulseaudio",
                       {"-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1", "--realtime=no",
                        "--high-priority=no", "--log-target=stderr", "--log-level=error",
                        "--load=module-null-sink sink_name=meters channels=2 channel_map=front-left,front-right",
                        "--load=module-native-protocol-unix auth-anonymous=1 socket=" + m_dir.filePath("native")});
        if (!m_server.waitForStarted())
            return false;
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            QProcess p;
            p.setProcessEnvironment(clientEnvironment());
            p.start("pactl", {"info"});
            if (p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
                return true;
            QTest::qWait(100);
        }
        return false;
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

// Another program playing a steady stereo sine at the given peak.
class OtherProgram
{
public:
    OtherProgram(const SoundServer &server, double amplitude)
    {
        const int rate = 44100, seconds = 20;
        QByteArray samples(int(sizeof(float)) * 2 * rate * seconds, Qt::Uninitialized);
        auto *out = reinterpret_cast<float *>(samples.data());
        for (int i = 0; i < rate * seconds; ++i) {
            const float s = float(amplitude * std::sin(2.0 * M_PI * 440.0 * i / rate));
            *out++ = s;
            *out++ = s;
        }
        m_player.setProcessEnvironment(server.clientEnvironment());
        m_player.start("pacat", {"--playback", "--raw", "--format=float32le", "--rate=44100", "--channels=2"});
        m_player.write(samples);
    }
    ~OtherProgram()
    {
        m_player.kill();
        m_player.waitForFinished(5000);
    }

private:
    QProcess m_player;
};

// Points this process's sound clients (meter and player output) elsewhere for one scope.
class ServerAddress
{
public:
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

bool near(int bar, int expected, int tolerance) { return std::abs(bar - expected) <= tolerance; }

} // namespace

class TstMeters : public QObject
{
    Q_OBJECT

    QString mTone; // a 440 Hz sine at -6 dBFS, as a lossless file

    std::unique_ptr<TFormVidarno> makeWindow(QStringList *boxes = nullptr)
    {
        std::unique_ptr<TFormVidarno> form;
        const QStringList shown = fixtures::captureMessageBoxes([&] {
            form = std::make_unique<TFormVidarno>(QStringList());
            form->show();
        });
        if (boxes)
            *boxes = shown;
        return form;
    }

    // Both bars, read after the next few ticks.
    QPair<int, int> bars(TFormVidarno &form, int settleMs = 400)
    {
        QTest::qWait(settleMs);
        return {form.pbarVolL->Position(), form.pbarVolR->Position()};
    }

private slots:
    void initTestCase()
    {
        mTone = fixtures::scratchFolder() + QStringLiteral("/tone.wav");
        QVERIFY(fixtures::gstLaunch({"audiotestsrc", "wave=sine", "freq=440", "volume=0.5", "samplesperbuffer=4410",
                                     "num-buffers=300", "!", "audio/x-raw,format=F32LE,rate=44100,channels=2", "!",
                                     "wavenc", "!", "filesink", "location=" + mTone}));
    }

    // Each tick: Max x peak, halves to the even neighbour; a missing channel
    // shows 0, more than two channels show the first two, and an error
    // leaves the bars as they were.
    void tick_data()
    {
        QTest::addColumn<QVector<float>>("peaks");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        QTest::newRow("full and silent") << QVector<float>{1.0f, 0.0f} << false << 100 << 100 << 0;
        QTest::newRow("0.5 and 0.125") << QVector<float>{0.5f, 0.125f} << false << 100 << 50 << 12;
        QTest::newRow("0.375 and 0.625") << QVector<float>{0.375f, 0.625f} << false << 100 << 38 << 62;
        QTest::newRow("Max 200") << QVector<float>{0.5f, 0.0625f} << false << 200 << 100 << 12;
        QTest::newRow("mono") << QVector<float>{0.5f} << false << 100 << 50 << 0;
        QTest::newRow("no channels") << QVector<float>{} << false << 100 << 0 << 0;
        QTest::newRow("six channels") << QVector<float>{0.25f, 0.75f, 1, 1, 1, 1} << false << 100 << 25 << 75;
        QTest::newRow("error") << QVector<float>{1, 1} << true << 100 << 7 << 9;
    }
    void tick()
    {
        QFETCH(QVector<float>, peaks);
        QFETCH(bool, fails);
        QFETCH(int, max);
        QFETCH(int, left);
        QFETCH(int, right);
        QStringList boxes;
        auto form = makeWindow(&boxes);
        auto *meter = new FakeMeter(peaks, fails);
        form->AudioMeter.reset(meter);
        form->pbarVolL->SetMax(max);
        form->pbarVolR->SetMax(max);
        form->pbarVolL->SetPosition(7);
        form->pbarVolR->SetPosition(9);
        boxes += fixtures::captureMessageBoxes([&] { form->Timer2Timer(); }, 0);
        QCOMPARE(form->pbarVolL->Position(), left);
        QCOMPARE(form->pbarVolR->Position(), right);
        QVERIFY(boxes.isEmpty());
        if (!fails)
            QCOMPARE(meter->asked, peaks.size()); // every channel is read
    }

    // The bars follow the device from the first successful open on: before
    // it they stay at 0 while another program plays; after it they show the
    // player's own level, the balance, and, with the player paused, the
    // other program.
    void realLevels()
    {
        SoundServer server;
        QVERIFY(server.start());
        const ServerAddress address(server.address());
        auto other = std::make_unique<OtherProgram>(server, 0.25);
        QStringList boxes;
        auto form = makeWindow(&boxes);
        QVERIFY(boxes.isEmpty());
        QVERIFY(form->AudioMeter);
        QCOMPARE(bars(*form, 600), qMakePair(0, 0));
        QVERIFY(!form->Timer2->isActive());
        other.reset();

        // Failed opens leave the bars idle.
        QCOMPARE(fixtures::captureMessageBoxes([&] { form->myFileOpen(mTone + ".missing"); }).size(), 1);
        QVERIFY(!form->Timer2->isActive());

        QVERIFY(fixtures::captureMessageBoxes([&] { form->myFileOpen(mTone); }).isEmpty());
        QVERIFY(form->Timer2->isActive());
        QCOMPARE(form->Timer2->interval(), 100);
        // An open sets half volume: -7.52 dB of a 0.5 sine is 0.21 of full scale.
        QVERIFY(fixtures::waitFor([&] { return near(form->pbarVolL->Position(), 21, 3); }, 3000));
        QPair<int, int> b = bars(*form);
        QVERIFY2(near(b.first, 21, 3) && near(b.second, 21, 3), qPrintable(QString("%1 %2").arg(b.first).arg(b.second)));

        form->nobVolume->SetPosition(10);
        b = bars(*form);
        QVERIFY2(near(b.first, 50, 3) && near(b.second, 50, 3), qPrintable(QString("%1 %2").arg(b.first).arg(b.second)));

        form->nobBalance->SetPosition(-1); // the sound moves left
        b = bars(*form);
        QVERIFY2(near(b.first, 50, 3) && b.second == 0, qPrintable(QString("%1 %2").arg(b.first).arg(b.second)));

        form->acPauseExecute();
        b = bars(*form, 600);
        QCOMPARE(b, qMakePair(0, 0));
        QVERIFY(form->Timer2->isActive());
        other = std::make_unique<OtherProgram>(server, 0.25);
        QVERIFY(fixtures::waitFor([&] { return near(form->pbarVolR->Position(), 25, 3); }, 3000));
        b = bars(*form);
        QVERIFY2(near(b.first, 25, 3) && near(b.second, 25, 3), qPrintable(QString("%1 %2").arg(b.first).arg(b.second)));

        // A later failed open does not stop the bars.
        QCOMPARE(fixtures::captureMessageBoxes([&] { form->myFileOpen(mTone + ".missing"); }).size(), 1);
        QVERIFY(form->Timer2->isActive());
        QVERIFY(near(bars(*form).second, 25, 3));
    }

    // No sound server: the window starts without a meter and without a
    // message, and the bars stay at 0 after an open.
    void noServer()
    {
        QTemporaryDir nowhere;
        const ServerAddress address("unix:" + nowhere.filePath("no-server").toUtf8());
        QStringList boxes;
        auto form = makeWindow(&boxes);
        QVERIFY(boxes.isEmpty());
        QVERIFY(!form->AudioMeter);
        form->FilterGraph1->SetAudioSinkDescription(QStringLiteral("fakesink sync=true"));
        QVERIFY(fixtures::captureMessageBoxes([&] { form->myFileOpen(mTone); }, 500).isEmpty());
        QVERIFY(form->Timer2->isActive());
        QCOMPARE(bars(*form), qMakePair(0, 0));
    }
};

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    TstMeters t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_meters.moc"
