// A statement that waits for another session's lock, on every way the
// programs reach a database: SQLite and PostgreSQL through their own
// libraries, and the PostgreSQL, SQLite and MariaDB ODBC drivers. Another
// program's session (the database's own client) locks the row or the
// whole table, before the station reads the row or between its read and
// its write, and holds the lock for a generated time, releasing it or not;
// the user may cancel the wait at a generated moment. Whatever the order:
// - the caller's event loop runs while a statement waits: the release and
//   the cancel come from its timers;
// - every step ends: done, cancelled (EStatementCancelled), or ended by the
//   connection's wait for a lock (EStatementLocked), which says so: a lock
//   is no lost connection, and the connection stays open;
// - a write that was done holds, once; one that was cancelled or ended by
//   the lock never lands; asked again once the lock is gone, it lands once
//   (the row is written with the value it was read with in the condition,
//   as a program writes it);
// - a lock released early lets the statement through, and one held past
//   the wait ends it by the wait, before the time limit would, a driver's
//   own wait for the lock that no cancel ends included;
// - where a database locks rows, a lock on one row holds no statement on
//   another row;
// - a statement that asks to wait for no lock meets a held one and ends.
// Seeded and bounded (Property.h), one CTest part per route.
#include "AdoQuery.h"
#include "ConnectWait.h"
#include "DatabaseError.h"
#include "DialectRoutes.h"
#include "Property.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <optional>

namespace {

using namespace platform;

constexpr int LimitMs = 1500;
// Released this soon (or cancelled this soon), the statement surely has
// the rest of its wait to get through (or to take the cancel), however
// loaded the machine.
constexpr int SoonMs = LimitMs / 5;
// Held this long, the statement surely runs out its wait for the lock.
constexpr int LongMs = 2 * LimitMs;
// A statement ended by its wait for the lock is over by then, a driver's
// own wait for the lock that no cancel ends included.
constexpr int EndedByWaitMs = LimitMs + 3 * LimitMs / 4;
// A step still waiting this long was not ended: the lock is let go, so that
// the test fails rather than waits for good.
constexpr int StuckMs = 8 * LimitMs;

struct LockOrder {
    bool beforeRead = false;
    bool wholeTable = false;
    // From the moment the lock is held; -1: held until the station's steps
    // are over.
    int releaseAfterMs = -1;
    int cancelAfterMs = -1;
    // The station's write waits for no lock.
    bool noWait = false;
};

std::ostream& operator<<(std::ostream& out, const LockOrder& order)
{
    return out << (order.wholeTable ? "table" : "row") << " locked " << (order.beforeRead ? "before the read" : "between the read and the write")
               << ", released after " << order.releaseAfterMs << " ms, cancelled after " << order.cancelAfterMs << " ms"
               << (order.noWait ? ", the write waiting for no lock" : "");
}

enum class Outcome { Done, Cancelled, Locked, TimedOut };

std::ostream& operator<<(std::ostream& out, Outcome outcome)
{
    const char* names[] = {"done", "cancelled", "ended by the lock", "timed out"};
    return out << names[int(outcome)];
}

class LockedStatement : public testing::TestWithParam<DialectRoute> {
protected:
    void SetUp() override
    {
        database.emplace(GetParam().database);
        if (!database->Missing().isEmpty())
            GTEST_SKIP() << database->Missing().toStdString();
        database->Exec(QStringLiteral("CREATE TABLE t (k INTEGER PRIMARY KEY, v INTEGER NOT NULL)"));
        database->Exec(QStringLiteral("INSERT INTO t VALUES (1, 0)"));
        database->Exec(QStringLiteral("INSERT INTO t VALUES (2, 0)"));
        station.SetConnectionString(DialectRouteConnection(GetParam(), *database));
        station.SetTimeLimit(LimitMs);
        // The user's part: the wait runs every event, and ends when asked.
        SetConnectWaiter([this](const ConnectWait& wait) {
            RunEventsUntil([&] { return cancelAsked || wait.answered(); }, wait.deadline, QEventLoop::AllEvents);
            return !cancelAsked;
        });
    }

    void TearDown() override { SetConnectWaiter({}); }

    int Value(int key = 1) const
    {
        return database->Query(QStringLiteral("SELECT v FROM t WHERE k = %1").arg(key)).value(0).value(0).toInt();
    }

    // A database whose locks hold a row, not the whole file.
    bool LocksRows() const { return GetParam().database != OdbcDriver::SQLite; }

