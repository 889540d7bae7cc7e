// Wait conditions against the simulated programmers: each evaluation polls
// the programmer and either passes or leaves the line current.
#include "BankClock.h"
#include "engine/EngineFixture.h"
#include "engine/EngineTestSupport.h"
#include "engine/DataModule.h"

#include <QMetaObject>

namespace {

using Bytes = std::vector<uint8_t>;

using EngineWaitTest = EngineTest;

TEST_F(EngineWaitTest, WaitsWithoutAKnownKindPassAtOnce)
{
    EXPECT_TRUE(run(0, "WAIT"));
    EXPECT_FALSE(stay);
    EXPECT_TRUE(bank.received().empty());

    EXPECT_TRUE(run(0, "WAIT FOR_GODOT"));
    EXPECT_FALSE(stay);
    EXPECT_EQ(message, "unchanged");
    EXPECT_EQ(tile(0).CurrentCommand, 4001);
}

TEST_F(EngineWaitTest, StateKindsFollowTheProgrammersState)
{
    struct Case {
        const char* line;
        std::array<uint8_t, 4> status;
        bool passed;
        bool stays;
    } cases[] = {
        {"WAIT STATE=WAITING", {0, 0, 1, 0}, true, false},
        {"Wait State=Waiting", {0, 0, 23, 0}, true, true},
        {"WAIT STATE=KELDISP_MODE", {0, 0, 33, 0}, true, false},
        {"WAIT STATE=KELDISP_MODE", {0, 0, 1, 0}, true, true},
        {"WAIT STATE=AUTO_PROG_FINISH", {0, 0, 1, 0}, true, false},
        {"WAIT STATE=AUTO_PROG_FINISH", {0, 0, 33, 0}, true, false},
        {"WAIT STATE=AUTO_PROG_FINISH", {0, 0, 23, 0}, true, true},
        {"WAIT STATE=AUTO_PROG_FINISH", {0, 7, 1, 0}, false, false},
        {"WAIT STATE=AUTO_PROG_FINISH_IGNORE_ERROR", {0, 7, 23, 0}, true, false},
        {"WAIT STATE=WAIT_DISCONNECTION", {0, 0, 37, 0}, true, true},
        {"WAIT STATE=WAIT_DISCONNECTION", {0, 0, 1, 0x40}, true, false},
        {"WAIT STATE=WAITING", {0, 5, 1, 0}, false, false},
        {"WAIT ANYTHING", {0, 5, 1, 0}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " state " + std::to_string(c.status[2]));
        bank.setStatus('0', c.status);
        EXPECT_EQ(run(0, c.line), c.passed);
        EXPECT_EQ(stay, c.stays);
        if (c.status[1] != 0) {
            EXPECT_FALSE(message.isEmpty());
            EXPECT_EQ(message, tile(0).GetCurrentErrorMessage());
        } else {
            EXPECT_EQ(message, "unchanged");
        }
    }
}

TEST_F(EngineWaitTest, AStateWaitEndsWhenTheProgrammerRestsElsewhereOrTakesTooLong)
{
    TestClock clock;
    engine->StateWaitLimitMs = 120000;
    struct Case {
        const char* line;
        uint8_t state;
        uint32_t failsAfterMs;
        QString message;
    } cases[] = {
        // Reset, it waits for a command: the host-driven mode never comes on its own.
        {"Wait State=KELDISP_MODE", 1, 1000,
         "Waited for the programmer state KELDISP_MODE, but the programmer shows \"Programmer is Waiting\" (state 1) and "
         "will not get there without a command."},
        {"WAIT STATE=WAITING", 33, 1000,
         "Waited for the programmer state WAITING, but the programmer shows \"KeldISP mode\" (state 33) and will not get "
         "there without a command."},
        // Busy, it may still get there, until the plant's bound.
        {"Wait State=KELDISP_MODE", 13, 120000,
         "Waited 120 s for the programmer state KELDISP_MODE; the programmer still shows \"Erasing Target Flash Memory\" "
         "(state 13)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        bank.setStatus('0', {0, 0, c.state, 0});
        EXPECT_TRUE(run(0, c.line));
        EXPECT_TRUE(stay);
        // Half the time: still waiting (the clock also moves on by itself).
        clock.advance(c.failsAfterMs / 2);
        EXPECT_TRUE(run(0, c.line));
        EXPECT_TRUE(stay);
        clock.advance(c.failsAfterMs - c.failsAfterMs / 2);
        EXPECT_FALSE(run(0, c.line));
        EXPECT_FALSE(stay);
        EXPECT_EQ(message, c.message);
    }
    // Without a bound a busy programmer is waited for as long as it takes;
    // a wait that passed leaves nothing behind for the next one.
    engine->StateWaitLimitMs = 0;
    bank.setStatus('0', {0, 0, 13, 0});
    EXPECT_TRUE(run(0, "Wait State=KELDISP_MODE"));
    clock.advance(24 * 3600 * 1000);
    EXPECT_TRUE(run(0, "Wait State=KELDISP_MODE"));
    EXPECT_TRUE(stay);
    bank.setStatus('0', {0, 0, 33, 0});
    EXPECT_TRUE(run(0, "Wait State=KELDISP_MODE"));
    EXPECT_FALSE(stay);
    bank.setStatus('0', {0, 0, 1, 0});
    EXPECT_TRUE(run(0, "Wait State=KELDISP_MODE"));
    EXPECT_TRUE(stay);
}

TEST_F(EngineWaitTest, ASilentProgrammerKeepsTheLineWithoutFailing)
{
    tile(2).SetAddressNode(9);  // nobody answers there
    EXPECT_TRUE(run(2, "WAIT STATE=WAITING"));
    EXPECT_TRUE(stay);
    EXPECT_EQ(tile(2).GetCommsErrorStatus(), TQVRComs::ErrTimeout);
}

// A programmer that stops answering is lost once it has left the link's
// tries unanswered: its state wait then waits for it without the bound,
// which counts afresh once it answers and stays for a programmer that
// answers but never gets there. Until it is lost the bound runs on.
TEST_F(EngineWaitTest, AWaitWaitsForASilentProgrammerAsLongAsTheStateWaitAllows)
{
    TestClock clock;
    engine->StateWaitLimitMs = 120000;
    engine->Coms->Timeout = 100;
    ASSERT_EQ(engine->Coms->Attempts, 3);
    tile(0).SetMachineName(QStringLiteral("QVR1 @ line 2"));
    const QString lost = "Programmer lost - QVR1 does not answer on " + engine->Coms->PortDisplayName();
    // A wait for a state, and the wait for the board's removal, which has
    // no bound of its own while the programmer answers.
    const struct {
        QByteArray wait;
        uint8_t state;
        QString gaveUp;
    } cases[] = {
        {"Wait State=KELDISP_MODE", 13,
         QStringLiteral("Waited 120 s for the programmer state KELDISP_MODE; the programmer does not answer.")},
        {"Wait STATE=WAITDISCONNECTION", 37, QStringLiteral("Waited 120 s for the programmer; it does not answer.")},
    };
    // One evaluation that keeps the line, `ms` after the one before.
    const auto staysAfter = [&](const QByteArray& wait, uint32_t ms, bool lost) {
        clock.advance(ms);
        EXPECT_TRUE(run(0, wait));
        EXPECT_TRUE(stay);
        EXPECT_EQ(engine->ChannelLost(0), lost);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wait.constData());
        bank.setStatus('0', {0, 0, c.state, 0x40});
        // Silent, then back before the bound: the wait goes on.
        bank.setSilent('0', true);
        staysAfter(c.wait, 0, true);
        EXPECT_EQ(engine->ChannelLostMessage(0), lost);
        EXPECT_EQ(tile(0).GetCommsErrorStatus(), TQVRComs::ErrTimeout);
        staysAfter(c.wait, 100000, true);
        bank.setSilent('0', false);
        staysAfter(c.wait, 0, false);
        bank.setStatus('0', {0, 0, c.state == 13 ? uint8_t(33) : uint8_t(1), 0});
        EXPECT_TRUE(run(0, c.wait));
        EXPECT_FALSE(stay);

        // Silent for longer: the line fails once the bound has passed.
        bank.setStatus('0', {0, 0, c.state, 0x40});
        bank.setSilent('0', true);
        staysAfter(c.wait, 0, true);
        staysAfter(c.wait, 119000, true);
        clock.advance(1000);
        EXPECT_FALSE(run(0, c.wait));
        EXPECT_FALSE(stay);
        EXPECT_EQ(message, c.gaveUp);
        // Back: its first answer ends the silence.
        bank.setSilent('0', false);
        EXPECT_TRUE(engine->GetSystemStatus(0, false));
        EXPECT_FALSE(engine->ChannelLost(0));
    }

    // A status reply lost on the line is asked for again at once: the wait
    // goes on in the same evaluation.
    bank.setStatus('0', {0, 0, 33, 0});
    bank.injectFault('0', {sim::Fault::Silence, 1});
    EXPECT_TRUE(run(0, "Wait State=KELDISP_MODE"));
    EXPECT_FALSE(stay);
    EXPECT_FALSE(engine->ChannelLost(0));
}

TEST_F(EngineWaitTest, AReportedSystemErrorFailsTheRunWithItsNumber)
{
    bank.setStatus('1', {0, 5, 1, 0});
    load(1, {"Wait STATE=WAITING", "CRC 1"});
    engine->ProcessScriptFile(1);
    EXPECT_TRUE(tile(1).GetCurrentErrorMessage().startsWith("Error 5 - ")) << tile(1).GetCurrentErrorMessage().toStdString();
    EXPECT_TRUE(engine->ScriptLines[1].isEmpty());
}

TEST_F(EngineWaitTest, AStateShownButNotConfirmedKeepsTheWaitOnItsLine)
{
    // The programmer rests elsewhere, then shows the state awaited, but the
    // fresh poll that would confirm it gets no answer: the wait
    // asks again on its next pass rather than taking the programmer for
    // stuck, and ends once a fresh poll confirms the state.
    TestClock clock;
    engine->StateWaitLimitMs = 120000;
    bank.setStatus('0', {0, 0, 1, 0});
    EXPECT_TRUE(run(0, "Wait State=KELDISP_MODE"));
    EXPECT_TRUE(stay);
    clock.advance(1500);
    bank.setStatus('0', {0, 0, 33, 0});
    bank.scriptFaults('0', {{.kind = sim::Fault::Silence, .command = cmd::SYSTEM_STATUS, .after = 1}});
    EXPECT_TRUE(run(0, "Wait State=KELDISP_MODE")) << message.toStdString();
    EXPECT_TRUE(stay);
    EXPECT_EQ(bank.scriptedFaultsLeft('0'), 0u);
    EXPECT_TRUE(run(0, "Wait State=KELDISP_MODE")) << message.toStdString();
    EXPECT_FALSE(stay);
}

TEST_F(EngineWaitTest, AWaitIsMetOnTheThirdPass)
{
    // The target operation keeps the programmer busy for two status polls.
    bank.setTiming('0', sim::Timing::Instant);
    load(0, {"TargetProg", "Wait STATE=AUTO_PROG_FINISH", "CRC 1"});
    const int expected[] = {1, 1, 3};
    for (int index : expected) {
        engine->ProcessScriptFile(0);
        EXPECT_EQ(engine->LineIndex[0], index);
    }
    // The third poll's state is confirmed by a fresh poll before the wait ends.
    EXPECT_EQ(framesOf(bank, '0', cmd::SYSTEM_STATUS).size(), 4u);
    EXPECT_EQ(tile(0).GetSystemStatus(), 1);
}

TEST_F(EngineWaitTest, ConnectedWaitsForTheTargetAndDrivesTheConnectButton)
{
    EXPECT_TRUE(run(0, "WAIT STATE=CONNECTED"));
    EXPECT_TRUE(stay);
    EXPECT_TRUE(tile(0).ConnectEnabled());
    EXPECT_EQ(tile(0).ConnectCaption(), "Connect");

    bank.connectTarget('0', true);
    EXPECT_TRUE(run(0, "WAIT STATE=CONNECTED"));
    EXPECT_FALSE(stay);
    EXPECT_FALSE(tile(0).ConnectEnabled());
    EXPECT_EQ(tile(0).ConnectCaption(), "Disconnect");
    // No voltage is measured unless asked for.
    EXPECT_TRUE(framesOf(bank, '0', cmd::READ_A2D_VALUE).empty());
    EXPECT_EQ(tile(0).TargetSenseOn, 0.0f);
}

TEST_F(EngineWaitTest, TargetSenseVoltageIsTheAverageOfTheReadingsThatSucceeded)
{
    struct Case {
        TProgTypes model;
        int failedReadings;
        float volts;
    } cases[] = {
        {ptQVR3, 0, 500 * 0.001f * 9.766f},
        {ptQVR3, 2, 500 * 0.001f * 9.766f},
        {ptVANTOR5, 4, 500 * 0.001f * 10.0f},
        {ptVANTOR5, 5, 0.0f},  // nothing measured
    };
    engine->Coms->Attempts = 1;
    bank.connectTarget('0', true);
    bank.setAnalogue('0', 2, 500);
    tile(0).ReadTargetSenseVoltage = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failedReadings);
        engine->ProgrammerType = c.model;
        tile(0).TargetSenseOn = 0.0f;
        bank.clearFrames();
        if (c.failedReadings > 0)
            bank.injectFault('0', {sim::Fault::Nak, c.failedReadings, 0, 0, cmd::READ_A2D_VALUE});
        EXPECT_TRUE(run(0, "WAIT STATE=CONNECTED"));
        EXPECT_FALSE(stay);
        EXPECT_FLOAT_EQ(tile(0).TargetSenseOn, c.volts);
        const std::vector<sim::Frame> readings = framesOf(bank, '0', cmd::READ_A2D_VALUE);
        ASSERT_EQ(readings.size(), 5u);
        EXPECT_EQ(readings[0].data, Bytes{2});
    }
}

