// What the output level meter costs the player: CPU time of this process over
// a stretch of metering while another program plays a tone into the default
// sink, read every 100 ms like the player's meter bars, against the same
// stretch with the timer alone.
//
//   peakmeter_cost [seconds]      (default 10)
//
// Needs a running sound server with a default sink and pacat on the PATH.

#include "PeakMeter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>

static double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs a 100 ms reading timer for the given time; returns the CPU seconds used.
static double meterFor(const PeakMeter *meter, int seconds, float *loudest)
{
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(100);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (!meter)
            return;
        float peaks[2] = {0.0f, 0.0f};
        meter->GetChannelsPeakValues(2, peaks);
        *loudest = std::max(*loudest, std::max(peaks[0], peaks[1]));
    });
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    const double start = cpuSeconds();
    tick.start();
    loop.exec();
    return cpuSeconds() - start;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;

    // A looping stereo tone from another process, so the device is busy.
    const int rate = 44100;
    QByteArray second(int(sizeof(float)) * 2 * rate, Qt::Uninitialized);
    auto *out = reinterpret_cast<float *>(second.data());
    for (int i = 0; i < rate; ++i) {
        const float s = float(0.5 * std::sin(2.0 * M_PI * 440.0 * i / rate));
        *out++ = s;
        *out++ = s;
    }
    QProcess tone;
    tone.start("pacat", {"--playback", "--raw", "--format=float32le", "--rate=44100", "--channels=2"});
    if (!tone.waitForStarted()) {
        std::fprintf(stderr, "pacat did not start\n");
        return 1;
    }
    QObject::connect(&tone, &QProcess::bytesWritten, [&] {
        if (tone.bytesToWrite() < second.size())
            tone.write(second);
    });
    tone.write(second);
    tone.write(second);

    float loudest = 0.0f;
    const double idleCpu = meterFor(nullptr, seconds, &loudest);

    QElapsedTimer sinceCreate;
    sinceCreate.start();
    std::unique_ptr<PeakMeter> meter = PeakMeter::create();
    const qint64 createMs = sinceCreate.elapsed();
    if (!meter) {
        std::fprintf(stderr, "no meter: no sound server or no default sink\n");
        return 1;
    }

    const double meterCpu = meterFor(meter.get(), seconds, &loudest);
    meter.reset();
    tone.kill();
    tone.waitForFinished();

    std::printf("create: %lld ms\n", createMs);
    std::printf("channels metered: 2, loudest peak read: %.3f\n", loudest);
    std::printf("timer alone:      %.3f CPU s per %d s\n", idleCpu, seconds);
    std::printf("timer and meter:  %.3f CPU s per %d s (%.2f %% of one core)\n", meterCpu, seconds,
                100.0 * meterCpu / seconds);
    return 0;
}