    // One step of the station's, and how it ended. Opening is part of it:
    // SQLite reads its file as it opens, which a lock of the whole file holds.
    template <class Step>
    Outcome Run(Step&& step)
    {
        try {
            station.OpenAgainWhenLost();
            if (!station.Connected())
                station.Open();
        } catch (const EOpenCancelled&) {
            RC_ASSERT(!station.Connected());
            return Outcome::Cancelled;
        } catch (const EDatabaseError& error) {
            RC_ASSERT(!station.Connected());
            // SQLite reads its file as it opens, as a statement does.
            if (error.Message().contains(QStringLiteral("another session's lock")))
                return Outcome::Locked;
            // An ODBC data source, even of a file, is asked first for a
            // connection, whose time-out runs in whole seconds, two at least.
            RC_ASSERT(error.Message().endsWith(QStringLiteral("no answer within 2 s")));
            return Outcome::TimedOut;
        }
        QElapsedTimer stepTime;
        stepTime.start();
        try {
            step();
            return Outcome::Done;
        } catch (const EStatementCancelled&) {
            return Outcome::Cancelled;
        } catch (const EStatementLocked& locked) {
            // Said as what it is, on a connection that stays open.
            RC_ASSERT(locked.Message().contains(QStringLiteral("another session's lock")));
            RC_ASSERT(station.Connected());
            RC_ASSERT(!station.Lost());
            RC_ASSERT(stepTime.elapsed() < EndedByWaitMs);
            return Outcome::Locked;
        } catch (const EConnectionLost& lost) {
            RC_FAIL("a lock taken for a lost connection: " + lost.Message().toStdString());
        }
        return Outcome::TimedOut;
    }

    // Writes the value after `read`, found by `read` as the station read it.
    void Write(int read, int key = 1)
    {
        AdoQuery write(station);
        write.SetSQL(QStringLiteral("UPDATE t SET v = :next WHERE k = :key AND v = :read"));
        write.SetParameter(QStringLiteral("next"), read + 1);
        write.SetParameter(QStringLiteral("key"), key);
        write.SetParameter(QStringLiteral("read"), read);
        write.ExecSQL();
    }

    void Check(const LockOrder& order)
    {
        RC_TAG(order.wholeTable, order.beforeRead);
        const LockStatements locks = LocksOf(GetParam().database, QStringLiteral("t"), QStringLiteral("k = 1"));
        const int before = Value();
        cancelAsked = false;
        bool released = false;
        std::optional<ClientSession> holder;
        QTimer release;
        QTimer cancel;
        QTimer stuck;
        bool wasStuck = false;
        release.setSingleShot(true);
        cancel.setSingleShot(true);
        stuck.setSingleShot(true);
        QObject::connect(&stuck, &QTimer::timeout, [&] {
            wasStuck = true;
            holder->Send(locks.release);
        });
        QObject::connect(&release, &QTimer::timeout, [&] {
            holder->Send(locks.release);
            released = true;
        });
        QObject::connect(&cancel, &QTimer::timeout, [&] { cancelAsked = true; });
        const auto lock = [&] {
            holder.emplace(GetParam().database, database->Name());
            holder->Run(order.wholeTable ? locks.table : locks.row);
            if (order.releaseAfterMs >= 0)
                release.start(order.releaseAfterMs);
            if (order.cancelAfterMs >= 0)
                cancel.start(order.cancelAfterMs);
            stuck.start(StuckMs);
        };

        if (order.beforeRead)
            lock();
        int read = -1;
        Outcome outcome = Run([&] {
            AdoQuery query(station);
            query.SetSQL(QStringLiteral("SELECT v FROM t WHERE k = 1"));
            query.Open();
            read = query.Fields(0).AsInteger();
        });
        // The read waits only on a lock of the whole table (a cancel asked
        // before may still end it).
        const bool readWaited = order.beforeRead && order.wholeTable;
        if (!readWaited)
            RC_ASSERT(outcome == Outcome::Done || outcome == Outcome::Cancelled);
        bool wrote = false;
        if (outcome == Outcome::Done) {
            RC_ASSERT(read == before);
            if (!order.beforeRead)
                lock();
            // Another row than the locked one is written at once, the lock
            // still held (the cancel aside, which is the user's).
            if (LocksRows() && !order.wholeTable) {
                const int other = Value(2);
                const Outcome otherOutcome = Run([&] { Write(other, 2); });
                if (!released && !cancelAsked) {
                    RC_ASSERT(otherOutcome == Outcome::Done);
                    RC_ASSERT(Value(2) == other + 1);
                }
            }
            outcome = Run([&] {
                const NoLockWait noWait(station, order.noWait);
                Write(read);
            });
            wrote = true;
        }
        const bool releasedInTime = released;
        RC_TAG(outcome);
        // Whatever held the statement is over: the lock, and the cancel.
        release.stop();
        cancel.stop();
        stuck.stop();
        RC_ASSERT(!wasStuck);
        if (!released)
            holder->Run(locks.release);
        holder.reset();

        // A lock let go soon lets the statement through; one held past the
        // wait ends it by the wait (an open, by the limit); a cancel while
        // it is held ends it.
        const bool cancelled = order.cancelAfterMs >= 0;
        const bool releasedSoon = order.releaseAfterMs >= 0 && order.releaseAfterMs <= SoonMs;
        const bool heldLong = order.releaseAfterMs < 0 || order.releaseAfterMs >= LongMs;
        if (!cancelled && releasedSoon && !(wrote && order.noWait))
            RC_ASSERT(outcome == Outcome::Done);
        if (!cancelled && heldLong)
            RC_ASSERT(outcome == Outcome::Locked || (!wrote && outcome == Outcome::TimedOut));
        if (cancelled && order.cancelAfterMs <= SoonMs && heldLong && !(wrote && order.noWait))
            RC_ASSERT(outcome == Outcome::Cancelled);
        // Nothing gets through a lock still held, and a write waits for its
        // release from the caller's timer: the event loop ran meanwhile.
        if (wrote && outcome == Outcome::Done)
            RC_ASSERT(releasedInTime);

        // Done once where it was done, never where it was cancelled or
        // ended by the lock; asked again once the lock is gone, it lands once.
        if (wrote && outcome == Outcome::Done)
            RC_ASSERT(Value() == before + 1);
        if (outcome == Outcome::Cancelled || outcome == Outcome::Locked) {
            RC_ASSERT(Value() == before);
            RC_ASSERT(!station.Lost());
        }
        if (outcome == Outcome::Locked || outcome == Outcome::TimedOut) {
            RC_ASSERT(Run([&] {
                          if (read >= 0)
                              Write(read);
                      }) == Outcome::Done);
            RC_ASSERT(Value() == (read >= 0 ? before + 1 : before));
        }
        if (outcome != Outcome::Done && !wrote)
            RC_ASSERT(Value() == before);
    }

