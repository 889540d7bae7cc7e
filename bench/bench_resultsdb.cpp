// The results database under the engine: 10,000 cycles' rows (the row
// appended, two updates, one read each) on SQLite and on PostgreSQL, next to
// the same statements run by the database's own command-line client.
//
//   bench_resultsdb [cycles]
// PostgreSQL runs when CORVANE_BENCH_PG holds a connection string
// ("Provider=PostgreSQL;Server=...;Port=...;Database=...;User ID=...") and
// psql can reach the same server. Then, where PostgreSQL's server programs
// are installed, the outages of a server of its own (ResultsOutage.h).
#include "ConnectionString.h"
#include "OneChannelEngine.h"
#include "ResultsOutage.h"
#include "engine/ResultsSchema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Compares the rate at which the engine writes and reads its result rows with that of a
// command-line client given equivalent SQL. runEngine drives the engine cycle by cycle, while
// clientScript builds the SQL text that runClient feeds to the client's standard input. Both runs
// return seconds, or -1 on failure, and report turns the pair into rates and a ratio. The same
// steps serve SQLite and, when a connection string is set, PostgreSQL, and the outage runs come
// last either way.
double runEngine(const QString& connection, int cycles)
{
    OneChannelEngine bench(connection, "TargetProg");
    TQVRScript& engine = bench.engine;
    TZorq& tile = bench.tile;
    if (!engine.CheckDBConnection())
        return -1;
    QElapsedTimer clock;
    clock.start();
    bool stay = false;
    QString message;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        // Barcodes run SN-0, SN-1 and so on, the same values clientScript inserts, so both sides
        // store equal text.
        tile.SetBarcodeValue(QStringLiteral("SN-%1").arg(cycle));
        // One cycle without an id gives up the whole run, so a rate is not worked out from fewer
        // cycles than were asked for.
        if (!engine.GetUniqueId(0))
            return -1;
        engine.UpdateDB(0);
        engine.DBData(false, 0, QStringLiteral("STATUS"), QString(), QStringLiteral("PASS"), stay, message);
        engine.Aborted(0);
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

// The same four statements a cycle, as one script for the command-line client.
QByteArray clientScript(int cycles, int firstId)
{
    // No transaction is opened around the statements, so with the clients' default autocommit each
    // one commits by itself. One large transaction would make the client look far faster.
    QByteArray sql;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        // Ids are consecutive from firstId: with firstId 1 and 3 cycles the rows get 1, 2 and 3.
        // The updates and the SELECT then address the row just inserted.
        const QByteArray id = QByteArray::number(firstId + cycle);
        sql += "INSERT INTO ProgStatus (Id, barcode, QVR, Script_Name, Status, Update_date) VALUES (" + id + ", 'SN-" +
               QByteArray::number(cycle) + "', 'QVR1', 'LINE1.QSF', 'WAITING', CURRENT_TIMESTAMP);\n";
        sql += "UPDATE ProgStatus SET System_Status = 1, System_Error = 0, System_Message = '', Current_Line = 'TargetProg', "
               "Update_date = CURRENT_TIMESTAMP WHERE Id = " + id + ";\n";
        sql += "UPDATE ProgStatus SET Status = 'PASS', Update_date = CURRENT_TIMESTAMP WHERE id = " + id + ";\n";
        sql += "SELECT * FROM ProgStatus WHERE id = " + id + ";\n";
    }
    return sql;
}

// Returns the client's wall time in seconds, process start and exit included, or -1 when it cannot
// be started or exits with a code other than 0.
double runClient(const QString& program, const QStringList& arguments, const QByteArray& script)
{
    QProcess client;
    client.setProgram(program);
    client.setArguments(arguments);
    // The rows the SELECTs print are discarded by the system, so they do not pile up in this
    // process's memory.
    client.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    client.start();
    if (!client.waitForStarted())
        return -1;
    client.write(script);
    // Closing the channel after the script gives the client its end of input. Without it the
    // client would wait for more, and the wait below, which has no time limit, would not return.
    client.closeWriteChannel();
    client.waitForFinished(-1);
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    return client.exitCode() == 0 ? seconds : -1;
}

void report(const char* backend, int cycles, double engine, double client)
{
    if (engine < 0) {
        std::printf("%-10s the engine could not write its rows\n", backend);
        return;
    }
    // Each cycle makes one row, so cycles over seconds is rows per second. With 10000 cycles, 5 s
    // for the engine and 4 s for the client, the rates are 2000 and 2500 and the ratio is 4 / 5 =
    // 0.80; above 1 the engine is the faster.
    const double rows = cycles / engine;
    if (client < 0)
        std::printf("%-10s %6d cycles  %8.0f rows/s  (command-line client not available)\n", backend, cycles, rows);
    else
        std::printf("%-10s %6d cycles  %8.0f rows/s  client %8.0f rows/s  ratio %.2f\n", backend, cycles, rows,
                    cycles / client, client / engine);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int cycles = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;

    QTemporaryDir folder;
    const QString engineFile = folder.filePath(QStringLiteral("engine.db"));
    const QString clientFile = folder.filePath(QStringLiteral("client.db"));
    // Each side gets its own file, so the client's ids, which start at 1, cannot meet rows the
    // engine has written.
    CreateResultsDatabase(engineFile);
    CreateResultsDatabase(clientFile);
    const double sqliteEngine = runEngine(QStringLiteral("Provider=SQLite;Data Source=") + engineFile, cycles);
    // The client gets the same journal the engine's connection uses.
    const double sqliteClient =
        runClient(QStringLiteral("sqlite3"), {QStringLiteral("-cmd"), QStringLiteral("PRAGMA journal_mode=WAL;"), clientFile},
                  clientScript(cycles, 1));
    report("SQLite", cycles, sqliteEngine, sqliteClient);

    const QString server = qEnvironmentVariable("CORVANE_BENCH_PG");
    if (server.isEmpty()) {
        std::printf("PostgreSQL skipped: set CORVANE_BENCH_PG to a connection string of a server with the results schema\n");
        RunResultsOutages();
        return 0;
    }
    // The engine takes the connection string whole, but psql needs its parts as separate options.
    // No password is among them, so psql has to find one by its own means if the server asks.
    const platform::ConnectionString properties(server);
    const double pgEngine = runEngine(server, cycles);
    // Both sides write to the same database here, so the client's ids start at 100000000, well
    // away from low ids; 10000 cycles use 100000000 to 100009999.
    const double pgClient = runClient(QStringLiteral("psql"),
                                      {QStringLiteral("-q"), QStringLiteral("-h"), properties.Value(QStringLiteral("Server")),
                                       QStringLiteral("-p"), properties.Value(QStringLiteral("Port")), QStringLiteral("-U"),
                                       properties.Value(QStringLiteral("User ID")), QStringLiteral("-d"),
                                       properties.Value(QStringLiteral("Database"))},
                                      clientScript(cycles, 100000000));
    report("PostgreSQL", cycles, pgEngine, pgClient);
    RunResultsOutages();
    return 0;
}
