/*
 * Measures how production cycles fare while the results database is stopped, stalled or locked,
 * and prints the figures. RunResultsOutages() makes one private server and schema, and the
 * scenarios run on it in turn, adding to the same table. RunCycles() runs the engine on the
 * calling thread while a second thread causes the outage; the two share just three atomics.
 * RunRowLock() needs no thread: a second connection holds the lock while both channels are run in
 * a loop.
 */
#include "ResultsOutage.h"

#include "AdoConnection.h"
#include "AdoQuery.h"
#include "AdoStatement.h"
#include "OneChannelEngine.h"
#include "OwnPostgresServer.h"
#include "WriteTransaction.h"
#include "engine/ResultsSchema.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// Uses a connection of its own, so it counts what is committed on the server and not what the
// engine believes it wrote.
int CountRows(const OwnPostgresServer& server, const QString& status)
{
    platform::AdoConnection connection;
    connection.SetConnectionString(server.ConnectionString());
    connection.Open();
    platform::AdoQuery query(connection);
    query.SetSQL(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE Status = :status"));
    query.SetParameter(QStringLiteral("status"), status);
    query.Open();
    return query.Fields(0).AsInteger();
}

struct Figures {
    // Cycles whose PASS write DBData() reported as done, to be compared with the PASS rows found
    // in the table.
    int outcomes = 0;
    // Stays -1 when no new row was obtained between the server's return and the end of the run.
    double firstRowAfterBack = -1;  // seconds
    double longestPause = 0;        // seconds, while the server was away
    // Pauses of a second or more while it was away: how many, how long in all.
    int longPauses = 0;
    double longPausesTotal = 0;
};

// The host's loop on one channel, as its main timer pass runs it: the
// engine keeps the connection, no cycle starts while it is lost, and a
// cycle is its row, the programmer's status and the outcome. `outage`
// runs beside it and returns when the server is back.
Figures RunCycles(const OwnPostgresServer& server, int timeLimitMs, const std::function<void(std::atomic<bool>& away)>& outage)
{
    OneChannelEngine bench(server.ConnectionString(), "GETUNIQUEID");
    TQVRScript& engine = bench.engine;
    QTemporaryDir folder;
    // A fresh file for each run, so writes kept in one scenario cannot turn up in the next.
    engine.KeptResults.SetFile(folder.filePath(QStringLiteral("KeptResults.jsonl")));
    bench.dm.ado.SetTimeLimit(timeLimitMs);
    Figures figures;
    // Must return before the thread is made: destroying a std::thread that was not joined ends the
    // process.
    if (!engine.CheckDBConnection())
        return figures;

    std::atomic<bool> away = false;
    std::atomic<bool> over = false;
    // Clock ticks, with 0 meaning that the server is not back yet; the loop tests for that before
    // it measures.
    std::atomic<Clock::rep> back = 0;
    // Three seconds of normal work, the outage, then 15 s to recover: a 30 s outage makes a run of
    // about 48 s.
    std::thread beside([&] {
        QThread::sleep(3);
        outage(away);
        back = Clock::now().time_since_epoch().count();
        QThread::sleep(15);
        over = true;
    });
    bool stay = false;
    QString message;
    while (!over) {
        const Clock::time_point start = Clock::now();
        // Sampled at the start and looked at again at the end of the pass, so a pass that reaches
        // into the outage or out of it is counted as well.
        const bool wasAway = away;
        // As the host's pass runs a channel that another session's lock
        // holds: its statements wait for no lock.
        const platform::NoLockWait noWait(bench.dm.ado, engine.RowLocked(0));
        // A true result from KeepResultsDatabase() means the database is lost, and then no row is
        // asked for. The pass still counts as a pause below, as the attempt itself may have taken
        // time.
        if (!engine.KeepResultsDatabase() && engine.GetUniqueId(0)) {
            if (back != 0 && figures.firstRowAfterBack < 0)
                figures.firstRowAfterBack = Seconds(Clock::now() - Clock::time_point(Clock::duration(back.load())));
            engine.UpdateDB(0);
            if (engine.DBData(false, 0, QStringLiteral("STATUS"), QString(), QStringLiteral("PASS"), stay, message))
                ++figures.outcomes;
        }
        if (wasAway || away) {
            // Taken before the 5 ms sleep, so it is the engine's time alone. Passes of 0.2, 1.4
            // and 3.0 s give a longest pause of 3.0, two long ones and 4.4 s in all.
            const double pause = Seconds(Clock::now() - start);
            figures.longestPause = std::max(figures.longestPause, pause);
            if (pause >= 1.0) {
                ++figures.longPauses;
                figures.longPausesTotal += pause;
            }
        }
        QThread::msleep(5);
    }
    // The thread works on this function's locals, so it has to end before they go.
    beside.join();
    return figures;
}

// Two channels on one engine, each cycle its row, the programmer's status
// and the outcome, as the host's pass runs them: another session locks the
// row of channel 0's cycle for 20 s while channel 1 goes on.
struct RowLockFigures {
    double before = 0;  // channel 1's rows a second before the lock
    double during = 0;  // and while it is held
    double longestPause = 0;
    // Stays -1 when the writes were not seen within 30 s.
    double writtenAfterRelease = -1;  // channel 0's kept writes, seconds after the lock went
};

RowLockFigures RunRowLock(const OwnPostgresServer& server)
{
    QObject owner;
    TDataModule dm;
    TQVRScript engine(nullptr, &owner);
    TZorq tiles[2];
    QTemporaryDir folder;
    for (int ch = 0; ch < 2; ++ch) {
        tiles[ch].SetMachineName(QStringLiteral("QVR%1 @%2").arg(ch + 1).arg(ch));
        tiles[ch].SetScriptName(QStringLiteral("LINE1.QSF"));
        engine.StatusPanels[ch] = &tiles[ch];
    }
    engine.iNumQVR = 2;
    engine.dm = &dm;
    engine.ConnectionString = server.ConnectionString();
    engine.MainTable = QStringLiteral("ProgStatus");
    engine.KeptResults.SetFile(folder.filePath(QStringLiteral("KeptResults.jsonl")));
    dm.ado.SetTimeLimit(3000);
    RowLockFigures figures;
    if (!engine.CheckDBConnection() || !engine.GetUniqueId(0))
        return figures;
    // Remembered because the tile's Id can change later; comparing the two tells whether channel 0
    // still stands on the locked row.
    const int lockedRow = tiles[0].Id();
    platform::AdoConnection holder;
    holder.SetConnectionString(server.ConnectionString());
    holder.Open();
    // Optional, so that the lock's life is set by hand: emplace() opens the transaction and
    // reset() ends it, and the row lock with it.
    std::optional<platform::WriteTransaction> lock;
    bool stay = false;
    QString message;
    // True only when a new row was taken and its writes were made, which is what run() counts. The
    // held cycle gives false, as it repeats the writes of its old row.
    const auto cycle = [&](int ch) {
        const platform::NoLockWait noWait(dm.ado, engine.RowLocked(ch));
        if (ch == 0 && tiles[0].Id() == lockedRow) {
            // The held cycle's writes, kept behind the lock.
            engine.UpdateDB(0);
            engine.DBData(false, 0, QStringLiteral("STATUS"), QString(), QStringLiteral("PASS"), stay, message);
            return false;
        }
        if (!engine.GetUniqueId(ch))
            return false;
        engine.UpdateDB(ch);
        engine.DBData(false, ch, QStringLiteral("STATUS"), QString(), QStringLiteral("PASS"), stay, message);
        engine.Aborted(ch);
        return true;
    };
    const auto run = [&](double seconds, bool locked) {
        int rows = 0;
        // The cast is needed because a duration in floating-point seconds does not convert by
        // itself to the clock's whole ticks.
        const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        while (Clock::now() < end) {
            const Clock::time_point start = Clock::now();
            engine.KeepResultsDatabase();
            // Channel 0 goes first in the same pass, so time it loses on the locked row shows in
            // the longest pause and lowers channel 1's rate.
            if (locked)
                cycle(0);
            rows += cycle(1) ? 1 : 0;
            if (locked)
                figures.longestPause = std::max(figures.longestPause, Seconds(Clock::now() - start));
        }
        // Divides by the time asked for, so 450 rows in 10 s give 45 a second, even if the last
        // pass ran slightly over.
        return rows / seconds;
    };
    figures.before = run(10, false);
    // The transaction must be open before the SELECT: FOR UPDATE holds its lock until the
    // transaction ends, and outside one it would be gone with the statement.
    lock.emplace(holder);
    platform::RunStatement(holder, QStringLiteral("SELECT Id FROM ProgStatus WHERE Id = :id FOR UPDATE"), {{QStringLiteral("id"), lockedRow}})
        ->finish();
    figures.during = run(20, true);
    lock.reset();
    const Clock::time_point released = Clock::now();
    while (Seconds(Clock::now() - released) < 30) {
        // The only call made on the engine here, so the kept writes have to go in through it,
        // without a new cycle on either channel.
        engine.KeepResultsDatabase();
        // Read through the other session, which sees PASS only once the write is committed.
        platform::AdoQuery status(holder);
        status.SetSQL(QStringLiteral("SELECT Status FROM ProgStatus WHERE Id = :id"));
        status.SetParameter(QStringLiteral("id"), lockedRow);
        status.Open();
        if (status.Fields(0).AsString() == QLatin1String("PASS")) {
            figures.writtenAfterRelease = Seconds(Clock::now() - released);
            break;
        }
        QThread::msleep(5);
    }
    return figures;
}

}  // namespace

