// The demo's production cycles through Mirelo itself (this build's, or the
// builds named on the command line, run in turn A B A B ...) against the
// simulator pacing its replies at 115200 baud, with no faults unless a share
// of replies from a wrong address is asked for, and with the demo's
// operator loading and unloading each fixture: the demo's files from
// makedemo, odd channels programmed by their programmers, even ones by the
// host. For each run it prints the boards per minute of each kind of
// cycle (rows passed in the measured time), next to the wire's limit (the
// boards per minute the line would carry if it carried nothing but the
// measured frames, back to back), and the status polls of each programmer:
// their median spacing and the gaps of 0.9 s or more, which a wait that
// pays a time-out on a programmer that answers shows as. With a noise
// figure each run measures the clean line and then one where each of the
// five kinds of fault spoils that share of the exchanges, both ways (a
// reply lost, damaged, misaddressed or cut off; the host's frame damaged),
// and prints the two side by side with the share of the clean rate kept.
//
//   bench_cycle [--seconds N] [--warmup N] [--channels N] [--handling MS]
//               [--timeout MS] [--runs N] [--misaddressed PERCENT]
//               [--noise PERCENT] [MIRELO ...]
#include "Bank.h"
#include "FrameCodec.h"
#include "LineMeter.h"
#include "ProductionLine.h"
#include "link/QVRCommands.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <vector>

namespace {

constexpr char Multiplexer = 'W';
constexpr int StopLimitMs = 30000;

struct Settings {
    int seconds = 60;
    int warmup = 10;
    int channels = 4;
    int handlingMs = 1500;
    int timeoutMs = 0;  // 0: the demo configuration's own
    int runs = 2;
    int misaddressedPercent = 0;
    int noisePercent = 0;
    QStringList programs;
};

struct Figures {
    double programmerDriven = 0;  // boards per minute, all such channels
    double hostDriven = 0;
    double wireLimit = 0;  // boards per minute the wire alone would allow
    double medianPollGapMs = 0;
    int longGaps = 0;
    double longGapSeconds = 0;
    int polls = 0;
    bool ok = false;
};

void runEvents(int ms, sim::ProductionLine& line)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms) {
        line.step(sim::ProductionLine::Clock::now());
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
}

// The status polls' spacing, per programmer, of the frames given.
void pollGaps(const std::vector<sim::Frame>& frames, Figures& figures)
{
    std::map<char, std::chrono::steady_clock::time_point> last;
    std::vector<double> gaps;
    for (const sim::Frame& frame : frames) {
        if (frame.command != cmd::SYSTEM_STATUS || frame.address == sim::wire::Broadcast)
            continue;
        ++figures.polls;
        if (const auto before = last.find(frame.address); before != last.end())
            gaps.push_back(std::chrono::duration<double, std::milli>(frame.at - before->second).count());
        last[frame.address] = frame.at;
    }
    if (gaps.empty())
        return;
    for (double gap : gaps) {
        if (gap >= 900) {
            ++figures.longGaps;
            figures.longGapSeconds += gap / 1000;
        }
    }
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    figures.medianPollGapMs = gaps[gaps.size() / 2];
}

