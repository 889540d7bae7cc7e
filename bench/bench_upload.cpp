// Fendrel's Upload and Verify of a 64-project collection into 1 and into 8
// programmers on the simulator, the line raised to 115200 baud for the
// transfer and the simulator pacing its replies at that rate. Prints pages
// per second, the time the bytes need on the wire as a share of the time
// taken, and the share of it the uploader's own thread spends on the
// processor.
#include "Bank.h"
#include "Fendrel.h"
#include "LineMeter.h"
#include "ProjectBuilder.h"
#include "ThreadCpu.h"
#include "UnattendedDialogs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int Projects = 64;
constexpr int TransferBaud = 115200;

// A small project for the simulated model: header, configuration, two pages.
sim::Project project(int n)
{
    sim::Project project;
    project.name = std::to_string(n).insert(0, 1, 'P');
    project.header.assign(256, 0);
    project.header[119] = ptQVR;
    const char tool[] = "2.1";
    std::copy(tool, tool + 3, project.header.begin() + 239);
    project.config.assign(138, 0);
    project.dataPages = {sim::PageData(256, 0xFF), sim::PageData(256, static_cast<uint8_t>(n))};
    return project;
}

bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

void measure(int programmers)
{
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
        list += "[Zorq Module " + QByteArray::number(n) + "]\r\nAddress=" + QByteArray::number(n) + "\r\n";
    }
    std::vector<sim::Project> projects;
    for (int n = 0; n < Projects; ++n)
        projects.push_back(project(n));
    const QString listFile = QDir(home.path()).filePath(QStringLiteral("LINE.ZQC"));
    const QString collection = QDir(home.path()).filePath(QStringLiteral("BENCH.QVC"));
    sim::writeFile(collection.toStdString(), sim::collectionFile(projects));
    if (!write(listFile, list)) {
        std::fprintf(stderr, "bench_upload: cannot write %s\n", qPrintable(listFile));
        return;
    }

    QObject application;
    {
        TfFendrel fendrel(&application, {listFile, collection, QStringLiteral("/SHOWMIN"), QStringLiteral("/TIMEOUT=1000")});
        fendrel.FormShow();
        fendrel.coTransferBaud->setCurrentText(QString::number(TransferBaud));
        if (fendrel.pcWizardSheets->ActivePage() != fendrel.tsProgram || fendrel.coTransferBaud->isHidden()) {
            std::fprintf(stderr, "bench_upload: the wizard did not reach the upload page with the fast transfer\n");
            return;
        }
        const LineMeter line(bank);

        QElapsedTimer wall;
        const double cpuStart = threadCpuSeconds();
        wall.start();
        // What "Up&load and Verify" does, without moving the wizard on.
        const int result = fendrel.RaiseTransferBaud() ? fendrel.UploadAndVerify() : 2;
        fendrel.RestoreTransferBaud();
        const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
        const double cpu = threadCpuSeconds() - cpuStart;

        const double wireSeconds = line.seconds(TransferBaud);
        // Broadcast writes every page once; the verify reads it from each.
        const int pages = fendrel.CountTransferPages() * (1 + programmers);
        std::printf("%d programmer(s)  %s  %5d pages  %7.2f s  %6.1f pages/s  wire %7.2f s  wire/taken %4.2f  "
                    "uploader CPU %5.1f %%\n",
                    programmers, result == 1 ? "passed" : "FAILED", pages, seconds, pages / seconds, wireSeconds,
                    wireSeconds / seconds, cpu / seconds * 100);
        fendrel.FormClose();
    }
    qDeleteAll(application.findChildren<QObject*>(QString(), Qt::FindDirectChildrenOnly));
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const UnattendedDialogs dialogs;
    std::printf("Upload and Verify of %d projects at %d baud (the bytes of both directions counted on one line)\n",
                Projects, TransferBaud);
    for (const int programmers : {1, 8})
        measure(programmers);
    dialogs.report(QStringLiteral("Operation:\t\tProject Upload and Verify\nResult:\t\t\tPASS"));
    return 0;
}