TEST_F(EngineWaitTest, OperatorConnectModeWaitsForTheDisconnectClick)
{
    tile(0).SetManualConnect(true);
    tile(0).SetConnectCaption(QStringLiteral("Disconnect"));
    tile(0).SetConnectEnabled(false);
    bank.setStatus('0', {0, 0, 1, 0});  // the programmer's own state does not count
    EXPECT_TRUE(run(0, "WAIT STATE=WAITDISCONNECTION"));
    EXPECT_TRUE(stay);
    EXPECT_TRUE(tile(0).ConnectEnabled());
    EXPECT_EQ(tile(0).ConnectCaption(), "Disconnect");

    tile(0).sbtnConnectClick();
    EXPECT_TRUE(run(0, "WAIT STATE=WAITDISCONNECTION"));
    EXPECT_FALSE(stay);
    EXPECT_EQ(tile(0).ConnectCaption(), "Disconnecting");
}

TEST_F(EngineWaitTest, AQueuedDisconnectClickCountsInTheSameEvaluation)
{
    tile(0).SetManualConnect(true);
    tile(0).SetConnectCaption(QStringLiteral("Disconnect"));
    EXPECT_TRUE(run(0, "WAIT STATE=WAITDISCONNECTION"));
    EXPECT_TRUE(stay);

    // The operator clicks while the poll updates the tile: the click waits in
    // the event queue until the wait pumps it, after the poll read the button.
    bool clicked = false;
    const QMetaObject::Connection clickOnce = QObject::connect(&tile(0), &TZorq::Changed, &tile(0), [&] {
        if (clicked)
            return;
        clicked = true;
        QMetaObject::invokeMethod(&tile(0), [this] { tile(0).sbtnConnectClick(); }, Qt::QueuedConnection);
    });
    bank.setStatus('0', {0, 0, 5, 0});  // a new state: the poll rewrites the tile
    EXPECT_TRUE(run(0, "WAIT STATE=WAITDISCONNECTION"));
    QObject::disconnect(clickOnce);
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(stay);
    EXPECT_EQ(tile(0).ConnectCaption(), "Disconnecting");
}

