// The host-driven production cycle on several channels of a simulated bank
// whose line spoils a share of the replies (lost, cut off, damaged, from a
// wrong address) and damages a share of the requests, for minutes: the rows
// passed and failed, why they failed, and every PASS row whose board,
// read-back file or recorded serial is not what the script wrote.
//
//   soak_hostdriven [channels] [seconds] [noise percent] [seed] [baud]
//
// The bank answers at the wire's pace of `baud` (115200 unless given; 0
// answers as fast as the terminal takes the bytes).
#include "HostDrivenSoak.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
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
    if (channels < 1 || channels > 32 || seconds < 1 || noise < 0 || noise > 1 || baud < 0) {
        std::fprintf(stderr, "usage: soak_hostdriven [channels 1-32] [seconds] [noise percent] [seed] [baud]\n");
        return 2;
    }
    // The results database, the script's files and the incremental source
    // all in a folder of the run's own.
    QTemporaryDir folder;
    qputenv("CORVANE_HOME", folder.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", QDir(folder.path()).filePath(QStringLiteral("settings")).toLocal8Bit());

    sim::Bank bank({baud});
    HostDrivenSoak soak(bank, folder.path(), channels);
    if (!soak.problem().isEmpty()) {
        std::fprintf(stderr, "soak_hostdriven: %s\n", qPrintable(soak.problem()));
        return 1;
    }
    bank.setLineNoise({noise, noise, seed});
    std::printf("%d channels at %d baud, %d s, %.1f %% of replies and of requests spoilt, seed %u\n", channels, baud, seconds,
                noise * 100, seed);
    QElapsedTimer wall;
    wall.start();
    qint64 nextReport = 30;
    while (wall.elapsed() < qint64(seconds) * 1000) {
        soak.pass();
        if (wall.elapsed() >= nextReport * 1000) {
            std::printf("%4lld s  rows passed %d  failed %d  wrong PASS rows %zu  faults %zu\n", nextReport, soak.passed(),
                        soak.failed(), soak.mismatches().size(), bank.noiseFaults());
            std::fflush(stdout);
            nextReport += 30;
        }
    }
    std::printf("rows passed %d  failed %d  wrong PASS rows %zu  line faults %zu in %.0f s\n", soak.passed(), soak.failed(),
                soak.mismatches().size(), bank.noiseFaults(), static_cast<double>(wall.elapsed()) / 1000);
    for (const QString& mismatch : soak.mismatches())
        std::printf("WRONG PASS %s\n", qPrintable(mismatch));
    for (const auto& [message, count] : soak.failures())
        std::printf("failed %4d x %s\n", count, qPrintable(QString(message).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    return soak.mismatches().empty() ? 0 : 1;
}
