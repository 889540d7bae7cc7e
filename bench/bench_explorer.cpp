// Tabrix on a large table (1,000,000 rows by default), each figure next to
// its target:
//   - the CSV export of a table window (its rows read from the table once
//     more, streamed) against the database's own client on the same
//     statement, the best of three runs each: `sqlite3 -csv` (at most 1.5
//     times the processor time, both doing all their work in their own
//     process) and, where CORVANE_BENCH_PG names a server
//     ("Provider=PostgreSQL;Server=...;Port=...;Database=...;User ID=..."
//     that psql can reach too), psql's `\copy (...) TO ... CSV` (at most
//     twice as long); with the export's peak memory, measured while the
//     grid holds only its first rows;
//   - a table window: its first rows on screen, the longest pause of the
//     event loop while the rest come in, and the memory the window holds
//     with every row in (at most half of the 500 bytes a row it held before);
//   - a 100 MB blob in the hex viewer: how long the window waits before the
//     viewer is on screen, how long a jump to the last byte takes (neither
//     above half a second, the most a person waits without taking the
//     window for frozen), and the memory it takes from the table window's
//     opening on (at most twice the blob's size);
//   - a one-cell edit in the row of that blob: the peak memory it takes
//     above the table window's own (at most twice the blob's size).
//
//   bench_explorer [rows] [blob MB]
//
// The PostgreSQL table is made and dropped by the benchmark. Runs on the
// offscreen platform unless QT_QPA_PLATFORM names another.
#include "AdoQuery.h"
#include "ConnectionString.h"
#include "GridExport.h"
#include "HexView.h"
#include "ModalWindow.h"
#include "Program.h"
#include "TabxDataSet.h"
#include "TabxTables.h"
#include "TabxViewBlob.h"
#include "UnattendedDialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>
#include <algorithm>
#include <ctime>
#include <malloc.h>
#include <sys/resource.h>
#include <functional>

