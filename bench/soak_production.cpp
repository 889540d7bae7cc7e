// Mirelo's production on a bank of simulated programmers whose line spoils
// a share of the replies and requests, half the channels host-driven: a
// sixth and a third of the way through, the operator tries to stop while
// channels program (each stop must be refused with one box and production
// go on); then the programmer of a host-driven channel is unplugged while
// its board is in work and plugged in again a twenty-fourth of the run
// later; half way through, the operator lets the line run dry and stops
// (the stop goes through), then starts again; two thirds through, the
// operator aborts every channel and starts again; at the end the system
// ends the program with SIGTERM in the middle of production. Prints the
// rows by Status, the seconds until the unplugged programmer's tile told
// it and that channel's rows by Status, the boards the Shutdowns cut
// short, the rows left WAITING, the serial numbers recorded more than once
// and the boxes shown. No Shutdown may cut a board short, no row be left
// WAITING and no serial be recorded twice; the unplugged programmer must
// be told, and its channel pass boards again once it is back. Each board
// the operator takes off is held against its row: no PASS without its
// programmer's run ended (programmer-driven) or without the serial the row
// records on the board (host-driven), no good board FAIL, and every row
// seen PASS still PASS at the end. The line's faults include replies out
// of step with their requests (late, held, doubled, after a stale copy)
// unless `kinds` is 5.
//
//   soak_production [channels] [seconds] [noise percent] [seed] [baud] [kinds]
#include "ProductionSoak.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace {

