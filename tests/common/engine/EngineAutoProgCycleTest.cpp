// An auto-programming cycle on two channels against the simulated bank and
// a SQLite results database: each channel claims a prepared row, loads its
// project from a collection file by name, starts the programmer's own
// sequence for the stored project and waits for its end. One programmer
// fails to program; its row records the failure.
#include "engine/EngineProjectSupport.h"
#include "engine/EngineTestSupport.h"

#include <QSet>

namespace {

const QList<QByteArray> AutoProgScript = {
    ";Auto-programming cycle",
    "CanGoWaitDisconnect NO",
    "Wait NewRecord @Status=READY",
    "ResetQVR",
    "Wait STATE=WAITING",
    "SetBaseProject #products.qvc#blinky#",
    "LoadConfig #BASEPROJECT#",
    "TargetAutoProg $Blinky",
    "Wait STATE=AUTO_PROG_FINISH",
    "Label #Programmed#",
    "CRC 1",
};

const std::vector<sim::Project> Products = {
    {.name = "Blinky", .config = configWith({{52, 5}, {84, 0x80}, {85, 32}, {109, 4}})},
    {.name = "Relay", .config = configWith({{52, 9}, {84, 0x40}})},
};

TEST_F(EngineProjectTest, AnAutoProgrammingCycleRunsOnTwoChannelsAndIsLogged)
{
    const QString file = home.filePath(QStringLiteral("results.db"));
    TDataModule dm;
    ASSERT_NO_FATAL_FAILURE(attachResultsDatabase(*engine, dm, file, 2));
    platform::AdoQuery sql(dm.ado);

    writeScriptFile(QStringLiteral("PRODUCTS.QVC"), sim::collectionFile(Products));
    constexpr uint8_t FlashProgramFailure = 47;
    for (int QVR = 0; QVR < 2; ++QVR) {
        const char address = TZorq::AddressCharOf(QVR);
        bank.storeProjects(address, Products);
        // Each step of the programmer's own run lasts one status poll.
        bank.setTiming(address, sim::Timing::Instant);
        bank.setBusyPolls(address, 1);
        tile(QVR).SetMachineName(QStringLiteral("QVR%1 @%2").arg(QVR + 1).arg(QVR));
        load(QVR, AutoProgScript);
    }
    bank.setCommandError('1', cmd::TARGET_AUTOPROG, FlashProgramFailure);

    const auto ended = [&](int QVR) { return engine->LineIndex[QVR] >= engine->ScriptLines[QVR].size(); };
    for (int pass = 0; pass < 60 && !(ended(0) && ended(1)); ++pass) {
        for (int QVR = 0; QVR < 2; ++QVR) {
            if (!ended(QVR))
                engine->ProcessScriptFile(QVR);
        }
    }
    ASSERT_TRUE(ended(0) && ended(1));

    // Both programmers got the collection's configuration, then the page
    // of the project stored under the same name.
    for (const char address : {'0', '1'}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(commandsTo(bank, address).front(), cmd::RESET_QVR);
        const std::vector<sim::Frame> loads = framesOf(bank, address, cmd::LOAD_CONFIG);
        ASSERT_EQ(loads.size(), 1u);
        EXPECT_EQ(loads[0].data, blockOf(Products[0]));
        const std::vector<sim::Frame> starts = framesOf(bank, address, cmd::TARGET_AUTOPROG);
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].data, pageBytes(2));
    }
    EXPECT_EQ(tile(0).GetCurrentStatusCaption(), "Programmed");
    EXPECT_FALSE(tile(0).FailDisconnected);
    EXPECT_TRUE(tile(0).BeenInKISPMode);
    EXPECT_EQ(tile(0).DeviceFlashAlign, 256);
    EXPECT_EQ(tile(0).FlashBlankEnd, 1023);
    EXPECT_TRUE(tile(1).FailDisconnected);
    EXPECT_EQ(engine->ScriptLines[1].first(), ";Start of Default Error Handler");

    // Each channel claimed its own row and logged the project it started.
    QSet<int> ids{tile(0).Id(), tile(1).Id()};
    EXPECT_EQ(ids.size(), 2);
    EXPECT_FALSE(ids.contains(-1));
    const auto row = [&](int QVR, const char* column) { return resultsRowValue(dm, tile(QVR).Id(), column); };
    for (int QVR = 0; QVR < 2; ++QVR) {
        EXPECT_EQ(row(QVR, "QVR"), QStringLiteral("QVR%1").arg(QVR + 1));
        EXPECT_EQ(row(QVR, "AutoProgram1"), "BLINKY");
    }
    EXPECT_EQ(row(0, "Status"), "READY");
    EXPECT_EQ(row(1, "Status"), "FAIL");
    EXPECT_TRUE(row(1, "Error_Message").startsWith(QStringLiteral("Error 47 - "))) << row(1, "Error_Message").toStdString();
    EXPECT_EQ(row(1, "Current_Line"), "Wait STATE=AUTO_PROG_FINISH");

    // The stored projects each programmer holds, as the table keeps them.
    sql.SetSQL(QStringLiteral("SELECT QVR, Project_Name, Start_Address FROM Projects ORDER BY QVR, Start_Address"));
    sql.Open();
    QStringList projects;
    for (sql.First(); !sql.Eof(); sql.Next())
        projects << sql.Fields(0).AsString() + QLatin1Char(':') + sql.Fields(1).AsString() + QLatin1Char('=') + sql.Fields(2).AsString();
    EXPECT_EQ(projects, (QStringList{"QVR1:Blinky=1", "QVR1:Relay=3", "QVR2:Blinky=1", "QVR2:Relay=3"}));
}

}  // namespace
