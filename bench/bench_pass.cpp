// The main timer pass of Mirelo on a full bank: 32 programmers on the
// simulator, auto-programming on with a short script (reset, then wait for
// the programmer to be waiting), at 38400 and 115200 baud. Prints the pass's
// period next to the time its frames need on the wire, as a ratio, and the
// share of the period the manager's own thread spends on the processor.
#include "Bank.h"
#include "LineMeter.h"
#include "Program.h"
#include "ThreadCpu.h"
#include "UnattendedDialogs.h"
#include "files/UtilsVCL.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int Channels = 32;
constexpr int WarmUpPasses = 3;
constexpr int MeasuredPasses = 20;

void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::fprintf(stderr, "bench_pass: cannot write %s\n", qPrintable(path));
}

void measure(int baud)
{
    QTemporaryDir home;
    qputenv("CORVANE_HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral("settings")).toLocal8Bit());
    // Programmers start at 38400, as after power-up; a faster line is
    // reached the way the engine gets there.
    sim::Bank bank(sim::Options{38400});
    QByteArray config = "[General]\nNo of Zorq=" + QByteArray::number(Channels) + "\nCOM Port="
        + QByteArray::fromStdString(bank.portPath()) + "\nTimeout=200\n";
    for (int n = 0; n < Channels; ++n) {
        bank.addProgrammer(TZorq::AddressCharOf(n));
        config += "[Zorq Module " + QByteArray::number(n) + "]\nAddress=" + QByteArray::number(n) + "\nScript File=SHORT.QSF\n";
    }
    QByteArray script;
    QString message;
    ScrambleScript({";QSFHeader|short", "ResetQVR", "Wait STATE=WAITING"}, script, message);
    write(QDir(home.path()).filePath(QStringLiteral("Scripts/SHORT.QSF")), script);
    write(QDir(home.path()).filePath(QStringLiteral("DEFAULT.ZQC")), config);

    QObject application;
    {
        Tdm dm;
        TfZorq zorq(&application, dm, {});
        zorq.timerStartup->stop();
        auto* setup = new TfSetup(zorq);
        zorq.AttachSetup(setup);
        zorq.ReadData();
        if (!zorq.OpenComPort()) {
            std::fprintf(stderr, "bench_pass: the port did not open\n");
            return;
        }
        if (baud != 38400 && !zorq.QVRScript->IncreaseBaudRate(baud)) {
            std::fprintf(stderr, "bench_pass: the line did not change to %d baud\n", baud);
            return;
        }
        zorq.sbtnStartClick(&application);
        // The passes are called one after another here, not by the timer.
        zorq.PollingEnabled = false;
        for (int pass = 0; pass < WarmUpPasses; ++pass)
            zorq.timerMainTimer();
        bank.clearFrames();
        const LineMeter line(bank);

        QElapsedTimer wall;
        const double cpuStart = threadCpuSeconds();
        wall.start();
        for (int pass = 0; pass < MeasuredPasses; ++pass)
            zorq.timerMainTimer();
        const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
        const double cpu = threadCpuSeconds() - cpuStart;
        const std::vector<sim::Frame> frames = bank.frames();
        const double wireSeconds = line.seconds(baud);
        std::printf("%6d baud  %2d channels  pass %7.1f ms  wire %7.1f ms  ratio %5.2f  %5.1f frames/pass  manager CPU %5.1f %%\n",
                    baud, Channels, seconds / MeasuredPasses * 1e3, wireSeconds / MeasuredPasses * 1e3,
                    seconds / wireSeconds, static_cast<double>(frames.size()) / MeasuredPasses, cpu / seconds * 100);
        zorq.CloseApp();
    }
    qDeleteAll(application.findChildren<QObject*>(QString(), Qt::FindDirectChildrenOnly));
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const UnattendedDialogs dialogs;
    for (const int baud : {38400, 115200})
        measure(baud);
    dialogs.report();
    return 0;
}
