// The host-driven production cycle on several channels of a simulated bank
// with a real programmer's timing, first on a clean line (a tenth of the
// time, 20 s at least), then on a line where each kind of fault spoils the
// noise figure's share of the exchanges, both ways (a reply lost, damaged,
// from a wrong address, cut off, late, held until the next request,
// doubled or after a copy of an earlier reply; the host's frame damaged),
// for minutes: the rows passed and failed, why they failed, every PASS row whose board, read-back
// file or recorded serial is not what the script wrote, every serial drawn out of turn, the share of the
// clean line's throughput kept, and each channel's longest time without a
// finished cycle in clean cycle times; where the line's time went (time-outs,
// pauses after a comms error, busy waits, retries, cycles that failed); and
// each failed cycle with the faults put on its exchanges, counted as
// explained when the link's tries of one exchange were all spoilt.
// Then, unless `kind seconds` is 0, each kind of fault alone at the noise
// figure's share for that long: boards a minute beside the clean line's,
// and the seconds of the bank's time each fault of the kind cost (the
// time the boards passed would have taken on the clean line, taken from
// the phase's time, over the faults put on the line).
//
//   soak_hostdriven [channels] [seconds] [noise percent] [seed] [baud] [kind seconds] [kinds]
//
// The bank answers at the wire's pace of `baud` (115200 unless given; 0
// answers as fast as the terminal takes the bytes). `kind seconds` is 60
// unless given. `kinds` is 9 unless given; 5 leaves out the four kinds
// that put replies out of step with their requests.
#include "HostDrivenSoak.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int channels = argc > 1 ? std::atoi(argv[1]) : 4;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 300;
    const double noise = (argc > 3 ? std::atof(argv[3]) : 2.0) / 100.0;
    const auto seed = static_cast<uint32_t>(argc > 4 ? std::atol(argv[4]) : 1);
    const int baud = argc > 5 ? std::atoi(argv[5]) : 115200;
    const int kindSeconds = argc > 6 ? std::atoi(argv[6]) : 60;
    const int kindCount = argc > 7 ? std::atoi(argv[7]) : 9;
    const uint8_t replyKinds = kindCount == 5 ? sim::AllReplyFaults : sim::EveryReplyFault;
    const double mostNoise = kindCount == 5 ? 0.25 : 0.125;
    if (channels < 1 || channels > 32 || seconds < 1 || noise < 0 || noise > mostNoise || baud < 0 || kindSeconds < 0
        || (kindCount != 5 && kindCount != 9)) {
        std::fprintf(stderr, "usage: soak_hostdriven [channels 1-32] [seconds] [noise percent of each fault, 0-12.5 of nine "
                             "kinds, 0-25 of five] [seed] [baud] [seconds of each fault kind alone, 0: none] [kinds, 9 or 5]\n");
        return 2;
    }
    // The results database, the script's files and the incremental source
    // all in a folder of the run's own.
    QTemporaryDir folder;
    qputenv("CORVANE_HOME", folder.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", QDir(folder.path()).filePath(QStringLiteral("settings")).toLocal8Bit());

    sim::Bank bank({baud});
    // The link's time-out as the manager sets it unless a plant changes it.
    constexpr uint32_t ManagerLinkTimeoutMs = 100;
    HostDrivenSoak soak(bank, folder.path(), channels, ManagerLinkTimeoutMs);
    if (!soak.problem().isEmpty()) {
        std::fprintf(stderr, "soak_hostdriven: %s\n", qPrintable(soak.problem()));
        return 1;
    }
    // First the clean line, for the throughput and the cycle time the noisy
    // line is measured against: long enough for every channel to finish
    // some cycles, since whole cycles cut off at either end of a short
    // phase would swing the figure by a quarter.
    const int cleanSeconds = std::max(20, seconds / 10);
    constexpr int CleanCycles = 4;
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < qint64(cleanSeconds) * 1000
           || (!soak.steadyCycleSeconds(CleanCycles) && wall.elapsed() < qint64(cleanSeconds) * 4000))
        soak.pass();
    const double cleanElapsed = static_cast<double>(wall.elapsed()) / 1000;
    const double cycleSeconds = soak.steadyCycleSeconds(CleanCycles).value_or(cleanElapsed);
    const double cleanRate = channels / cycleSeconds;
    std::printf("clean line: %d channels at %d baud, %.0f s: rows passed %d  failed %d, cycle %.2f s (steady), %.2f boards/s\n",
                channels, baud, cleanElapsed, soak.passed(), soak.failed(), cycleSeconds, cleanRate);
    const int passedBefore = soak.passed();
    const int failedBefore = soak.failed();
    const LineAccount::Times cleanTimes = soak.lineTimes();

    sim::LineNoise noisy{noise, noise, seed};
    noisy.replyKinds = replyKinds;
    bank.setLineNoise(noisy);
    std::printf("noisy line: %.1f %% of each kind of fault on every exchange, both ways (reply lost, damaged, misaddressed, "
                "cut%s; request damaged), seed %u, %d s\n",
                noise * 100, kindCount == 5 ? "" : ", late, held, doubled, after a stale copy", seed, seconds);
    soak.startGapMeasure();
    wall.restart();
    qint64 nextReport = 30;
    while (wall.elapsed() < qint64(seconds) * 1000) {
        soak.pass();
        if (wall.elapsed() >= nextReport * 1000) {
            std::printf("%4lld s  rows passed %d  failed %d  wrong PASS rows %zu  faults %zu\n", nextReport,
                        soak.passed() - passedBefore, soak.failed() - failedBefore, soak.mismatches().size(),
                        bank.noiseFaults());
            std::fflush(stdout);
            nextReport += 30;
        }
    }
    const double elapsed = static_cast<double>(wall.elapsed()) / 1000;
    const int passed = soak.passed() - passedBefore;
    const int failed = soak.failed() - failedBefore;
    std::printf("rows passed %d  failed %d (%.2f in 100)  wrong PASS rows %zu  line faults %zu in %.0f s\n", passed, failed,
                passed + failed > 0 ? 100.0 * failed / (passed + failed) : 0.0, soak.mismatches().size(),
                bank.noiseFaults(), elapsed);
    std::printf("clean-line throughput kept: %.2f (%.2f boards/s of %.2f)\n", cleanRate > 0 ? passed / elapsed / cleanRate : 0.0,
                passed / elapsed, cleanRate);
    if (passed + failed > 0) {
        const double noisyCycleSeconds = elapsed * channels / (passed + failed);
        std::printf("a cycle on the noisy line: %.2f s on average, %.1f clean cycle times\n", noisyCycleSeconds,
                    noisyCycleSeconds / cycleSeconds);
    }
    std::printf("longest time without a finished cycle, in clean cycle times:");
    for (const qint64 gap : soak.longestGapsMs())
        std::printf(" %.1f", static_cast<double>(gap) / 1000 / cycleSeconds);
    std::printf("\n");
    const HostDrivenSoak::LongestCycle longest = soak.longestCycle();
    if (longest.QVR >= 0)
        std::printf("longest cycle: channel %d, %.1f clean cycle times, faults: %s\n", longest.QVR,
                    static_cast<double>(longest.ms) / 1000 / cycleSeconds, qPrintable(longest.faults));

    const LineAccount::Times times = soak.lineTimes();
    const auto share = [elapsed](double from, double to) { return std::pair{to - from, 100 * (to - from) / elapsed}; };
    const std::pair<const char*, std::pair<double, double>> causes[] = {
        {"time-outs", share(cleanTimes.timeouts, times.timeouts)},
        {"  of which of block reads and writes", share(cleanTimes.transferTimeouts, times.transferTimeouts)},
        {"pauses after a comms error", share(cleanTimes.pauses, times.pauses)},
        {"busy waits holding the line", share(cleanTimes.busyWaits, times.busyWaits)},
        {"retries", share(cleanTimes.retries, times.retries)},
        {"cycles that failed (overlaps the above)", share(cleanTimes.failedCycles, times.failedCycles)},
    };
    std::printf("line time on the noisy line, of %.0f s:\n", elapsed);
    for (const auto& [cause, spent] : causes)
        std::printf("  %-42s %7.1f s  %5.1f %%\n", cause, spent.first, spent.second);

    const std::vector<HostDrivenSoak::FailedCycle>& failedCycles = soak.failedCycles();
    int explained = 0;
    for (size_t i = size_t(failedBefore); i < failedCycles.size(); ++i) {
        const HostDrivenSoak::FailedCycle& cycle = failedCycles[i];
        explained += cycle.explained ? 1 : 0;
        std::printf("FAIL channel %d (%s): %s\n    faults: %s\n", cycle.QVR, cycle.explained ? "explained" : "UNEXPLAINED",
                    qPrintable(QString(cycle.message).replace(QLatin1Char('\n'), QLatin1Char(' '))), qPrintable(cycle.faults));
        if (!cycle.explained)
            std::printf("    last exchanges: %s\n    engine said: %s\n", qPrintable(cycle.lastExchanges),
                        qPrintable(QString(cycle.lastSaid).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    }
    std::printf("failed cycles explained by three bad tries of one exchange: %d, unexplained: %d\n", explained,
                failed - explained);
    for (const QString& mismatch : soak.mismatches())
        std::printf("WRONG PASS %s\n", qPrintable(mismatch));
    for (const auto& [message, count] : soak.failures())
        std::printf("failed %4d x %s\n", count, qPrintable(QString(message).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    for (const QString& serial : soak.serialsOutOfTurn())
        std::printf("SERIAL %s\n", qPrintable(serial));

    // Each kind of fault alone: what one fault of it costs the bank.
    if (kindSeconds > 0) {
        struct Kind {
            const char* name;
            sim::LineNoise noise;
        };
        const Kind kinds[] = {
            {"reply lost", {.replies = noise, .seed = seed, .replyKinds = sim::LostReplies}},
            {"reply damaged", {.replies = noise, .seed = seed, .replyKinds = sim::DamagedReplies}},
            {"reply misaddressed", {.replies = noise, .seed = seed, .replyKinds = sim::MisaddressedReplies}},
            {"reply cut off", {.replies = noise, .seed = seed, .replyKinds = sim::CutReplies}},
            {"request damaged", {.requests = noise, .seed = seed}},
            {"reply late", {.replies = noise, .seed = seed, .replyKinds = sim::LateReplies}},
            {"reply held", {.replies = noise, .seed = seed, .replyKinds = sim::HeldReplies}},
            {"reply doubled", {.replies = noise, .seed = seed, .replyKinds = sim::DoubledReplies}},
            {"stale copy first", {.replies = noise, .seed = seed, .replyKinds = sim::StaleReplies}},
        };
        std::printf("each kind alone at %.1f %% of the exchanges, %d s each:\n", noise * 100, kindSeconds);
        std::printf("  %-20s %7s %11s %6s %13s\n", "line", "faults", "boards/min", "kept", "s lost/fault");
        std::printf("  %-20s %7d %11.1f %6.2f %13s\n", "clean", 0, cleanRate * 60, 1.0, "-");
        std::printf("  %-20s %7zu %11.1f %6.2f %13.3f\n", kindCount == 5 ? "all five" : "all nine", bank.noiseFaults(), passed / elapsed * 60,
                    passed / elapsed / cleanRate, (elapsed - passed / cleanRate) / std::max<double>(1, double(bank.noiseFaults())));
        for (const Kind& kind : kinds) {
            bank.setLineNoise(kind.noise);
            const int passedBefore = soak.passed();
            const size_t faultsBefore = bank.noiseFaults();
            wall.restart();
            while (wall.elapsed() < qint64(kindSeconds) * 1000)
                soak.pass();
            const double kindElapsed = static_cast<double>(wall.elapsed()) / 1000;
            const int kindPassed = soak.passed() - passedBefore;
            const size_t faults = bank.noiseFaults() - faultsBefore;
            std::printf("  %-20s %7zu %11.1f %6.2f %13.3f\n", kind.name, faults, kindPassed / kindElapsed * 60,
                        kindPassed / kindElapsed / cleanRate,
                        (kindElapsed - kindPassed / cleanRate) / std::max<double>(1, double(faults)));
            std::fflush(stdout);
        }
        bank.setLineNoise({});
        for (const QString& mismatch : soak.mismatches())
            std::printf("WRONG PASS %s\n", qPrintable(mismatch));
        for (const QString& serial : soak.serialsOutOfTurn())
            std::printf("SERIAL %s\n", qPrintable(serial));
    }
    return soak.mismatches().empty() && soak.serialsOutOfTurn().empty() ? 0 : 1;
}
