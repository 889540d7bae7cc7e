// Fendrel's Upload and Verify of a 64-project collection into 1 and into 8
// programmers on the simulator, the line raised to 115200 baud for the
// transfer and the simulator pacing its replies at that rate. Prints pages
// per second, the time the bytes need on the wire as a share of the time
// taken, and the share of it the uploader's own thread spends on the
// processor. Then 4 programmers through a line with 2 % of each kind of
// fault on every exchange, both ways, that loses 1 % of the broadcasts for
// every programmer without a trace, in 10 seeded runs, and a collection of 833 pages through
// the same line in 10 more, and into 8 programmers in 10 more (target: at
// least 9 of 10 pass): how many passed with every store equal to the
// collection (read from the simulator, apart from the uploader's own check),
// and their pages per second against a clean line. And what a plant's
// programmers do, 8 of them each at its own line rate: one silent for good
// (when the page named the finished ones, against the whole), and one
// restarting from its power-on state at the raised rate, one silent at its
// start-up write and one of another type among programmers that refuse a
// share of their frames (how each ended).
#include "Bank.h"
#include "Fendrel.h"
#include "LineMeter.h"
#include "ProjectBuilder.h"
#include "ThreadCpu.h"
#include "UnattendedDialogs.h"
#include "UploadFaultTrace.h"
#include "link/QVRCommands.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int Projects = 64;
constexpr int TransferBaud = 115200;
// Data pages of each project: a collection of 257 pages, or of 833.
constexpr int SmallProjectPages = 2;
constexpr int LargeProjectPages = 11;

// A project for the simulated model: header, configuration, data pages.
sim::Project project(int n, int dataPages)
{
    sim::Project project;
    project.name = std::to_string(n).insert(0, 1, 'P');
    project.header.assign(256, 0);
    project.header[119] = ptQVR;
    const char tool[] = "2.1";
    std::copy(tool, tool + 3, project.header.begin() + 239);
    project.config.assign(138, 0);
    project.dataPages = {sim::PageData(256, 0xFF)};
    for (int page = 1; page < dataPages; ++page)
        project.dataPages.push_back(sim::PageData(256, static_cast<uint8_t>(n + page)));
    return project;
}

bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// What one upload did.
struct Upload {
    bool passed = false;
    // When the upload page first named programmers finished while it
    // waited for one (0: never).
    double finishedNamedAt = 0;
    // What each programmer ended with: the collection's store and its
    // start-up project, or (one of another type) its store untouched.
    std::vector<bool> endedRight;
    // The last message the upload showed.
    QString told;
    // Every programmer's store holds the collection's pages.
    bool storesEqual = false;
    int pages = 0;
    double seconds = 0;
    double wireSeconds = 0;
    double cpuSeconds = 0;
    size_t lineFaults = 0;
};

// Programmer n's store holds the collection's pages.
bool storeEqual(const sim::Bank& bank, int n, const std::vector<uint8_t>& collection)
{
    constexpr size_t HeaderSize = UploaderCollection::HeaderSize;
    const size_t pages = (collection.size() - HeaderSize) / PageRecord::Size;
    for (size_t page = 0; page < pages; ++page) {
        const auto at = collection.begin() + ptrdiff_t(HeaderSize + page * PageRecord::Size);
        if (bank.page(TZorq::AddressCharOf(n), static_cast<uint16_t>(page)) != std::vector<uint8_t>(at, at + PageRecord::DataSize))
            return false;
    }
    return true;
}

bool storesEqual(const sim::Bank& bank, int programmers, const std::vector<uint8_t>& collection)
{
    for (int n = 0; n < programmers; ++n)
        if (!storeEqual(bank, n, collection))
            return false;
    return true;
}

// What an upload is made of: the collection's projects and pages, the
// link's time-out, and a programmer that falls silent at one of its page
// writes for a while (none when `silentAfter` is negative).
struct Shape {
    int projects = Projects;
    int projectPages = SmallProjectPages;
    int timeoutMs = 1000;
    int silentNode = 0;
    int silentAfter = -1;
    int silentMs = 0;
    // A plant's programmers: each at its own line rate, a share of refused
    // frames on each, one restarting from its power-on state at one of its
    // page writes, one silent at its start-up write, one of another type
    // (none: -1); the State Wait Limit (0: the wizard's).
    bool ownRates = false;
    double refusals = 0;
    int restartNode = -1;
    int restartAfter = 0;
    int restartMs = 0;
    int startupSilentNode = -1;
    int startupSilentMs = 0;
    int otherTypeNode = -1;
    uint32_t stateWaitMs = 0;
};

