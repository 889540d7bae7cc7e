// A server that restarts, loses every connection on the way, or freezes
// under a station's steps, by every way the programs reach a server
// (PostgreSQL's own library, psqlodbc, MariaDB's ODBC driver). Whatever
// the outage and wherever it falls (before a read, between the read and
// the write, as the write is committed), and whether or not the user
// cancels the wait meanwhile:
// - every step ends: done, cancelled, or lost with the reason, long
//   before a call the server or network holds would give up by itself;
// - a write that was done holds, once; one cancelled or lost before its
//   commit went out never lands; one whose commit's answer was lost is
//   said to be in doubt, lands at most once, and done again as a program
//   does it (conditioned on what it read) lands exactly once;
// - once the server is back the next step connects again, and the
//   station's session is not left to a cancel that comes late.
// Seeded and bounded (Property.h), one CTest part per route.
#include "AdoQuery.h"
#include "ConnectWait.h"
#include "DatabaseError.h"
#include "OutageServer.h"
#include "Property.h"
#include "WriteTransaction.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <optional>

namespace {

using namespace platform;

// Long enough for the server to be asked whether it answers first.
constexpr int LimitMs = 3000;
// A frozen server that comes back this soon may let the step through.
constexpr int ShortFreezeMs = 100;
// One this long holds the step until the station gives it up.
constexpr int LongFreezeMs = 2 * LimitMs;
// A step still waiting this long was not ended (a driver left alone waits
// for minutes): the server is let go, so that the test fails rather than
// waits for good.
constexpr int StuckMs = 2 * LimitMs;

enum class Moment { BeforeRead, BeforeWrite, AtCommit };

struct Order {
    Outage outage = Outage::Drop;
    Moment moment = Moment::BeforeRead;
    // A frozen server is let go after this; else it is back at once.
    int thawAfterMs = 0;
    // -1: the user waits.
    int cancelAfterMs = -1;
};

std::ostream& operator<<(std::ostream& out, const Order& order)
{
    const char* moments[] = {"before the read", "between the read and the write", "as the write is committed"};
    return out << OutageName(order.outage) << " " << moments[int(order.moment)] << ", back after " << order.thawAfterMs << " ms, cancelled after "
               << order.cancelAfterMs << " ms";
}

enum class Outcome { Done, Cancelled, Lost, InDoubt };

std::ostream& operator<<(std::ostream& out, Outcome outcome)
{
    const char* names[] = {"done", "cancelled", "lost", "in doubt"};
    return out << names[int(outcome)];
}

class ServerOutage : public testing::TestWithParam<ServerRoute> {
protected:
    void SetUp() override
    {
        server.emplace(GetParam());
        if (!server->WhyNot().isEmpty())
            GTEST_SKIP() << server->WhyNot().toStdString();
        server->Exec(QStringLiteral("CREATE TABLE t (k INTEGER PRIMARY KEY, v INTEGER NOT NULL); INSERT INTO t VALUES (1, 0)"));
        station.SetConnectionString(server->ConnectionString());
        station.SetTimeLimit(LimitMs);
        // The user's part: the wait runs every event, and ends when asked.
        SetConnectWaiter([this](const ConnectWait& wait) {
            RunEventsUntil([&] { return cancelAsked || wait.answered(); }, wait.deadline, QEventLoop::AllEvents);
            return !cancelAsked;
        });
    }

    void TearDown() override
    {
        SetConnectWaiter({});
        station.SetRoundTripFilter({});
    }

    int Value() const { return server->Query(QStringLiteral("SELECT v FROM t WHERE k = 1")).value(0).value(0).toInt(); }

    // One step of the station's, opening first where it must, and how it
    // ended; a step still under way at StuckMs counts as stuck.
    template <class Step>
    Outcome Run(Step&& step)
    {
        QTimer stuck;
        stuck.setSingleShot(true);
        QObject::connect(&stuck, &QTimer::timeout, [&] {
            wasStuck = true;
            server->End();
        });
        stuck.start(StuckMs);
        try {
            if (!station.Connected() || station.Lost())
                station.Open();
            step();
            return Outcome::Done;
        } catch (const EOpenCancelled&) {
            return Outcome::Cancelled;
        } catch (const EStatementCancelled&) {
            RC_ASSERT(!station.Lost());
            return Outcome::Cancelled;
        } catch (const EWriteInDoubt& doubt) {
            RC_ASSERT(doubt.Message().contains(QStringLiteral("may still")));
            return Outcome::InDoubt;
        } catch (const EConnectionLost& lost) {
            RC_ASSERT(station.Lost());
            RC_ASSERT(lost.Message().contains(QStringLiteral("was lost")));
            return Outcome::Lost;
        } catch (const EDatabaseError& error) {
            // Opening while the server is away.
            RC_ASSERT(!station.Connected());
            RC_ASSERT(error.Message().startsWith(QStringLiteral("Cannot open")));
            return Outcome::Lost;
        }
    }