TEST_F(EngineWaitTest, DisconnectionWaitFollowsTheProgrammerAndMeasuresTheEmptyFixture)
{
    bank.setStatus('0', {0, 0, 37, 0x40});
    EXPECT_TRUE(run(0, "WAIT STATE=WAITDISCONNECTION"));
    EXPECT_TRUE(stay);

    // A system error does not end the wait for the target's removal.
    bank.setStatus('0', {0, 9, 37, 0x40});
    EXPECT_TRUE(run(0, "WAIT STATE=WAITDISCONNECTION"));
    EXPECT_TRUE(stay);

    bank.setStatus('0', {0, 0, 1, 0});
    bank.setAnalogue('0', 2, 120);
    tile(0).ReadTargetSenseVoltage = true;
    engine->ProgrammerType = ptQVR3;
    bank.clearFrames();
    EXPECT_TRUE(run(0, "WAIT STATE=WAITDISCONNECTION"));
    EXPECT_FALSE(stay);
    EXPECT_FLOAT_EQ(tile(0).TargetSenseOff, 120 * 0.001f * 9.766f);
    EXPECT_EQ(commandsTo(bank, '0'), (Bytes{cmd::TARGET_SENSE, cmd::READ_A2D_VALUE, cmd::RESET_QVR}));
    EXPECT_EQ(message, "Reset Programmer successfully.");

    // A programmer that refuses target sense ends the wait without a reading.
    engine->Coms->Attempts = 1;
    bank.injectFault('0', {sim::Fault::Nak, 1, 0, 0, cmd::TARGET_SENSE});
    bank.clearFrames();
    EXPECT_TRUE(run(0, "WAIT STATE=WAITDISCONNECTION"));
    EXPECT_FALSE(stay);
    EXPECT_EQ(message, "Failed to put into Target Sense!");
    EXPECT_EQ(commandsTo(bank, '0'), Bytes{cmd::TARGET_SENSE});
}