// The start-up project's bytes in the programmer's EEPROM before an upload.
const std::vector<uint8_t> NotTold{0xEE, 0xEE};

Upload upload(int programmers, sim::LineNoise noise = {}, Shape shape = {}, UploadFaultTrace* trace = nullptr,
              const UnattendedDialogs* dialogs = nullptr)
{
    Upload done;
    QTemporaryDir home;
    qputenv("CORVANE_HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral("settings")).toLocal8Bit());
    // Paced from the start; the transfer rate change moves the pace along.
    sim::Bank bank(sim::Options{38400});
    QByteArray list = "[General]\r\nNo of Zorq=" + QByteArray::number(programmers) + "\r\nCOM Port="
        + QByteArray::fromStdString(bank.portPath()) + "\r\n";
    for (int n = 0; n < programmers; ++n) {
        bank.addProgrammer(TZorq::AddressCharOf(n));
        bank.storeProjects(TZorq::AddressCharOf(n), {});
        bank.setEeprom(TZorq::AddressCharOf(n), 0x0A, NotTold);
        list += "[Zorq Module " + QByteArray::number(n) + "]\r\nAddress=" + QByteArray::number(n) + "\r\n";
    }
    // A Pindle among programmers of the collection's model.
    if (shape.otherTypeNode >= 0)
        bank.setVersion(TZorq::AddressCharOf(shape.otherTypeNode), {'4', '1', '0', 'K'});
    bank.keepOwnLineRates(shape.ownRates);
    std::vector<sim::Project> projects;
    for (int n = 0; n < shape.projects; ++n)
        projects.push_back(project(n, shape.projectPages));
    const std::vector<uint8_t> collectionBytes = sim::collectionFile(projects);
    const QString listFile = QDir(home.path()).filePath(QStringLiteral("LINE.ZQC"));
    const QString collection = QDir(home.path()).filePath(QStringLiteral("BENCH.QVC"));
    sim::writeFile(collection.toStdString(), collectionBytes);
    if (!write(listFile, list)) {
        std::fprintf(stderr, "bench_upload: cannot write %s\n", qPrintable(listFile));
        return done;
    }

    QObject application;
    {
        TfFendrel fendrel(&application, {listFile, collection, QStringLiteral("/SHOWMIN"),
                                         QStringLiteral("/TIMEOUT=%1").arg(shape.timeoutMs)});
        fendrel.FormShow();
        fendrel.coTransferBaud->setCurrentText(QString::number(TransferBaud));
        if (fendrel.pcWizardSheets->ActivePage() != fendrel.tsProgram || fendrel.coTransferBaud->isHidden()) {
            std::fprintf(stderr, "bench_upload: the wizard did not reach the upload page with the fast transfer\n");
            return done;
        }
        const LineMeter line(bank);
        bank.setLineNoise(noise);
        if (shape.silentAfter >= 0)
            bank.setSilentAtPageWrite(TZorq::AddressCharOf(shape.silentNode), shape.silentAfter, shape.silentMs);
        for (int n = 0; n < programmers && shape.refusals > 0; ++n)
            bank.setRefusals(TZorq::AddressCharOf(n), shape.refusals, uint32_t(n + 1));
        if (shape.restartNode >= 0)
            bank.scriptFaults(TZorq::AddressCharOf(shape.restartNode),
                              {{sim::Fault::Restarted, 1, 0, shape.restartMs, cmd::PAGE_WRITE, shape.restartAfter}});
        if (shape.startupSilentNode >= 0)
            bank.scriptFaults(TZorq::AddressCharOf(shape.startupSilentNode),
                              {{sim::Fault::Unplugged, 1, 0, shape.startupSilentMs, cmd::EEPROM_WRITE, 0}});
        if (shape.stateWaitMs > 0)
            fendrel.Script->StateWaitLimitMs = shape.stateWaitMs;

        QElapsedTimer wall;
        const double cpuStart = threadCpuSeconds();
        wall.start();
        // The first time the page names the finished programmers.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (done.finishedNamedAt == 0 && fendrel.labCurrentProj->text().startsWith(QStringLiteral("Finished:")))
                done.finishedNamedAt = static_cast<double>(wall.nsecsElapsed()) / 1e9;
        });
        watch.start(10);
        // What "Up&load and Verify" does, without moving the wizard on.
        const int result = fendrel.RaiseTransferBaud() ? fendrel.UploadAndVerify() : 2;
        fendrel.RestoreTransferBaud();
        done.seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
        done.cpuSeconds = threadCpuSeconds() - cpuStart;
        bank.setLineNoise({});
        done.lineFaults = bank.noiseFaults();
        if (trace)
            trace->take(bank);
        done.passed = result == 1;
        if (dialogs)
            done.told = dialogs->last();
        done.storesEqual = storesEqual(bank, programmers, collectionBytes);
        for (int n = 0; n < programmers; ++n) {
            const char address = TZorq::AddressCharOf(n);
            const bool stored = storeEqual(bank, n, collectionBytes) && bank.eeprom(address, 0x0A, 2) != NotTold;
            const bool untouched =
                bank.page(address, 0) == std::vector<uint8_t>(PageRecord::DataSize, 0xFF) && bank.eeprom(address, 0x0A, 2) == NotTold;
            done.endedRight.push_back(n == shape.otherTypeNode ? untouched : stored);
        }
        done.wireSeconds = line.seconds(TransferBaud);
        // Broadcast writes every page once; the verify reads it from each.
        done.pages = fendrel.CountTransferPages() * (1 + programmers);
        fendrel.FormClose();
    }
    qDeleteAll(application.findChildren<QObject*>(QString(), Qt::FindDirectChildrenOnly));
    return done;
}

