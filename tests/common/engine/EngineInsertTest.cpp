// Lines that grow the running script: sub-scripts spliced in after the
// current line (from a name or a field of the cycle's row, never past the
// cap of inserted lines), and the macro into the host-driven mode.
#include "engine/EngineTargetFixture.h"
#include "files/UtilsVCL.h"

#include <functional>

namespace {

class EngineInsertTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        QDir().mkpath(engine->ScriptPath);
        writeSubScript(QStringLiteral("SUB.QSF"), {";QSFHeader|Shared lines", "Label #in the sub-script#"});
    }

    // The sub-script's file as the script tools save it: scrambled, with its checksum line.
    void writeSubScript(const QString& name, const QList<QByteArray>& lines)
    {
        QByteArray file;
        QString error;
        ASSERT_TRUE(ScrambleScript(lines, file, error)) << error.toStdString();
        QFile out(engine->ScriptPath + QLatin1Char('/') + name);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(file);
    }

    // Runs the line as line `index` of the loaded script.
    bool runAt(int QVR, int index, const QByteArray& line)
    {
        engine->LineIndex[QVR] = index;
        return run(QVR, line);
    }
};

TEST_F(EngineInsertTest, ASubScriptRunsRightAfterItsLine)
{
    load(0, {"Label #first#", "InsertScript sub", "Label #last#"});
    ASSERT_TRUE(runAt(0, 1, "InsertScript sub")) << message.toStdString();
    const QList<QByteArray>& lines = engine->ScriptLines[0];
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines.mid(0, 2), (QList<QByteArray>{"Label #first#", "InsertScript sub"}));
    // The header and the checksum line come along: one is a comment, the other CRC.
    EXPECT_EQ(lines[2], ";QSFHeader|Shared lines");
    EXPECT_EQ(lines[3], "Label #in the sub-script#");
    EXPECT_TRUE(lines[4].startsWith("CRC "));
    EXPECT_EQ(lines.last(), "Label #last#");
    EXPECT_EQ(tile(0).InsertScriptName(), "SUB.QSF");
    for (int i = 2; i < lines.size() - 1; ++i)
        EXPECT_TRUE(runAt(0, i, lines[i])) << lines[i].constData();

    // The name may carry the extension; the record shows it once more.
    load(0, {"InsertScript SUB.QSF"});
    ASSERT_TRUE(runAt(0, 0, "InsertScript SUB.QSF"));
    EXPECT_EQ(tile(0).InsertScriptName(), "SUB.QSF.QSF");
    EXPECT_EQ(engine->ScriptLines[0].at(2), "Label #in the sub-script#");
}

