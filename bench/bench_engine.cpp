// The script engine's own cost per line: a 1,000-line script of comments
// and status lines run through the run loop against the simulator answering
// at once, so the wire costs next to nothing.
#include "Bank.h"
#include "engine/QVRScript.h"
#include "ThreadCpu.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    sim::Bank bank;
    bank.addProgrammer('0');
    QObject owner;
    TQVRScript engine(nullptr, &owner);
    TZorq tile;
    tile.SetAddressNode(0);
    engine.StatusPanels[0] = &tile;
    engine.Coms->SetPortName(QString::fromStdString(bank.portPath()));
    engine.Coms->SetOpen(true);
    engine.SetAutoProgram(true);

    constexpr int Lines = 1000;
    double commentLineCpu = 0;
    for (const int statusEvery : {0, 2}) {
        QList<QByteArray> script;
        for (int i = 0; i < Lines; ++i)
            script << (statusEvery && i % statusEvery == 0 ? QByteArray("GETSYSTEMSTATUS") : QByteArray(";comment line"));
        engine.ScriptLines[0] = script;
        engine.LineIndex[0] = 0;
        bank.clearFrames();

        QElapsedTimer wall;
        const double cpuStart = threadCpuSeconds();
        wall.start();
        engine.ProcessScriptFile(0);
        const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
        const double cpu = threadCpuSeconds() - cpuStart;
        const size_t exchanges = bank.frames().size();
        std::printf("%-28s %5d lines  %8.0f lines/s  engine CPU %6.1f us/line  %zu exchanges  %s\n",
                    statusEvery ? "comments and status lines" : "comment lines", Lines, Lines / seconds,
                    cpu / Lines * 1e6, exchanges, engine.LineIndex[0] == Lines ? "ran to the end" : "STOPPED EARLY");
        if (!statusEvery) {
            commentLineCpu = cpu / Lines;
        } else {
            // A status exchange is 9 + about 13 bytes: at 115200 baud about 1.9 ms on the wire.
            const int statusLines = Lines / statusEvery;
            const double statusLineCpu = (cpu - commentLineCpu * (Lines - statusLines)) / statusLines;
            const double wire = 22 * 10.0 / 115200;
            std::printf("a status line: engine CPU %.1f us, %.1f %% of its %.0f us on the wire at 115200 baud\n",
                        statusLineCpu * 1e6, statusLineCpu / wire * 100, wire * 1e6);
        }
    }
    return 0;
}
