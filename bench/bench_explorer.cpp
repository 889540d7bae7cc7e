// Tabrix on a large SQLite table (1,000,000 rows by default): the export of
// the whole table to CSV next to `sqlite3 -csv` on the same table, with the
// export's peak memory (measured first, before any grid holds rows), then
// the time a table window takes to show its first rows (no row count is
// waited for) and the longest pause of the event loop while the rest
// comes in.
//
//   bench_explorer [rows]
//
// Runs on the offscreen platform unless QT_QPA_PLATFORM names another.
#include "AdoCursor.h"
#include "AdoQuery.h"
#include "GridExport.h"
#include "ModalWindow.h"
#include "Program.h"
#include "TabxDataSet.h"
#include "TabxTables.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>

namespace {

double Seconds(const QElapsedTimer& clock)
{
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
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

// From now on the peak memory counts anew.
void ResetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

void MakeTable(const QString& connection, int rows)
{
    platform::AdoConnection database;
    database.SetConnectionString(connection);
    database.Open();
    platform::AdoQuery query(database);
    query.SetSQL(QStringLiteral("CREATE TABLE ProgStatus (Id INTEGER PRIMARY KEY, QVR TEXT, Status TEXT, Update_date DATETIME, "
                                "barcode TEXT, System_Error INTEGER, Flash_CRC TEXT)"));
    query.ExecSQL();
    query.SetSQL(QStringLiteral(
        "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < %1) "
        "INSERT INTO ProgStatus SELECT n, 'QVR' || (n % 32), CASE WHEN n % 10 = 0 THEN 'FAIL' ELSE 'PASS' END, "
        "'2024-05-01 08:00:00.000', 'SN-' || n, n % 7, printf('%08X', n * 2654435761 % 4294967296) FROM s").arg(rows));
    query.ExecSQL();
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    QTemporaryDir folder;
    qputenv("XDG_CONFIG_HOME", folder.filePath(QStringLiteral("settings")).toLocal8Bit());
    const QString file = folder.filePath(QStringLiteral("results.db"));
    const QString connection = QStringLiteral("Provider=SQLite;Data Source=") + file;
    {
        QFile create(file);
        create.open(QIODevice::WriteOnly);
    }
    std::printf("bench_explorer: a SQLite table of %d rows\n", rows);
    QElapsedTimer clock;
    clock.start();
    MakeTable(connection, rows);
    std::printf("  made in %.1f s (%.0f MB)\n", Seconds(clock), QFileInfo(file).size() / 1e6);

    // The export of the whole table, streamed from the query.
    const QString csv = folder.filePath(QStringLiteral("export.csv"));
    ResetPeakMemory();
    const long before = StatusKb("VmRSS");
    clock.restart();
    int written = 0;
    {
        auto session = std::make_unique<platform::AdoConnection>();
        session->SetConnectionString(connection);
        session->Open();
        auto cursor = std::make_unique<platform::AdoCursor>(*session);
        cursor->Execute(QStringLiteral("SELECT * FROM \"ProgStatus\""));
        CursorRows source(std::move(session), std::move(cursor));
        written = DataSetToCSV(source, csv, true).rows;
    }
    const double ours = Seconds(clock);
    const long peak = StatusKb("VmHWM");
    std::printf("CSV export: %d rows in %.2f s (%.0f MB); peak memory %ld MB, %ld MB above the %ld MB before it\n", written, ours,
                QFileInfo(csv).size() / 1e6, peak / 1024, (peak - before) / 1024, before / 1024);

    QProcess client;
    client.setStandardOutputFile(folder.filePath(QStringLiteral("sqlite3.csv")));
    clock.restart();
    client.start(QStringLiteral("sqlite3"), {QStringLiteral("-csv"), QStringLiteral("-header"), file, QStringLiteral("SELECT * FROM ProgStatus")});
    if (client.waitForFinished(-1) && client.exitCode() == 0) {
        const double theirs = Seconds(clock);
        std::printf("sqlite3 -csv: %.2f s; Tabrix takes %.1f times as long\n", theirs, ours / theirs);
    } else {
        std::printf("sqlite3 -csv: did not run (%s)\n", qPrintable(client.errorString()));
    }

    // The program as it starts, connected.
    SetModalHandler([](QDialog& dialog) {
        dialog.accept();
        return dialog.result();
    });
    TabrixForms forms = CreateTabrixForms({connection});
    forms.fTabrix->show();
    QApplication::processEvents();

    // The table window, from the open action to its first rows drawn.
    clock.restart();
    auto* table = new TfMDITable(*forms.fTabrix);
    table->SetTableName(QStringLiteral("ProgStatus"));
    table->show();
    table->grid->viewport()->repaint();
    const double firstRows = Seconds(clock);
    std::printf("table window: first %d rows on screen after %.3f s (record count known: %s)\n", table->DataSet->FetchedCount(), firstRows,
                table->DataSet->RecordCount() < 0 ? "no" : "yes");
    // The rest of the window drawn for the first time.
    QApplication::processEvents();
    std::printf("  the whole window drawn after %.3f s\n", Seconds(clock));

    // The rest, read between the window's events: how long the event loop
    // waits at most, in time and in this thread's processor time (which a
    // busy machine does not stretch).
    double longestTurn = 0;
    double longestTurnCpu = 0;
    while (!table->DataSet->Complete()) {
        QElapsedTimer turn;
        turn.start();
        const double cpu = ThreadCpuSeconds();
        QApplication::processEvents();
        longestTurn = std::max(longestTurn, Seconds(turn));
        longestTurnCpu = std::max(longestTurnCpu, ThreadCpuSeconds() - cpu);
    }
    std::printf("  all %d rows in after %.1f s; the longest pause of the event loop meanwhile %.3f s (%.3f s of processor time); "
                "memory %ld MB\n",
                table->DataSet->RecordCount(), Seconds(clock), longestTurn, longestTurnCpu, StatusKb("VmRSS") / 1024);
    return 0;
}
