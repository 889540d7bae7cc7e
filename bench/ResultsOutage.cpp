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
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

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
    int outcomes = 0;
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
    engine.KeptResults.SetFile(folder.filePath(QStringLiteral("KeptResults.jsonl")));
    bench.dm.ado.SetTimeLimit(timeLimitMs);
    Figures figures;
    if (!engine.CheckDBConnection())
        return figures;

    std::atomic<bool> away = false;
    std::atomic<bool> over = false;
    std::atomic<Clock::rep> back = 0;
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
        const bool wasAway = away;
        if (!engine.KeepResultsDatabase() && engine.GetUniqueId(0)) {
            if (back != 0 && figures.firstRowAfterBack < 0)
                figures.firstRowAfterBack = Seconds(Clock::now() - Clock::time_point(Clock::duration(back.load())));
            engine.UpdateDB(0);
            if (engine.DBData(false, 0, QStringLiteral("STATUS"), QString(), QStringLiteral("PASS"), stay, message))
                ++figures.outcomes;
        }
        if (wasAway || away) {
            const double pause = Seconds(Clock::now() - start);
            figures.longestPause = std::max(figures.longestPause, pause);
            if (pause >= 1.0) {
                ++figures.longPauses;
                figures.longPausesTotal += pause;
            }
        }
        QThread::msleep(5);
    }
    beside.join();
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
        away = true;
        server.Stop();
        QThread::sleep(20);
        server.Start();
        away = false;
    });
    const int lost = stopped.outcomes - CountRows(server, QStringLiteral("PASS"));
    std::printf("Server stopped 20 s: first new row %.2f s after it was back; outcomes %d, lost %d, rows left WAITING %d; "
                "longest pause %.3f s\n",
                stopped.firstRowAfterBack, stopped.outcomes, lost, CountRows(server, QStringLiteral("WAITING")), stopped.longestPause);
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
        platform::RunStatement(holder, QStringLiteral("LOCK TABLE ProgStatus"))->finish();
        away = true;
        QThread::sleep(30);
        lock.Commit();
        away = false;
    });
    std::printf("Results table locked 30 s, time limit %.1f s: %d pauses of 1 s or more, %.2f s in all (longest %.3f s); "
                "first new row %.2f s after the lock went\n",
                DefaultLimitMs / 1000.0, locked.longPauses, locked.longPausesTotal, locked.longestPause, locked.firstRowAfterBack);
}