TEST_F(EngineWaitTest, TheDisconnectVoltageGoesIntoTheCyclesDiagnosticsRow)
{
    TDataModule dm;
    ASSERT_NO_FATAL_FAILURE(attachResultsDatabase(*engine, dm, home.filePath(QStringLiteral("results.db")), 0));
    ASSERT_TRUE(engine->GetUniqueId(0));
    // The cycle's diagnostics row, as the logging commands leave it.
    platform::AdoQuery sql(dm.ado);
    sql.SetSQL(QStringLiteral("INSERT INTO proginfo (Id, V_Target_Sense_On) VALUES (:id, '    4.88')"));
    sql.SetParameter(QStringLiteral("id"), tile(0).Id());
    sql.ExecSQL();

    bank.setStatus('0', {0, 0, 1, 0});
    bank.setAnalogue('0', 2, 120);
    tile(0).ReadTargetSenseVoltage = true;
    engine->ProgrammerType = ptQVR3;
    EXPECT_TRUE(run(0, "WAIT STATE=WAITDISCONNECTION"));
    EXPECT_FALSE(stay);
    sql.SetSQL(QStringLiteral("SELECT V_Target_Sense_On, V_Target_Sense_Off FROM proginfo WHERE Id = :id"));
    sql.SetParameter(QStringLiteral("id"), tile(0).Id());
    sql.Open();
    EXPECT_EQ(sql.Fields(0).AsString(), "    4.88");
    // 120 steps of 9.766 mV.
    EXPECT_EQ(sql.Fields(1).AsString(), "    1.17");
}