void printLine(const char* what, const QString& text)
{
    std::printf("%s %s\n", what, qPrintable(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '))));
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int channels = argc > 1 ? std::atoi(argv[1]) : 32;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 300;
    const double noise = (argc > 3 ? std::atof(argv[3]) : 2.0) / 100.0;
    const auto seed = static_cast<uint32_t>(argc > 4 ? std::atol(argv[4]) : 1);
    const int baud = argc > 5 ? std::atoi(argv[5]) : 115200;
    const int kinds = argc > 6 ? std::atoi(argv[6]) : 9;
    if (channels < 1 || channels > 32 || seconds < 3 || noise < 0 || noise > (kinds == 5 ? 0.25 : 0.125) || baud < 0
        || (kinds != 5 && kinds != 9)) {
        std::fprintf(stderr, "usage: soak_production [channels 1-32] [seconds >= 3] [noise percent] [seed] [baud] [kinds, 9 or 5]\n");
        return 2;
    }
    QTemporaryDir folder;
    qputenv("CORVANE_HOME", folder.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", QDir(folder.path()).filePath(QStringLiteral("settings")).toLocal8Bit());

    sim::Bank bank({baud});
    ProductionSoak soak(bank, folder.path(), channels);
    if (!soak.problem().isEmpty()) {
        std::fprintf(stderr, "soak_production: %s\n", qPrintable(soak.problem()));
        return 1;
    }
    sim::LineNoise noisy{noise, noise, seed};
    noisy.replyKinds = kinds == 5 ? sim::AllReplyFaults : sim::EveryReplyFault;
    bank.setLineNoise(noisy);
    std::printf("%d channels at %d baud, %d s, %.1f %% of each of %d kinds of fault on every exchange, both ways, seed %u\n",
                channels, baud, seconds, noise * 100, kinds, seed);
    QElapsedTimer wall;
    wall.start();
    const auto until = [&](qint64 ms) { soak.runUntil([&] { return wall.elapsed() >= ms; }, seconds * 1000); };
    const auto report = [&](const char* when) {
        std::printf("%5.0f s  %-24s PASS %d  FAIL %d  LINE_LOST %d  AUTO_ABORTED %d  WAITING %d\n", wall.elapsed() / 1000.0, when,
                    soak.rows(QStringLiteral("PASS")), soak.rows(QStringLiteral("FAIL")), soak.rows(QStringLiteral("LINE_LOST")),
                    soak.rows(QStringLiteral("AUTO_ABORTED")), soak.rows(QStringLiteral("WAITING")));
        std::fflush(stdout);
    };
    soak.start();
    int refused = 0;
    int passedSinceStops = 0;
    for (const int sixth : {1, 2}) {
        until(seconds * 1000 * sixth / 6);
        report("before a stop");
        const bool stopRefused = soak.stopWhileProgramming(seconds * 1000);
        refused += stopRefused ? 1 : 0;
        report(stopRefused ? "stop refused" : "STOP NOT REFUSED");
        const int passed = soak.rows(QStringLiteral("PASS"));
        soak.runUntil([&] { return soak.rows(QStringLiteral("PASS")) > passed; }, seconds * 1000);
        passedSinceStops += soak.rows(QStringLiteral("PASS")) - passed;
    }
    // One programmer unplugged mid-cycle and plugged in again.
    const int unpluggedChannel = channels > 1 ? 1 : 0;
    const bool unplugged = soak.unplugMidCycle(unpluggedChannel, seconds * 1000);
    report(unplugged ? "programmer unplugged" : "NO BOARD TO UNPLUG");
    const double told = unplugged ? soak.secondsUntilTold(unpluggedChannel, seconds * 1000) : -1;
    std::printf("%5.0f s  programmer of channel %d told lost after %.2f s\n", wall.elapsed() / 1000.0, unpluggedChannel, told);
    until(wall.elapsed() + seconds * 1000 / 24);
    soak.plugIn(unpluggedChannel);
    const int passedBeforeBack = soak.rows(QStringLiteral("PASS"), unpluggedChannel);
    report("programmer plugged in");
    until(seconds * 1000 / 2);
    report("line running dry");
    const bool stopped = soak.stopWhenRunDry(seconds * 1000);
    report(stopped ? "stopped when dry" : "DRY STOP REFUSED");
    soak.start();
    until(seconds * 2000 / 3);
    report("before the abort");
    soak.abortAndRestart();
    report("aborted and restarted");
    until(seconds * 1000);
    report("before SIGTERM");
    const bool ended = soak.terminate(seconds * 1000);
    report(ended ? "ended by SIGTERM" : "NOT ENDED BY SIGTERM");

    const int waiting = soak.rows(QStringLiteral("WAITING"));
    const QStringList repeated = soak.repeatedSerials();
    std::printf("rows by Status:");
    for (const QString& count : soak.statusCounts())
        std::printf("  %s", qPrintable(count));
    const int passedAfterBack = soak.rows(QStringLiteral("PASS"), unpluggedChannel) - passedBeforeBack;
    std::printf("\nchannel %d, unplugged mid-cycle and told after %.2f s, rows by Status:", unpluggedChannel, told);
    for (const QString& count : soak.statusCounts(unpluggedChannel))
        std::printf("  %s", qPrintable(count));
    std::printf("; PASS rows after it was plugged in again %d", passedAfterBack);
    std::printf("\nstops refused while channels programmed %d of 2, PASS rows after them %d, stop when run dry %s\n", refused,
                passedSinceStops, stopped ? "went through" : "REFUSED");
    std::printf("PASS rows while boxes were open %d; line faults %zu in %.0f s\n", soak.rowsWhileBoxesOpen(), bank.noiseFaults(),
                wall.elapsed() / 1000.0);
    std::printf("boards cut short by a Shutdown %d, rows WAITING %d, serials recorded twice %lld\n", soak.cutByShutdowns(),
                waiting, static_cast<long long>(repeated.size()));
    for (const QString& serial : repeated)
        printLine("SERIAL TWICE", serial);
    const QStringList changed = soak.passRowsChanged();
    std::printf("PASS rows without their board %lld, good boards failed %lld, PASS rows changed since %lld\n",
                static_cast<long long>(soak.passesWithoutTheirBoard().size()),
                static_cast<long long>(soak.goodBoardsFailed().size()), static_cast<long long>(changed.size()));
    for (const QString& pass : soak.passesWithoutTheirBoard())
        printLine("PASS WITHOUT ITS BOARD", pass);
    for (const QString& failed : soak.goodBoardsFailed())
        printLine("GOOD BOARD FAILED", failed);
    for (const QString& row : changed)
        printLine("PASS ROW CHANGED", row);
    for (const QString& error : soak.errors())
        printLine("box:", error);
    const bool good = refused == 2 && passedSinceStops > 0 && stopped && ended && soak.cutByShutdowns() == 0 && waiting == 0
        && repeated.isEmpty() && told >= 0 && passedAfterBack > 0 && soak.passesWithoutTheirBoard().isEmpty()
        && soak.goodBoardsFailed().isEmpty() && changed.isEmpty();
    return good ? 0 : 1;
}