TEST_F(EngineInsertTest, AMissingOrDamagedSubScriptFailsItsLine)
{
    const QList<QByteArray> script = {"InsertScript NOSUCH", "Label #last#"};
    load(0, script);
    EXPECT_FALSE(runAt(0, 0, "InsertScript NOSUCH"));
    EXPECT_EQ(message, "Insert Script file error!");
    EXPECT_EQ(engine->ScriptLines[0], script);
    EXPECT_FALSE(runAt(0, 0, "InsertScript @ProgStatus.barcode"));  // no database
    EXPECT_EQ(message, "Failed to find Field PROGSTATUS.BARCODE in DB");
    EXPECT_EQ(engine->ScriptLines[0], script);

    // A checksum that does not match empties the script.
    QFile file(engine->ScriptPath + QStringLiteral("/SUB.QSF"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    bytes[5] = char(bytes[5] ^ 0x01);
    file.seek(0);
    file.write(bytes);
    file.close();
    load(0, {"InsertScript SUB"});
    EXPECT_FALSE(runAt(0, 0, "InsertScript SUB"));
    EXPECT_EQ(message, "Insert Script file error!");
    EXPECT_TRUE(engine->ScriptLines[0].isEmpty());
}

TEST_F(EngineInsertTest, ADatabaseFieldNamesOnlyAScriptOfTheScriptFolder)
{
    TDataModule dm;
    attachResultsDatabase(*engine, dm, home.filePath(QStringLiteral("results.db")), 0);
    tile(0).SetMachineName(QStringLiteral("QVR1"));
    ASSERT_TRUE(engine->GetUniqueId(0));
    writeSubScript(QStringLiteral("../OUTSIDE.QSF"), {";QSFHeader|Outside", "Label #outside#"});
    platform::AdoQuery sql(dm.ado);
    const auto setBarcode = [&](const QString& value) {
        sql.SetSQL(QStringLiteral("UPDATE ProgStatus SET barcode = :value WHERE Id = :id"));
        sql.SetParameter(QStringLiteral("value"), value);
        sql.SetParameter(QStringLiteral("id"), tile(0).Id());
        sql.ExecSQL();
    };
    struct Case {
        QString value;
        bool inserted;
    } cases[] = {
        {"sub", true},
        {"../OUTSIDE", false},
        {"Scripts/SUB", false},
        {"..\\OUTSIDE", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        setBarcode(c.value);
        load(0, {"InsertScript @ProgStatus.barcode"});
        EXPECT_EQ(runAt(0, 0, "InsertScript @ProgStatus.barcode"), c.inserted);
        EXPECT_EQ(engine->ScriptLines[0].size() > 1, c.inserted);
        if (!c.inserted) {
            EXPECT_EQ(message, "Insert Script file error!");
        }
    }
}

TEST_F(EngineInsertTest, InsertedLinesStopAtTheirCap)
{
    // A sub-script of 30000 lines: three fit under the cap of 100000, a fourth does not.
    QList<QByteArray> big = {";QSFHeader|Big"};
    for (int i = 0; i < 30000; ++i)
        big << "; filler";
    writeSubScript(QStringLiteral("BIG.QSF"), big);
    load(0, {"InsertScript BIG"});
    for (int copy = 0; copy < 3; ++copy)
        ASSERT_TRUE(runAt(0, 0, "InsertScript BIG")) << copy;
    const qsizetype lines = engine->ScriptLines[0].size();
    EXPECT_GT(lines, 90000);
    EXPECT_FALSE(runAt(0, 0, "InsertScript BIG"));
    EXPECT_EQ(message, "Insert Script file error!");
    EXPECT_EQ(engine->ScriptLines[0].size(), lines);

    // The next cycle starts with none inserted.
    load(0, {"InsertScript BIG"});
    engine->ProcessScriptFile(0);
    EXPECT_FALSE(tile(0).FailDisconnected) << tile(0).GetCurrentErrorMessage().toStdString();
}

TEST_F(EngineInsertTest, AFailedLineIsNamedByTheScriptsOwnLineNumber)
{
    engine->AppendScriptLineError = true;
    engine->Coms->Attempts = 1;
    writeSubScript(QStringLiteral("BAD.QSF"), {";QSFHeader|Fails", "Label #fine#", "PageWrite"});
    struct Case {
        const char* what;
        QList<QByteArray> script;
        QString failedAt;
    } cases[] = {
        {"after two sub-scripts", {"Label #a#", "InsertScript sub", "InsertScript sub", "PageWrite"},
         "\nFailed at script line:4\nPageWrite"},
        {"inside a sub-script: the line that inserted it", {"InsertScript sub", "Label #b#", "InsertScript bad", "Label #c#"},
         "\nFailed at script line:3\nPageWrite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(0, c.script);
        engine->ProcessScriptFile(0);
        EXPECT_TRUE(tile(0).GetCurrentErrorMessage().endsWith(c.failedAt)) << tile(0).GetCurrentErrorMessage().toStdString();
    }
}

TEST_F(EngineInsertTest, TheProgrammingModeMacroInsertsItsSequenceUnlessInTheMode)
{
    tile(0).BaseProject = QStringLiteral("PRODUCTS.QVC #BLINKY");
    load(0, {"PutInKISPMode"});
    ASSERT_TRUE(runAt(0, 0, "PutInKISPMode"));
    EXPECT_EQ(engine->ScriptLines[0].mid(1),
              (QList<QByteArray>{"LoadConfig #PRODUCTS.QVC #BLINKY", "GoKeldISPMode", "TargetOn", "Wait State=KELDISP_MODE",
                                 "TimeReset", "KISPPreProgramingMode", "Wait State=KELDISP_MODE", "KISPISPInit",
                                 "Wait State=KELDISP_MODE"}));

    engine->UseAutoInit = true;
    load(0, {"PutInKISPMode"});
    ASSERT_TRUE(runAt(0, 0, "PutInKISPMode"));
    EXPECT_EQ(engine->ScriptLines[0].mid(1),
              (QList<QByteArray>{"GoAutoInit #PRODUCTS.QVC #BLINKY", "Wait State=KELDISP_MODE", "ReadDiagnostics"}));

    // Already in the mode: nothing to do.
    bank.setStatus('0', {0, 0, 33, 0});
    load(0, {"PutInKISPMode"});
    ASSERT_TRUE(runAt(0, 0, "PutInKISPMode"));
    EXPECT_EQ(engine->ScriptLines[0].size(), 1);

    // A status reply lost on the line is asked for again at once.
    bank.injectFault('0', {sim::Fault::Silence, 1});
    ASSERT_TRUE(runAt(0, 0, "PutInKISPMode")) << message.toStdString();
    EXPECT_FALSE(stay);
    EXPECT_EQ(engine->ScriptLines[0].size(), 1);
}

TEST_F(EngineInsertTest, TheProgrammingModeMacroWaitsForAProgrammerStillAtWork)
{
    // A programmer on its way into the host-driven mode, busy erasing, or
    // that does not answer at all, is asked again on the next pass; nothing
    // is inserted meanwhile, and the macro ends at the plant's bound for a
    // wait.
    tile(0).BaseProject = QStringLiteral("PRODUCTS.QVC #BLINKY");
    engine->StateWaitLimitMs = 60000;
    TestClock clock;
    struct Case {
        const char* what;
        std::function<void(sim::Bank&)> hold;
        QString shows;
    } cases[] = {
        {"changing into the mode", [](sim::Bank& b) { b.setStatus('0', {0, 0, 36, 0}); },
         "still shows \"Configuring programmer for automatic Pre-programming state machine\" (state 36)."},
        {"erasing", [](sim::Bank& b) { b.setStatus('0', {0, 0, 13, 0}); },
         "still shows \"Erasing Target Flash Memory\" (state 13)."},
        {"not answering since it was busy", [](sim::Bank& b) {
             b.setStatus('0', {0, 0, 13, 0});
             sim::FaultSpec lost{sim::Fault::Silence, 1000, 0, 0, cmd::SYSTEM_STATUS};
             lost.after = 1;
             b.scriptFaults('0', {lost});
         },
         "does not answer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.hold(bank);
        load(0, {"PutInKISPMode"});
        ASSERT_TRUE(runAt(0, 0, "PutInKISPMode"));
        EXPECT_TRUE(stay);
        EXPECT_EQ(engine->ScriptLines[0].size(), 1);
        // Short of the bound by more than the asks of a silent programmer take.
        clock.advance(57000);
        ASSERT_TRUE(runAt(0, 0, "PutInKISPMode"));
        EXPECT_TRUE(stay);
        clock.advance(3000);
        EXPECT_FALSE(runAt(0, 0, "PutInKISPMode"));
        EXPECT_FALSE(stay);
        // The asks of a silent programmer take the link's time-outs as well.
        EXPECT_TRUE(message.startsWith(QStringLiteral("Waited 6"))) << message.toStdString();
        EXPECT_TRUE(message.endsWith(" s for the programmer to finish its work; the programmer " + c.shows)) << message.toStdString();
        EXPECT_EQ(engine->ScriptLines[0].size(), 1);
    }

    // Silent, then back in the mode before the bound.
    bank.clearFaults('0');
    bank.setSilent('0', true);
    load(0, {"PutInKISPMode"});
    ASSERT_TRUE(runAt(0, 0, "PutInKISPMode"));
    EXPECT_TRUE(stay);
    EXPECT_TRUE(engine->ChannelLost(0));
    clock.advance(59000);
    ASSERT_TRUE(runAt(0, 0, "PutInKISPMode"));
    EXPECT_TRUE(stay);
    bank.setSilent('0', false);
    bank.setStatus('0', {0, 0, 33, 0});
    ASSERT_TRUE(runAt(0, 0, "PutInKISPMode"));
    EXPECT_FALSE(stay);
    EXPECT_EQ(engine->ScriptLines[0].size(), 1);

    // Once it has reached the mode, there is nothing to insert.
    bank.setStatus('0', {0, 0, 36, 0});
    ASSERT_TRUE(runAt(0, 0, "PutInKISPMode"));
    EXPECT_TRUE(stay);
    bank.setStatus('0', {0, 0, 33, 0});
    ASSERT_TRUE(runAt(0, 0, "PutInKISPMode"));
    EXPECT_FALSE(stay);
    EXPECT_EQ(engine->ScriptLines[0].size(), 1);
}

}  // namespace