namespace {

// The targets.
constexpr double SqliteExportRatio = 1.5;
constexpr double CopyExportRatio = 2.0;
// The table window held about 500 bytes a row before; half of it.
constexpr double WindowBytesPerRow = 250;
// The longest a window may wait without being taken for frozen.
constexpr double LongestWait = 0.5;
constexpr double BlobMemoryRatio = 2.0;
constexpr double EditMemoryRatio = 2.0;

const QString Table = QStringLiteral("bench_rows");
const QString BlobTable = QStringLiteral("bench_blob");

double Seconds(const QElapsedTimer& clock)
{
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

const char* Verdict(bool met)
{
    return met ? "met" : "NOT MET";
}

// A value of this process's status file in kB ("VmRSS", "VmHWM").
long StatusKb(const char* name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

double ThreadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Memory freed before is given back to the system, so that what this
// process holds from now on shows in its resident size.
void GiveBackFreedMemory()
{
    malloc_trim(0);
}

// From now on the peak memory counts anew.
void ResetPeakMemory()
{
    GiveBackFreedMemory();
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The longest turn of the event loop while `done` is false, in time and in
// this thread's processor time (which a busy machine does not stretch).
struct Pause {
    double wall = 0;
    double cpu = 0;
};

Pause LongestPauseUntil(const std::function<bool()>& done)
{
    Pause longest;
    while (!done()) {
        QElapsedTimer turn;
        turn.start();
        const double cpu = ThreadCpuSeconds();
        QApplication::processEvents();
        longest.wall = std::max(longest.wall, Seconds(turn));
        longest.cpu = std::max(longest.cpu, ThreadCpuSeconds() - cpu);
    }
    return longest;
}

void Exec(platform::AdoConnection& database, const QString& sql)
{
    platform::AdoQuery query(database);
    query.SetSQL(sql);
    query.ExecSQL();
}

// The rows, as a production line's results look; and a table of one blob.
void MakeTables(const QString& connection, int rows, int blobBytes, bool server)
{
    platform::AdoConnection database;
    database.SetConnectionString(connection);
    database.Open();
    Exec(database, QStringLiteral("DROP TABLE IF EXISTS %1").arg(Table));
    Exec(database, QStringLiteral("DROP TABLE IF EXISTS %1").arg(BlobTable));
    Exec(database, QStringLiteral("CREATE TABLE %1 (Id INTEGER PRIMARY KEY, QVR TEXT, Status TEXT, Update_date %2, "
                                  "barcode TEXT, System_Error INTEGER, Flash_CRC TEXT)")
                       .arg(Table, server ? QStringLiteral("timestamp") : QStringLiteral("DATETIME")));
    const QString series = server ? QStringLiteral("generate_series(1, %1) AS s(n)").arg(rows)
                                  : QStringLiteral("(WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < %1) SELECT n FROM s)").arg(rows);
    const QString crc = server ? QStringLiteral("lpad(upper(to_hex((n * 2654435761) % 4294967296)), 8, '0')")
                               : QStringLiteral("printf('%08X', n * 2654435761 % 4294967296)");
    Exec(database, QStringLiteral("INSERT INTO %1 SELECT n, 'QVR' || (n % 32), CASE WHEN n % 10 = 0 THEN 'FAIL' ELSE 'PASS' END, "
                                  "'2024-05-01 08:00:00.000', 'SN-' || n, n % 7, %2 FROM %3")
                       .arg(Table, crc, series));
    Exec(database, QStringLiteral("CREATE TABLE %1 (Id INTEGER PRIMARY KEY, Note TEXT, Data %2)")
                       .arg(BlobTable, server ? QStringLiteral("bytea") : QStringLiteral("BLOB")));
    platform::AdoQuery blob(database);
    blob.SetSQL(QStringLiteral("INSERT INTO %1 VALUES (1, 'before', :data)").arg(BlobTable));
    QByteArray bytes(blobBytes, Qt::Uninitialized);
    for (int i = 0; i < blobBytes; ++i)
        bytes[i] = static_cast<char>((i * 2654435761u) >> 24);
    blob.SetParameter(QStringLiteral("data"), bytes);
    blob.ExecSQL();
}

void DropTables(const QString& connection)
{
    platform::AdoConnection database;
    database.SetConnectionString(connection);
    database.Open();
    Exec(database, QStringLiteral("DROP TABLE IF EXISTS %1").arg(Table));
    Exec(database, QStringLiteral("DROP TABLE IF EXISTS %1").arg(BlobTable));
}

TfMDITable* OpenTable(TfTabrix& main, const QString& table)
{
    auto* window = new TfMDITable(main);
    window->SetTableName(table);
    window->show();
    return window;
}

struct Backend {
    const char* name;
    QString connection;
    bool server;
};

// The time a run takes, and the processor time it takes in this thread or
// in the processes it starts (which a busy machine does not stretch).
struct Cost {
    double wall = -1;
    double cpu = -1;
};

double ChildrenCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The best of `Runs` runs: a loaded machine only ever makes a run slower.
constexpr int Runs = 3;

Cost Best(const std::function<Cost()>& run)
{
    Cost best;
    for (int i = 0; i < Runs; ++i) {
        const Cost cost = run();
        if (cost.wall < 0)
            return cost;
        best.wall = best.wall < 0 ? cost.wall : std::min(best.wall, cost.wall);
        best.cpu = best.cpu < 0 ? cost.cpu : std::min(best.cpu, cost.cpu);
    }
    return best;
}

Cost RunClient(const QString& program, const QStringList& arguments, const QString& output)
{
    QProcess client;
    if (!output.isEmpty())
        client.setStandardOutputFile(output);
    const double cpu = ChildrenCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    client.start(program, arguments);
    if (!client.waitForFinished(-1) || client.exitCode() != 0) {
        std::printf("  %s did not run: %s%s\n", qPrintable(program), qPrintable(client.errorString()), client.readAllStandardError().constData());
        return {};
    }
    return {Seconds(clock), ChildrenCpuSeconds() - cpu};
}

void Export(TfTabrix& main, const Backend& backend, const QString& folder, int rows)
{
    TfMDITable* window = OpenTable(main, Table);
    const QString statement = window->DataSet->Statement().sql;
    const QString csv = folder + QStringLiteral("/export.csv");
    int written = 0;
    long before = 0;
    long peak = 0;
    const Cost ours = Best([&] {
        ResetPeakMemory();
        before = StatusKb("VmRSS");
        const double cpu = ThreadCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        const std::unique_ptr<ExportRows> source = window->ExportSource();
        written = DataSetToCSV(*source, csv, true).rows;
        const Cost cost {Seconds(clock), ThreadCpuSeconds() - cpu};
        peak = std::max(peak, StatusKb("VmHWM") - before);
        return cost;
    });
    std::printf("CSV export of the table window: %d of %d rows in %.2f s (%.2f s of processor time; %.0f MB); peak memory %ld MB above "
                "the %ld MB before it\n",
                written, rows, ours.wall, ours.cpu, QFileInfo(csv).size() / 1e6, peak / 1024, before / 1024);
    delete window;

    const QString theirFile = folder + QStringLiteral("/client.csv");
    Cost theirs;
    double target = 0;
    const char* client = "";
    if (backend.server) {
        // Most of either's work is the server's: they compare by the time they take.
        const platform::ConnectionString properties(backend.connection);
        client = "psql \\copy ... csv";
        target = CopyExportRatio;
        theirs = Best([&] {
            return RunClient(QStringLiteral("psql"),
                             {QStringLiteral("-q"), QStringLiteral("-h"), properties.Value(QStringLiteral("Server")), QStringLiteral("-p"),
                              properties.Value(QStringLiteral("Port")), QStringLiteral("-U"), properties.Value(QStringLiteral("User ID")),
                              QStringLiteral("-d"), properties.Value(QStringLiteral("Database")), QStringLiteral("-c"),
                              QStringLiteral("\\copy (%1) TO '%2' CSV HEADER").arg(statement, theirFile)},
                             QString());
        });
        if (theirs.wall > 0)
            std::printf("  %s on the same statement: %.2f s; the export takes %.2f times as long (target at most %.1f: %s)\n", client,
                        theirs.wall, ours.wall / theirs.wall, target, Verdict(ours.wall / theirs.wall <= target));
        return;
    }
    // Both read the file in their own process: they compare by the processor time they take.
    client = "sqlite3 -csv";
    target = SqliteExportRatio;
    theirs = Best([&] {
        return RunClient(QStringLiteral("sqlite3"),
                         {QStringLiteral("-csv"), QStringLiteral("-header"),
                          platform::ConnectionString(backend.connection).Value(QStringLiteral("Data Source")), statement},
                         theirFile);
    });
    if (theirs.wall > 0)
        std::printf("  %s on the same statement: %.2f s (%.2f s of processor time); the export takes %.2f times the processor time and "
                    "%.2f times as long (target at most %.1f: %s)\n",
                    client, theirs.wall, theirs.cpu, ours.cpu / theirs.cpu, ours.wall / theirs.wall, target,
                    Verdict(ours.cpu / theirs.cpu <= target));
}

void TableWindow(TfTabrix& main, int rows)
{
    GiveBackFreedMemory();
    const long before = StatusKb("VmRSS");
    QElapsedTimer clock;
    clock.start();
    TfMDITable* window = OpenTable(main, Table);
    window->grid->viewport()->repaint();
    std::printf("table window: first %d rows on screen after %.3f s (record count known: %s)\n", window->DataSet->FetchedCount(),
                Seconds(clock), window->DataSet->RecordCount() < 0 ? "no" : "yes");
    const Pause pause = LongestPauseUntil([window] { return window->DataSet->Complete(); });
    GiveBackFreedMemory();
    const long held = StatusKb("VmRSS") - before;
    const double perRow = held * 1024.0 / std::max(rows, 1);
    std::printf("  all %d rows in after %.1f s; the longest pause of the event loop meanwhile %.3f s (%.3f s of processor time)\n",
                window->DataSet->RecordCount(), Seconds(clock), pause.wall, pause.cpu);
    std::printf("  the window holds %ld MB, %.0f bytes a row (target at most %.0f: %s)\n", held / 1024, perRow, WindowBytesPerRow,
                Verdict(perRow <= WindowBytesPerRow));
    delete window;
}

void HexViewer(TfTabrix& main, int blobBytes)
{
    GiveBackFreedMemory();
    const long before = StatusKb("VmRSS");
    TfMDITable* window = OpenTable(main, BlobTable);
    window->DataSet->FetchAll();
    window->grid->setCurrentIndex(window->DataSet->index(0, 2));
    double shown = -1;
    double binary = -1;
    double jump = -1;
    long held = 0;
    QElapsedTimer clock;
    SetModalHandler([&](QDialog& dialog) {
        dialog.show();
        dialog.repaint();
        QApplication::processEvents();
        shown = Seconds(clock);
        auto* viewer = qobject_cast<TfViewBlob*>(&dialog);
        if (viewer && viewer->he) {
            clock.restart();
            viewer->pc->setCurrentWidget(viewer->tsHexView);
            viewer->he->repaint();
            binary = Seconds(clock);
            // To the last byte and drawn there.
            clock.restart();
            QScrollBar* bar = viewer->he->verticalScrollBar();
            bar->setValue(bar->maximum());
            viewer->he->viewport()->repaint();
            jump = Seconds(clock);
        }
        GiveBackFreedMemory();
        held = StatusKb("VmRSS") - before;
        dialog.accept();
        return int(QDialog::Accepted);
    });
    clock.start();
    window->miData->trigger();
    SetModalHandler([](QDialog& dialog) {
        dialog.accept();
        return dialog.result();
    });
    const double mb = blobBytes / 1e6;
    const double longest = std::max({shown, binary, jump});
    std::printf("hex viewer on a blob of %.0f MB: on screen after %.2f s, its binary page drawn after %.2f s more, at the last byte after "
                "%.2f s more (target at most %.1f s each: %s)\n",
                mb, shown, binary, jump, LongestWait, Verdict(binary >= 0 && jump >= 0 && longest <= LongestWait));
    std::printf("  memory from the table window's opening on %ld MB, %.1f times the blob (target at most %.1f: %s)\n", held / 1024,
                held * 1024.0 / blobBytes, BlobMemoryRatio, Verdict(held * 1024.0 <= BlobMemoryRatio * blobBytes));
    delete window;
}

void EditBesideBlob(TfTabrix& main, int blobBytes)
{
    TfMDITable* window = OpenTable(main, BlobTable);
    window->DataSet->FetchAll();
    ResetPeakMemory();
    const long before = StatusKb("VmRSS");
    QElapsedTimer clock;
    clock.start();
    const QModelIndex note = window->DataSet->index(0, 1);
    window->grid->setCurrentIndex(note);
    window->DataSet->setData(note, QStringLiteral("after"), Qt::EditRole);
    const bool written = window->PostEdits();
    const double seconds = Seconds(clock);
    const long peak = StatusKb("VmHWM") - before;
    std::printf("one-cell edit beside the blob: %s after %.2f s; peak memory above the window's own %ld MB, %.1f times the blob "
                "(target below %.1f: %s)\n",
                written ? "written" : "NOT WRITTEN", seconds, peak / 1024, peak * 1024.0 / blobBytes, EditMemoryRatio,
                Verdict(written && peak * 1024.0 < EditMemoryRatio * blobBytes));
    delete window;
}

void Run(const Backend& backend, const QString& folder, int rows, int blobBytes)
{
    std::printf("== %s: a table of %d rows\n", backend.name, rows);
    QElapsedTimer clock;
    clock.start();
    MakeTables(backend.connection, rows, blobBytes, backend.server);
    std::printf("  made in %.1f s\n", Seconds(clock));
    {
        TabrixForms forms = CreateTabrixForms({backend.connection});
        forms.fTabrix->show();
        QApplication::processEvents();
        Export(*forms.fTabrix, backend, folder, rows);
        TableWindow(*forms.fTabrix, rows);
        HexViewer(*forms.fTabrix, blobBytes);
        EditBesideBlob(*forms.fTabrix, blobBytes);
    }
    if (backend.server)
        DropTables(backend.connection);
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int blobBytes = (argc > 2 ? std::atoi(argv[2]) : 100) * 1000 * 1000;
    QTemporaryDir folder;
    qputenv("XDG_CONFIG_HOME", folder.filePath(QStringLiteral("settings")).toLocal8Bit());
    UnattendedDialogs dialogs;
    SetModalHandler([](QDialog& dialog) {
        dialog.accept();
        return dialog.result();
    });

    const QString file = folder.filePath(QStringLiteral("bench.db"));
    {
        QFile create(file);
        create.open(QIODevice::WriteOnly);
    }
    Run({"SQLite", QStringLiteral("Provider=SQLite;Data Source=") + file, false}, folder.path(), rows, blobBytes);

    const QString server = qEnvironmentVariable("CORVANE_BENCH_PG");
    if (server.isEmpty())
        std::printf("PostgreSQL skipped: set CORVANE_BENCH_PG to a connection string of a server psql can reach too\n");
    else
        Run({"PostgreSQL", server, true}, folder.path(), rows, blobBytes);
    dialogs.report(QStringLiteral("row(s)"));
    return 0;
}