    // Writes the value after `read`, found by `read` as the station read
    // it, in a write of its own.
    void Write(int read)
    {
        WriteTransaction write(station);
        AdoQuery update(station);
        update.SetSQL(QStringLiteral("UPDATE t SET v = :next WHERE k = 1 AND v = :read"));
        update.SetParameter(QStringLiteral("next"), read + 1);
        update.SetParameter(QStringLiteral("read"), read);
        update.ExecSQL();
        write.Commit();
    }

    void Check(const Order& order)
    {
        RC_TAG(OutageName(order.outage), int(order.moment));
        const int before = Value();
        wasStuck = false;
        cancelAsked = false;
        QTimer thaw;
        QTimer cancel;
        thaw.setSingleShot(true);
        cancel.setSingleShot(true);
        QObject::connect(&thaw, &QTimer::timeout, [&] { server->End(); });
        QObject::connect(&cancel, &QTimer::timeout, [&] { cancelAsked = true; });
        const auto startTimers = [&] {
            if (order.outage == Outage::Freeze)
                thaw.start(order.thawAfterMs);
            if (order.cancelAfterMs >= 0)
                cancel.start(order.cancelAfterMs);
        };
        const auto begin = [&] {
            server->Begin(order.outage);
            startTimers();
        };
        // The station is connected when the outage comes.
        RC_ASSERT(Run([] {}) == Outcome::Done);

        if (order.moment == Moment::BeforeRead)
            begin();
        int read = -1;
        Outcome outcome = Run([&] {
            AdoQuery query(station);
            query.SetSQL(QStringLiteral("SELECT v FROM t WHERE k = 1"));
            query.Open();
            read = query.Fields(0).AsInteger();
        });
        bool wrote = false;
        bool updated = false;
        if (outcome == Outcome::Done) {
            RC_ASSERT(read == before);
            if (order.moment == Moment::BeforeWrite)
                begin();
            if (order.moment == Moment::AtCommit) {
                // The round trip after the UPDATE's is the commit's.
                station.SetRoundTripFilter([&](const QString& sql, const Bindings&) {
                    if (updated) {
                        updated = false;
                        // On the connection's thread: the timers start on the test's.
                        server->Begin(order.outage);
                        QMetaObject::invokeMethod(qApp, [&] { startTimers(); }, Qt::QueuedConnection);
                    }
                    updated = sql.startsWith(QLatin1String("UPDATE"));
                    return true;
                });
            }
            outcome = Run([&] { Write(read); });
            station.SetRoundTripFilter({});
            wrote = true;
        }
        RC_TAG(outcome);
        RC_ASSERT(!wasStuck);
        cancel.stop();
        thaw.stop();
        server->End();

        // A server let go this soon lets the step through, unless the user
        // cancelled; a restart or a drop ends the session under it.
        const bool lateBack = order.outage != Outage::Freeze || order.thawAfterMs >= LongFreezeMs;
        if (order.cancelAfterMs < 0 && lateBack && order.moment != Moment::AtCommit)
            RC_ASSERT(outcome == Outcome::Lost);
        if (outcome == Outcome::InDoubt)
            RC_ASSERT(order.moment == Moment::AtCommit);

        // Once the server is back, the next step connects again; what a
        // write in doubt sent may land meanwhile, and only once.
        int now = -1;
        RC_ASSERT(Run([&] {
                      AdoQuery query(station);
                      query.SetSQL(QStringLiteral("SELECT v FROM t WHERE k = 1"));
                      query.Open();
                      now = query.Fields(0).AsInteger();
                  }) == Outcome::Done);
        if (wrote && outcome == Outcome::Done)
            RC_ASSERT(now == before + 1);
        else if (outcome == Outcome::InDoubt)
            RC_ASSERT(now == before || now == before + 1);
        else
            RC_ASSERT(now == before);
        // Done again as the program does it: it lands once.
        if (read >= 0 && outcome != Outcome::Done) {
            RC_ASSERT(Run([&] { Write(read); }) == Outcome::Done);
            RC_ASSERT(Value() == before + 1);
        }
    }

    std::optional<OutageServer> server;
    AdoConnection station;
    bool cancelAsked = false;
    bool wasStuck = false;
};

TEST_P(ServerOutage, EveryStepEndsAndAWriteLandsOnceWhateverTheServerDoes)
{
    using namespace rc;
    corvane::test::CheckProperty(
        [&] {
            Order order;
            order.outage = *gen::weightedElement<Outage>({{1, Outage::Restart}, {2, Outage::Drop}, {3, Outage::Freeze}});
            order.moment = *gen::element(Moment::BeforeRead, Moment::BeforeWrite, Moment::AtCommit);
            order.thawAfterMs = *gen::element(ShortFreezeMs, LongFreezeMs);
            order.cancelAfterMs = *gen::element(-1, -1, 200);
            RC_LOG() << order << "\n";
            Check(order);
        },
        {6, 10});
}

INSTANTIATE_TEST_SUITE_P(Routes, ServerOutage, testing::Values(PostgresProvider, PostgresOdbc, MariaDbOdbc), RouteName);

}  // namespace
