// Every incremental value a cycle draws is on a board that passed, or its
// row says it was not used: the row of a failed board, of a cycle whose
// programmer fell silent at the value's write, of a cycle the program's
// end cut short, and of one a kill left to the next start.
#include "engine/EngineDatabaseFixture.h"
#include "engine/EngineTestSupport.h"

#include "RegistryStore.h"
#include "link/QVRCommands.h"

#include <QTemporaryDir>

namespace {

const QString ProgramEnded = QStringLiteral("Operation Aborted! Mirelo ended during the cycle.");
const QString NotUsed = QStringLiteral("Drawn for its board and not used: INC1 4660.");

class EngineUnusedValuesTest : public EngineDatabaseFixture {
protected:
    void SetUp() override
    {
        EngineDatabaseFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(registry.isValid());
        qputenv("XDG_CONFIG_HOME", registry.path().toLocal8Bit());
    }
    void TearDown() override
    {
        qunsetenv("XDG_CONFIG_HOME");
        EngineDatabaseFixture::TearDown();
    }
    // A station started from `folder` on the bank, its cycle run step by
    // step up to `steps` calls: its row made, the value drawn and written.
    // The source gives 4660 next; the programmer takes the home id and
    // reads it back, or falls silent.
    std::unique_ptr<Station> cycleIn(const QString& folder, sim::Bank& bank, const QByteArray& last, bool silent, int steps)
    {
        platform::RegistryStore store(QStringLiteral("Software\\Corvane\\Incremental"));
        store.WriteString(QStringLiteral("INC1"), QStringLiteral("Current Value"), QStringLiteral("4660"));
        store.WriteString(QStringLiteral("INC1"), QStringLiteral("Max"), QStringLiteral("-1"));
        auto started = std::make_unique<Station>(connectionString_, QStringLiteral("QVR"));
        EXPECT_TRUE(started->engine.Holds.TakeRecord(folder));
        EXPECT_TRUE(started->engine.CheckDBConnection());
        started->attach(bank);
        bank.setReply('0', cmd::KISP_FUSE_WRITE, {6, 0});
        bank.setReply('0', cmd::KISP_FUSE_READ, {6, 0, 0, 0x12, 0x34});
        bank.setSilent('0', silent);
        started->engine.Coms->Timeout = 100;
        started->engine.Coms->Attempts = 2;
        started->engine.StateWaitLimitMs = 1000;
        started->engine.ScriptLines[0] = {";CYCLE", "GETUNIQUEID", "SETHOMEID #INC1#", last, ";END"};
        started->engine.LineIndex[0] = 0;
        for (int call = 0; call < steps; ++call)
            started->engine.ProcessScriptFile(0);
        return started;
    }
    QTemporaryDir registry;
};

TEST_P(EngineUnusedValuesTest, AValueDrawnForABoardThatDidNotPassIsSaidNotUsedInItsRow)
{
    TestClock clock;
    const struct {
        const char* name;
        QByteArray last;   // the line after the value's write
        bool silent;       // the programmer falls silent at the write
        const char* status;
        QString message;   // what the row says before the values
    } cases[] = {
        {"the board passed", "SETDB @STATUS=PASS", false, "PASS", QString()},
        {"the board failed", "FAILTHEBOARD", false, "FAIL", QStringLiteral("Error ")},
        {"the programmer silent at the write", "SETDB @STATUS=PASS", true, "LINE_LOST", QString()},
        {"the program ended", "DELAY 60000", false, "AUTO_ABORTED", ProgramEnded},
        {"killed, then the next start", "DELAY 60000", false, "AUTO_ABORTED", ProgramEnded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        sim::Bank bank;
        auto station = cycleIn(home.path(), bank, c.last, c.silent, 4);
        const int id = station->tiles[0].Id();
        ASSERT_GT(id, 0);
        if (c.silent) {
            // Held for the programmer as long as the state wait allows.
            clock.advance(station->engine.StateWaitLimitMs + 1);
            station->engine.ProcessScriptFile(0);
        }
        const QString killedOrEnded(QLatin1String(c.name));
        if (killedOrEnded.startsWith(QLatin1String("killed"))) {
            station.reset();
            auto next = std::make_unique<Station>(connectionString_, QStringLiteral("QVR"));
            ASSERT_TRUE(next->engine.Holds.TakeRecord(home.path()));
            ASSERT_TRUE(next->engine.CheckDBConnection());
            EXPECT_EQ(next->engine.CloseLeftRows(QStringLiteral("AUTO_ABORTED"), ProgramEnded), 1);
        } else if (killedOrEnded == QLatin1String("the program ended")) {
            station->engine.EndCycleAtProgramEnd(0, ProgramEnded);
        }
        EXPECT_EQ(statusOf(id), c.status);
        const QString said = column("Error_Message", id).toString();
        if (QLatin1String(c.status) == QLatin1String("PASS")) {
            EXPECT_FALSE(said.contains(QStringLiteral("Drawn"))) << said.toStdString();
            continue;
        }
        EXPECT_TRUE(said.startsWith(c.message)) << said.toStdString();
        EXPECT_TRUE(said.endsWith(NotUsed)) << said.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, EngineUnusedValuesTest, testing::Values(Backend::SQLite, Backend::PostgreSQL), BackendName);

}  // namespace