TEST_F(EngineWaitTest, WithoutAnyWayToWaitTheDisconnectionWaitPasses)
{
    tile(0).CanGoWaitDisconnect = false;
    bank.setStatus('0', {0, 0, 37, 0x40});
    EXPECT_TRUE(run(0, "WAIT STATE=WAITDISCONNECTION"));
    EXPECT_FALSE(stay);
}

TEST_F(EngineWaitTest, BarcodeWaitCountsItsAttemptsInTheLine)
{
    // Each pass counts only when its status poll is answered: a loaded
    // machine's late reply must not pass for a silent programmer.
    const BankClock clock(bank);
    engine->ScannerSendCommand = true;
    engine->ScanRetries = 2;
    load(0, {"Wait Barcode", "CRC 1"});
    for (const char* counted : {"Wait Barcode 1", "Wait Barcode 2", "Wait Barcode 3"}) {
        engine->ProcessScriptFile(0);
        EXPECT_EQ(engine->LineIndex[0], 0);
        EXPECT_EQ(engine->ScriptLines[0][0], counted);
    }
    engine->ProcessScriptFile(0);
    EXPECT_EQ(tile(0).GetCurrentErrorMessage(), "Error 4001 - Failed to get Barcode");

    // Without the scanner command the wait never gives up; a barcode ends it.
    engine->ScannerSendCommand = false;
    for (int pass = 0; pass < 5; ++pass) {
        EXPECT_TRUE(run(1, "WAIT BARCODE 9"));
        EXPECT_TRUE(stay);
    }
    tile(1).BarcodeOK = true;
    EXPECT_TRUE(run(1, "WAIT BARCODE"));
    EXPECT_FALSE(stay);
}