double pagesPerSecond(const Upload& done)
{
    return done.pages / done.seconds;
}

void measure(int programmers)
{
    const Upload done = upload(programmers);
    std::printf("%d programmer(s)  %s  %5d pages  %7.2f s  %6.1f pages/s  wire %7.2f s  wire/taken %4.2f  "
                "uploader CPU %5.1f %%\n",
                programmers, done.passed ? "passed" : "FAILED", done.pages, done.seconds, pagesPerSecond(done),
                done.wireSeconds, done.wireSeconds / done.seconds, done.cpuSeconds / done.seconds * 100);
}

// The same upload through a line with a share of each kind of fault on
// every exchange, both ways, that loses a share of the broadcasts, in
// seeded runs against a clean one.
void measureNoisyLine(int programmers, sim::LineNoise line, int firstSeed, int lastSeed, int projectPages)
{
    const int runs = lastSeed - firstSeed + 1;
    const Shape shape{Projects, projectPages};
    const Upload clean = upload(programmers, {}, shape);
    std::printf("\n%d programmers, %d pages, %.0f %% of each kind of fault both ways, %.0f %% of the broadcasts lost, "
                "%d seeded runs:\n",
                programmers, clean.pages / (1 + programmers), line.replies * 100, line.broadcasts * 100, runs);
    std::printf("clean line     %s  %7.2f s  %6.1f pages/s\n", clean.passed && clean.storesEqual ? "passed" : "FAILED",
                clean.seconds, pagesPerSecond(clean));
    // The rate counts passed runs only: a failed one stops early.
    int passed = 0;
    double passedPages = 0;
    double passedSeconds = 0;
    for (int seed = firstSeed; seed <= lastSeed; ++seed) {
        line.seed = static_cast<uint32_t>(seed);
        const Upload done = upload(programmers, line, shape);
        const bool good = done.passed && done.storesEqual;
        if (good) {
            ++passed;
            passedPages += done.pages;
            passedSeconds += done.seconds;
        }
        std::printf("seed %2d        %s  %7.2f s  %6.1f pages/s  %4zu frames spoilt%s\n", seed, good ? "passed" : "FAILED",
                    done.seconds, pagesPerSecond(done), done.lineFaults,
                    done.passed && !done.storesEqual ? "  (reported PASS with a store unlike the collection)" : "");
    }
    const double rate = passedSeconds > 0 ? passedPages / passedSeconds : 0;
    std::printf("noisy line: %d of %d uploads passed with every store equal to the collection (target %d); "
                "%.1f pages/s over the passed runs, %.0f %% of the clean line's %.1f\n",
                passed, runs, runs, rate, rate / pagesPerSecond(clean) * 100, pagesPerSecond(clean));
}