    std::optional<OdbcDatabase> database;
    AdoConnection station;
    bool cancelAsked = false;
};

TEST_P(LockedStatement, EveryStepEndsAndAWriteLandsOnceWhateverTheOtherSessionsLockDoes)
{
    using namespace rc;
    const auto moment = gen::oneOf(gen::inRange(0, SoonMs + 1), gen::inRange(0, LongMs + LimitMs), gen::just(-1));
    corvane::test::CheckProperty(
        [&] {
            LockOrder order;
            order.beforeRead = *gen::arbitrary<bool>();
            order.wholeTable = *gen::arbitrary<bool>();
            order.releaseAfterMs = *moment;
            order.cancelAfterMs = *gen::oneOf(gen::just(-1), gen::just(-1), moment);
            order.noWait = *gen::weightedElement<bool>({{1, true}, {3, false}});
            RC_LOG() << order << "\n";
            Check(order);
        },
        {8, 10});
}

// Orders whose ends race the wait, first on a station not yet open: a
// cancel that the SQLite ODBC driver takes only as its lock wait runs out,
// and one asked as the whole file's lock holds the open.
TEST_P(LockedStatement, ACancelTakenOnlyAtTheEndOfTheWaitEndsTheStepCancelledAndKeepsTheSession)
{
    corvane::test::CheckProperty(
        [&] {
            for (const LockOrder order : {LockOrder{true, true, -1, 0}, LockOrder{false, false, -1, 0}}) {
                RC_LOG() << order << "\n";
                Check(order);
            }
        },
        {.cases = 1, .maxSize = 1, .fixedCases = true});
}

// A lock of the whole table taken before the station first opens, and
// never let go: the open ends by the wait for it (by the limit, where the
// ODBC driver connects only once it has read the file), and says so; a
// row's lock that the write waits for no more than asked ends it, and
// says so.
TEST_P(LockedStatement, AFirstOpenAndAWriteHeldByALockEndBeforeTheLimitSayingSo)
{
    corvane::test::CheckProperty(
        [&] {
            Check(LockOrder{true, true, -1, -1});
            Check(LockOrder{false, false, -1, -1, true});
        },
        {.cases = 1, .maxSize = 1, .fixedCases = true});
}

INSTANTIATE_TEST_SUITE_P(Routes, LockedStatement,
                         testing::Values(DialectRoutes[0], DialectRoutes[1], DialectRoutes[2], DialectRoutes[3], DialectRoutes[4]),
                         DialectRouteName);

}  // namespace