// `noise`: the share of each kind of fault on the line, both ways.
Figures measure(const Settings& settings, const QString& mirelo, double noise, uint32_t seed)
{
    Figures figures;
    QTemporaryDir home;
    const QString settingsFolder = QDir(home.path()).filePath(QStringLiteral("settings"));
    qputenv("XDG_CONFIG_HOME", settingsFolder.toLocal8Bit());
    sim::Bank bank(sim::Options{115200});
    std::vector<char> programmers;
    for (int n = 0; n < settings.channels; ++n) {
        const char address = sim::nodeAddress(n);
        bank.addProgrammer(address);
        programmers.push_back(address);
    }
    bank.addMultiplexer(Multiplexer);
    bank.numberBarcodes(Multiplexer, "UNIT");
    if (settings.misaddressedPercent > 0 || noise > 0)
        bank.setLineNoise(
            {.replies = noise, .requests = noise, .seed = seed, .misaddressed = settings.misaddressedPercent / 100.0});

    // The demo's files, made by the demo's maker of this build for every
    // build measured, so each runs the same cycles.
    const QString makedemo = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../sim/makedemo"));
    QProcess maker;
    maker.start(makedemo, {home.path(), QString::fromStdString(bank.portPath()), QString::number(settings.channels),
                           QString(QLatin1Char(Multiplexer))});
    if (!maker.waitForFinished(StopLimitMs) || maker.exitCode() != 0) {
        std::fprintf(stderr, "bench_cycle: makedemo failed: %s\n", maker.readAllStandardError().constData());
        return figures;
    }
    const QString config = QString::fromLocal8Bit(maker.readAllStandardOutput()).trimmed();
    const QString database = QDir(home.path()).filePath(QStringLiteral("results.db"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(database);
        if (db.open())
            QSqlQuery(db).exec(QStringLiteral("ALTER TABLE ProgStatus ADD COLUMN Serial_Number INTEGER"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    if (settings.timeoutMs > 0) {
        QFile file(config);
        if (file.open(QIODevice::ReadOnly)) {
            QByteArray text = file.readAll();
            file.close();
            text.replace("[General]\r\n", "[General]\r\nTimeout=" + QByteArray::number(settings.timeoutMs) + "\r\n");
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(text);
        }
    }

    sim::ProductionLine line(bank, programmers, std::chrono::milliseconds(settings.handlingMs),
                             sim::ProductionLine::Clock::now());
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CORVANE_HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), settingsFolder);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString runtime = QDir(home.path()).filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(home.path());
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(mirelo, {config});
    if (!program.waitForStarted(StopLimitMs)) {
        std::fprintf(stderr, "bench_cycle: %s did not start\n", qPrintable(mirelo));
        return figures;
    }
    runEvents(settings.warmup * 1000, line);
    const QDateTime from = QDateTime::currentDateTime();
    const size_t firstFrame = bank.frames().size();
    const LineMeter meter(bank);
    runEvents(settings.seconds * 1000, line);
    const QDateTime to = QDateTime::currentDateTime();
    const double wireSeconds = meter.seconds(115200);
    pollGaps(bank.frames(firstFrame), figures);
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    QElapsedTimer stopping;
    stopping.start();
    while (program.state() != QProcess::NotRunning && stopping.elapsed() < StopLimitMs) {
        line.step(sim::ProductionLine::Clock::now());
        program.waitForFinished(20);
    }
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished();
    }

    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(database);
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("SELECT Script_Name, COUNT(*) FROM ProgStatus WHERE Status = 'PASS' "
                                         "AND Update_date >= :from AND Update_date < :to GROUP BY Script_Name"));
            // As the database keeps its times: text that sorts as the time does.
            const QString stored = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
            query.bindValue(QStringLiteral(":from"), from.toString(stored));
            query.bindValue(QStringLiteral(":to"), to.toString(stored));
            query.exec();
            double boards = 0;
            while (query.next()) {
                const double perMinute = query.value(1).toDouble() * 60.0 / settings.seconds;
                boards += query.value(1).toDouble();
                (query.value(0).toString().startsWith(QLatin1String("KISP")) ? figures.hostDriven
                                                                             : figures.programmerDriven) += perMinute;
            }
            figures.wireLimit = wireSeconds > 0 ? boards * 60.0 / wireSeconds : 0;
            figures.ok = true;
            // Every row of the run by its outcome: a run whose boards did
            // not pass says why.
            query.exec(QStringLiteral("SELECT Status, Error_Message, COUNT(*) FROM ProgStatus GROUP BY Status, Error_Message"));
            while (query.next()) {
                if (query.value(0).toString() != QLatin1String("PASS"))
                    std::printf("    %d rows %s: %s\n", query.value(2).toInt(), qPrintable(query.value(0).toString()),
                                qPrintable(query.value(1).toString().replace(QLatin1Char('\n'), QLatin1Char(' '))));
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    return figures;
}

void print(const QString& mirelo, int run, const char* line, const Figures& f)
{
    std::printf("%-40s run %d %-5s programmer-driven %6.1f boards/min  host-driven %6.1f boards/min  wire's limit %8.0f "
                "boards/min  polls %5d  median gap %5.0f ms  gaps >= 0.9 s: %3d (%5.1f s)\n",
                qPrintable(QFileInfo(mirelo).absoluteFilePath().right(40)), run, line, f.programmerDriven, f.hostDriven,
                f.wireLimit, f.polls, f.medianPollGapMs, f.longGaps, f.longGapSeconds);
    std::fflush(stdout);
}

bool parse(const QStringList& arguments, Settings& settings)
{
    const std::map<QString, std::pair<int*, int>> numbers = {
        {QStringLiteral("--seconds"), {&settings.seconds, 1}},   {QStringLiteral("--warmup"), {&settings.warmup, 0}},
        {QStringLiteral("--channels"), {&settings.channels, 1}}, {QStringLiteral("--handling"), {&settings.handlingMs, 0}},
        {QStringLiteral("--timeout"), {&settings.timeoutMs, 1}}, {QStringLiteral("--runs"), {&settings.runs, 1}},
        {QStringLiteral("--misaddressed"), {&settings.misaddressedPercent, 0}},
        {QStringLiteral("--noise"), {&settings.noisePercent, 0}},
    };
    for (int i = 1; i < arguments.size(); ++i) {
        const auto number = numbers.find(arguments[i]);
        if (number == numbers.end()) {
            if (arguments[i].startsWith(QLatin1Char('-')))
                return false;
            settings.programs << arguments[i];
            continue;
        }
        bool ok = false;
        *number->second.first = i + 1 < arguments.size() ? arguments[++i].toInt(&ok) : 0;
        if (!ok || *number->second.first < number->second.second)
            return false;
    }
    if (settings.channels > 32 || settings.misaddressedPercent > 100 || settings.noisePercent > 25)
        return false;
    if (settings.programs.isEmpty())
        settings.programs << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../manager/Mirelo"));
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Settings settings;
    if (!parse(app.arguments(), settings)) {
        std::fprintf(stderr, "usage: bench_cycle [--seconds N] [--warmup N] [--channels N] [--handling MS] "
                             "[--timeout MS] [--runs N] [--misaddressed PERCENT] [--noise PERCENT] [MIRELO ...]\n");
        return 2;
    }
    const double noise = settings.noisePercent / 100.0;
    std::map<QString, std::vector<Figures>> clean;
    std::map<QString, std::vector<Figures>> noisy;
    for (int run = 1; run <= settings.runs; ++run) {
        for (const QString& mirelo : settings.programs) {
            const Figures figures = measure(settings, mirelo, 0, 0);
            if (!figures.ok)
                return 1;
            print(mirelo, run, "clean", figures);
            clean[mirelo].push_back(figures);
            if (noise <= 0)
                continue;
            const Figures spoilt = measure(settings, mirelo, noise, static_cast<uint32_t>(run));
            if (!spoilt.ok)
                return 1;
            print(mirelo, run, "noisy", spoilt);
            noisy[mirelo].push_back(spoilt);
        }
    }
    const auto mean = [](const std::vector<Figures>& runs, double Figures::*figure) {
        double sum = 0;
        for (const Figures& f : runs)
            sum += f.*figure;
        return runs.empty() ? 0.0 : sum / static_cast<double>(runs.size());
    };
    for (const QString& mirelo : settings.programs) {
        const QString name = QFileInfo(mirelo).absoluteFilePath().right(40);
        const double programmerDriven = mean(clean[mirelo], &Figures::programmerDriven);
        const double hostDriven = mean(clean[mirelo], &Figures::hostDriven);
        std::printf("%-40s mean  programmer-driven %6.1f boards/min  host-driven %6.1f boards/min\n", qPrintable(name),
                    programmerDriven, hostDriven);
        if (noise <= 0)
            continue;
        const double noisyProgrammerDriven = mean(noisy[mirelo], &Figures::programmerDriven);
        const double noisyHostDriven = mean(noisy[mirelo], &Figures::hostDriven);
        std::printf("%-40s at %d %% of each fault: programmer-driven %6.1f boards/min (%.2f kept)  host-driven %6.1f "
                    "boards/min (%.2f kept)\n",
                    qPrintable(name), settings.noisePercent, noisyProgrammerDriven,
                    programmerDriven > 0 ? noisyProgrammerDriven / programmerDriven : 0.0, noisyHostDriven,
                    hostDriven > 0 ? noisyHostDriven / hostDriven : 0.0);
    }
    return 0;
}
