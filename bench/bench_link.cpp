// The link against the simulator pacing its replies at the line's baud rate:
// how close the exchanges come to the wire's limit, and how much of a core
// the host spends while it waits for replies.
#include "Bank.h"
#include "LineMeter.h"
#include "OwnProcessors.h"
#include "link/QVRComs.h"
#include "ThreadCpu.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <array>
#include <cstdio>
#include <functional>

namespace {

// Times two kinds of exchange over a simulated line and prints how much of the line's capacity
// each used. For each baud rate, run sets the bank and the link to that same rate and hands
// measure an Exchange, whose callable performs one exchange and returns whether it succeeded.
struct Exchange {
    const char* name;
    int count;
    std::function<bool()> run;
};

void measure(sim::Bank& bank, int baud, const Exchange& exchange)
{
    const LineMeter line(bank);
    int failures = 0;
    QElapsedTimer wall;
    const double cpuStart = threadCpuSeconds();
    wall.start();
    // A failed exchange is counted but does not end the loop, so the time it took stays in the
    // elapsed time.
    for (int i = 0; i < exchange.count; ++i)
        failures += exchange.run() ? 0 : 1;
    // Wall time is read first, so the other figures and the printing stay outside it.
    const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    const double cpu = threadCpuSeconds() - cpuStart;
    const double wireSeconds = line.seconds(baud);
    std::printf("%6d baud  %-16s %4d exchanges  %7.3f s  wire %7.3f s  throughput %.2f of the wire  host CPU %.3f of a core  failures %d\n",
                baud, exchange.name, exchange.count, seconds, wireSeconds, wireSeconds / seconds, cpu / seconds, failures);
}

void run(int baud)
{
    sim::Bank bank(sim::Options{baud});
    bank.addProgrammer('0');
    TQVRComs link;
    sim::runOnAnyProcessor();
    link.SetPortName(QString::fromStdString(bank.portPath()));
    link.SetBaud(baud);
    link.SetOpen(true);
    link.Timeout = 1000;
    link.Attempts = 3;

    std::array<uint8_t, 16> status{};
    std::array<uint8_t, TQVRComs::PageRecordSize> record{};
    uint8_t error = 0;
    uint16_t page = 0;
    measure(bank, baud, {"status", 500, [&] { return link.WaitForData(cmd::SYSTEM_STATUS, '0', {}, status, 4, error); }});
    // The lambda holds page by reference, so the 200 reads ask for pages 0 to 199 in turn.
    measure(bank, baud, {"page read", 200, [&] { return link.ReadPage('0', record, page++); }});
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    for (int baud : {38400, 115200})
        run(baud);
    return 0;
}
