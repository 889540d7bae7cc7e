// A 128 KiB flash image written from an Intel HEX file and verified against
// it through the simulator pacing the line at 115200 baud: how close the
// transfers come to the wire's limit for the frames they send, and how much
// of a core the host spends meanwhile.
#include "Bank.h"
#include "LineMeter.h"
#include "engine/QVRScript.h"
#include "files/HexFile.h"
#include "ThreadCpu.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

namespace {

// Measures how well the script engine fills a simulated line while it writes a flash image and
// verifies it. main makes the image and its HEX file, sets up a simulated programmer with a
// target, and connects an engine to it. The engine must enter programming mode before measure runs
// the write line and then the verify line, each timed on its own.
constexpr int Baud = 115200;
constexpr int ImageSize = 128 * 1024;
constexpr int PageSize = 256;

// Runs one line and prints its figures.
bool measure(const char* name, TQVRScript& engine, sim::Bank& bank, const QByteArray& line)
{
    const LineMeter wire(bank);
    QString message;
    bool stay = false;
    QElapsedTimer wall;
    const double cpuStart = threadCpuSeconds();
    wall.start();
    const bool passed = engine.ProcessLine(0, line, message, stay);
    const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    const double cpu = threadCpuSeconds() - cpuStart;
    const double wireBytes = static_cast<double>(wire.bytes());
    const double wireSeconds = wire.seconds(Baud);
    std::printf("%-22s %6d bytes  %7.3f s  wire %7.3f s (%8.0f bytes)  throughput %.2f of the wire  host CPU %.3f of a core  %s\n",
                name, ImageSize, seconds, wireSeconds, wireBytes, wireSeconds / seconds, cpu / seconds,
                passed ? "passed" : qPrintable(QStringLiteral("FAILED: ") + message));
    return passed;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir scripts;
    std::vector<uint8_t> image(ImageSize);
    // i * 7 alone would repeat every 256 bytes and make all pages alike; i / 251 shifts the
    // pattern. Byte 0 is 0, while byte 256 is 1792 + 1 = 1793, stored as 1.
    for (int i = 0; i < ImageSize; ++i)
        image[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + i / 251);
    if (!SaveHexFile(scripts.filePath(QStringLiteral("APP.HEX")), image, 0)) {
        std::fprintf(stderr, "bench_target: cannot write the HEX file\n");
        return 1;
    }

    sim::Bank bank(sim::Options{Baud});
    bank.addProgrammer('0');
    sim::TargetSpec spec;
    spec.flashPage = PageSize;
    bank.setTarget('0', spec);
    bank.connectTarget('0', true);

    QObject owner;
    TQVRScript engine(nullptr, &owner);
    engine.ScriptPath = scripts.path();
    TZorq tile;
    tile.SetAddressNode(0);
    // The tile's alignment matches the page size given to the simulated target above.
    tile.DeviceFlashAlign = PageSize;
    engine.StatusPanels[0] = &tile;
    engine.Coms->SetPortName(QString::fromStdString(bank.portPath()));
    engine.Coms->SetBaud(Baud);
    engine.Coms->SetOpen(true);
    engine.SetAutoProgram(true);

    QString message;
    bool stay = false;
    // The second command runs only if the first succeeded, and a failure of either ends the
    // program before anything is timed.
    if (!engine.ProcessLine(0, "GoKeldISPMode", message, stay) || !engine.ProcessLine(0, "KISPISPInit", message, stay)) {
        std::fprintf(stderr, "bench_target: no programming mode: %s\n", qPrintable(message));
        return 1;
    }
    bool passed = measure("flash write", engine, bank, "KISPFlashWrite 0 131072 HEXFILE #APP.HEX#");
    // measure stands before the &&, so the verify runs and prints its figures even when the write
    // failed. 131072 in both lines is ImageSize and must change with it.
    passed = measure("flash verify", engine, bank, "QDSFlashVerify 0 131072 FILE #APP.HEX#") && passed;
    // (256 + 15) * 10.0 / 115200 * 1e3 gives about 23.5 ms.
    std::printf("one 256-byte page at %d baud: at least %.1f ms on the wire\n", Baud, (PageSize + 15) * 10.0 / Baud * 1e3);
    return passed ? 0 : 1;
}