void RunResultsOutages()
{
    OwnPostgresServer server;
    if (!server.WhyNot().isEmpty()) {
        std::printf("Outages skipped: %s\n", qPrintable(server.WhyNot()));
        return;
    }
    server.Run(ResultsSchemaStatements(platform::DatabaseProduct::PostgreSQL));
    constexpr int DefaultLimitMs = 3000;
    const Figures stopped = RunCycles(server, DefaultLimitMs, [&](std::atomic<bool>& away) {
        // Set before the stop and cleared after the start, so passes during the server's shutting
        // down and coming up count as outage too.
        away = true;
        server.Stop();
        QThread::sleep(20);
        server.Start();
        away = false;
    });
    // Holds only for the first run on the fresh table, since later runs add PASS rows of their
    // own: 900 outcomes with 898 rows means 2 lost.
    const int lost = stopped.outcomes - CountRows(server, QStringLiteral("PASS"));
    std::printf("Server stopped 20 s: first new row %.2f s after it was back; outcomes %d, lost %d, rows left WAITING %d; "
                "longest pause %.3f s\n",
                stopped.firstRowAfterBack, stopped.outcomes, lost, CountRows(server, QStringLiteral("WAITING")), stopped.longestPause);
    // A stalled server refuses nothing, so the time limit is what ends a wait; two limits show how
    // the longest pause follows it.
    for (const int limitMs : {DefaultLimitMs, 500}) {
        const Figures stalled = RunCycles(server, limitMs, [&](std::atomic<bool>& away) {
            away = true;
            server.Pause();
            QThread::sleep(30);
            server.Resume();
            away = false;
        });
        std::printf("Server stalled 30 s, time limit %.1f s: longest pause %.3f s; first new row %.2f s after it was back\n",
                    limitMs / 1000.0, stalled.longestPause, stalled.firstRowAfterBack);
    }
    // A server that answers but holds the table: another session locks it.
    const Figures locked = RunCycles(server, DefaultLimitMs, [&](std::atomic<bool>& away) {
        platform::AdoConnection holder;
        holder.SetConnectionString(server.ConnectionString());
        holder.Open();
        platform::WriteTransaction lock(holder);
        // PostgreSQL takes the strongest lock when no mode is named, so even plain reads of the
        // table wait. The statement may itself have to wait for the engine's open work, which is
        // why the outage counts only from the line after.
        platform::RunStatement(holder, QStringLiteral("LOCK TABLE ProgStatus"))->finish();
        away = true;
        QThread::sleep(30);
        // Before the flag is cleared, so the time of the first new row is measured from a moment
        // when the lock is already gone.
        lock.Commit();
        away = false;
    });
    std::printf("Results table locked 30 s, time limit %.1f s: %d pauses of 1 s or more, %.2f s in all (longest %.3f s); "
                "first new row %.2f s after the lock went\n",
                DefaultLimitMs / 1000.0, locked.longPauses, locked.longPausesTotal, locked.longestPause, locked.firstRowAfterBack);
    const RowLockFigures rowLock = RunRowLock(server);
    std::printf("One channel's row locked 20 s: the other channel's rows %.1f/s before, %.1f/s during (longest pause %.3f s); "
                "the held row's writes in %.2f s after the lock went\n",
                rowLock.before, rowLock.during, rowLock.longestPause, rowLock.writtenAfterRelease);
}