// A collection of about `pages` pages into 8 programmers through a clean
// line and through lines with 1 % and 2 % of each kind of fault (a reply
// lost, damaged, misaddressed or cut off, a request damaged, a broadcast
// lost), side by side, on a short time-out: the noisy lines' pages per
// second against the clean one's, and where their faults' time went.
void measureSideBySide(int pages, uint32_t seed)
{
    constexpr int Programmers = 8;
    // Pages of 37 projects: each its header, configuration and data pages.
    constexpr int SideProjects = 37;
    const Shape shape{SideProjects, std::max(1, (pages - 1) / SideProjects - 2), 100};
    std::printf("\n%d programmers, %d pages, a time-out of %d ms, seed %u:\n", Programmers,
                1 + SideProjects * (2 + shape.projectPages), shape.timeoutMs, seed);
    double cleanRate = 0;
    for (const double share : {0.0, 0.01, 0.02}) {
        UploadFaultTrace trace;
        const Upload done = upload(Programmers, {share, share, seed, share}, shape, &trace);
        // Pages of the collection a second, each written to all and read from each.
        const double rate = done.pages / double(1 + Programmers) / done.seconds;
        if (share == 0)
            cleanRate = rate;
        std::printf("%3.0f %% of each fault  %s  %8.2f s  %6.2f pages/s  %4.0f %% of clean  %5zu frames spoilt\n",
                    share * 100, done.passed && done.storesEqual ? "passed" : "FAILED", done.seconds, rate,
                    rate / cleanRate * 100, done.lineFaults);
        if (share > 0)
            trace.print();
    }
}

// A collection of about `pages` pages into 8 programmers on a clean line,
// programmer 3 falling silent at its page write `at` for `seconds`: how long
// the upload took against one without the silence, and what it told.
void measureSilence(int pages, int at, int seconds, const UnattendedDialogs& dialogs)
{
    constexpr int Programmers = 8;
    constexpr int SilenceProjects = 24;
    Shape shape{SilenceProjects, std::max(1, (pages - 1) / SilenceProjects - 2), 1000};
    const int made = 1 + SilenceProjects * (2 + shape.projectPages);
    const Upload clean = upload(Programmers, {}, shape);
    shape.silentNode = 3;
    shape.silentAfter = at;
    shape.silentMs = seconds * 1000;
    const Upload silent = upload(Programmers, {}, shape, nullptr, &dialogs);
    std::printf("\n%d programmers, %d pages, programmer 3 silent from its page write %d for %d s:\n", Programmers, made, at,
                seconds);
    std::printf("without the silence  %s  %8.2f s\nwith it              %s  %8.2f s  every store equal to the "
                "collection: %s\n",
                clean.passed ? "passed" : "FAILED", clean.seconds, silent.passed ? "passed" : "FAILED", silent.seconds,
                silent.storesEqual ? "yes" : "no");
    if (!silent.passed)
        std::printf("it told:\n%s\n", qPrintable(silent.told));
}