TEST_F(EngineWaitTest, NewRecordWaitWithoutADatabasePassesAtOnce)
{
    stay = true;
    EXPECT_TRUE(run(0, "WAIT NEWRECORD @SERIAL=5"));
    EXPECT_FALSE(stay);
    EXPECT_TRUE(bank.received().empty());
}

TEST_F(EngineWaitTest, MisoWaitRewritesItsLineAndTimesOut)
{
    // Frozen: the time-out is reached exactly at its deadline.
    TestClock clock(true);
    bank.setTargetIo('0', {0xFF, 0xFE, 0xFF});  // bit 0 of the pin byte low
    load(0, {"WAIT MISO 1 HIGH 2000", "CRC 1"});
    engine->ProcessScriptFile(0);
    EXPECT_EQ(engine->ScriptLines[0][0], "Wait MISO 1 HIGH");
    EXPECT_EQ(engine->LineIndex[0], 0);

    clock.advance(1999);
    engine->ProcessScriptFile(0);
    EXPECT_EQ(engine->LineIndex[0], 0);
    EXPECT_TRUE(tile(0).GetCurrentErrorMessage().isEmpty());

    clock.advance(1);
    engine->ProcessScriptFile(0);
    EXPECT_EQ(tile(0).GetCurrentErrorMessage(), "Error 4035 - MIS0 Timeout waiting!");
}

TEST_F(EngineWaitTest, MisoLevelsAreTheMaskedPinByte)
{
    struct Case {
        const char* line;
        uint8_t pins;
        bool met;
    } cases[] = {
        {"WAIT MISO 1 LOW", 0xFE, true},
        {"WAIT MISO 1 LOW", 0x01, false},
        {"WAIT MISO 1 HIGH", 0x01, true},
        {"WAIT MISO 3 HIGH", 0x03, false},  // the masked byte must be exactly 1
        {"WAIT MISO 3 HIGH", 0x05, true},
        {"WAIT MISO X HIGH", 0x01, true},   // an unreadable mask is 1
        {"WAIT MISO $80 LOW", 0x7F, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " pins " + std::to_string(c.pins));
        bank.setTargetIo('0', {0, c.pins, 0});
        // No time-out and no deadline ahead: a level not met fails at once.
        EXPECT_EQ(run(0, c.line), c.met);
        EXPECT_FALSE(stay);
        EXPECT_EQ(engine->PageBuffer[0][1], c.pins);
        if (!c.met) {
            EXPECT_EQ(message, "MIS0 Timeout waiting!");
            EXPECT_EQ(tile(0).CurrentCommand, 4035);
        }
    }

    // An older deadline of the channel that still lies ahead keeps the line.
    engine->WaitDeadline[0] = platform::GetTickCount() + 60000;
    bank.setTargetIo('0', {0, 0x01, 0});
    EXPECT_TRUE(run(0, "WAIT MISO 1 LOW"));
    EXPECT_TRUE(stay);

    engine->Coms->Attempts = 1;
    bank.injectFault('0', {sim::Fault::Nak, 1, 0, 0, cmd::TARGET_IO_READ});
    EXPECT_FALSE(run(0, "WAIT MISO 1 LOW"));
    EXPECT_EQ(message, "Failed to read target IO!");
    EXPECT_EQ(tile(0).CurrentCommand, 4035);
}

}  // namespace