// What a plant's programmers do, 8 of them each listening at its own line
// rate: programmer 3 silent for good from its page write `at` on, the
// State Wait Limit 30 s (when the page named the seven finished, against
// the whole); then every programmer refusing 3 % of its frames, programmer
// 2 restarting from its power-on state at its page write `at` for 2 s
// while the line runs at the transfer rate, programmer 5 silent at its
// start-up write for 3 s, programmer 6 of another type, left out with the
// operator's word (whether each ended with the collection's store and its
// start-up project, or untouched).
void measurePlant(int pages, int at)
{
    constexpr int Programmers = 8;
    constexpr int PlantProjects = 24;
    Shape shape{PlantProjects, std::max(1, (pages - 1) / PlantProjects - 2), 1000};
    shape.ownRates = true;
    shape.stateWaitMs = 30000;
    // The operator lets the upload go on without a programmer of another
    // type; every other box is answered with OK, as before, to the end.
    platform::SetDialogHandler([](platform::DialogRequest& request) {
        return (request.buttons & platform::mbYes) != 0 ? int(platform::mbYes) : int(platform::mbOK);
    });
    const auto ends = [](const Upload& done) {
        QString text;
        for (size_t n = 0; n < done.endedRight.size(); ++n)
            text += done.endedRight[n] ? QLatin1Char('+') : QLatin1Char('-');
        return text;
    };
    std::printf("\n%d programmers at their own line rates, %d pages:\n", Programmers,
                1 + PlantProjects * (2 + shape.projectPages));
    Shape silent = shape;
    silent.silentNode = 3;
    silent.silentAfter = at;
    silent.silentMs = 600000;
    const Upload lost = upload(Programmers, {}, silent);
    std::printf("programmer 3 silent for good from page write %d: %s  %8.2f s, the finished named after %6.2f s; "
                "ended right (+): %s\n",
                at, lost.passed ? "passed" : "failed as it must", lost.seconds, lost.finishedNamedAt, qPrintable(ends(lost)));
    Shape plant = shape;
    plant.refusals = 0.03;
    plant.restartNode = 2;
    plant.restartAfter = at;
    plant.restartMs = 2000;
    plant.startupSilentNode = 5;
    plant.startupSilentMs = 3000;
    plant.otherTypeNode = 6;
    const Upload troubled = upload(Programmers, {}, plant);
    std::printf("3 %% refused, 2 restarting at %d, 5 silent at its start-up write, 6 of another type: %s  %8.2f s; "
                "ended right (+): %s\n",
                at, troubled.passed ? "passed" : "FAILED", troubled.seconds, qPrintable(ends(troubled)));
}

}  // namespace

// No argument: everything; "clean", "noisy [FIRST LAST]", "large [FIRST
// LAST]", "bank [FIRST LAST]" (the large collection into 8 programmers) or
// "side [PAGES] [SEED]" (clean and noisy lines side by side), "silence
// [PAGES] [AT] [SECONDS]" (one of 8 programmers silent part way) or "plant
// [PAGES] [AT]" (programmers silent, restarting, refusing, of another
// type): one part, the noisy ones for the seeds given.
int main(int argc, char** argv)
{
    // Each run's line shows as it ends.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const UnattendedDialogs dialogs;
    // A noisy run takes minutes: "noisy FIRST LAST", "large FIRST LAST" or
    // "bank FIRST LAST" runs only those seeds, so that several processes
    // share the work.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const QString part = arguments.value(0);
    const int firstSeed = arguments.value(1, QStringLiteral("1")).toInt();
    if (part.isEmpty() || part == QLatin1String("clean")) {
        std::printf("Upload and Verify of %d projects at %d baud (the bytes of both directions counted on one line)\n",
                    Projects, TransferBaud);
        for (const int programmers : {1, 8})
            measure(programmers);
    }
    const sim::LineNoise noisy{0.02, 0.02, 1, 0.01};
    if (part.isEmpty() || part == QLatin1String("noisy"))
        measureNoisyLine(4, noisy, firstSeed, arguments.value(2, QStringLiteral("10")).toInt(), SmallProjectPages);
    if (part.isEmpty() || part == QLatin1String("large"))
        measureNoisyLine(4, noisy, firstSeed, arguments.value(2, QStringLiteral("10")).toInt(), LargeProjectPages);
    if (part.isEmpty() || part == QLatin1String("bank"))
        measureNoisyLine(8, noisy, firstSeed, arguments.value(2, QStringLiteral("10")).toInt(), LargeProjectPages);
    if (part.isEmpty() || part == QLatin1String("side"))
        measureSideBySide(arguments.value(1, QStringLiteral("1000")).toInt(), arguments.value(2, QStringLiteral("1")).toUInt());
    if (part.isEmpty() || part == QLatin1String("silence"))
        measureSilence(arguments.value(1, QStringLiteral("600")).toInt(), arguments.value(2, QStringLiteral("150")).toInt(),
                       arguments.value(3, QStringLiteral("20")).toInt(), dialogs);
    if (part.isEmpty() || part == QLatin1String("plant"))
        measurePlant(arguments.value(1, QStringLiteral("600")).toInt(), arguments.value(2, QStringLiteral("150")).toInt());
    dialogs.report(QStringLiteral("Operation:\t\tProject Upload and Verify\nResult:\t\tPASS"));
    return 0;
}
