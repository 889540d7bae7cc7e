// A production cycle on several channels at once against the simulated
// bank: reset, wait for the operator to connect a target, erase, blank
// check, program and lock with the programmer working on its own, then wait
// for the target's removal. One channel's programmer fails to program.
#include "engine/EngineFixture.h"
#include "engine/EngineTestSupport.h"

#include <QRegularExpression>

namespace {

using Bytes = std::vector<uint8_t>;

const QList<QByteArray> ProductionScript = {
    ";Production cycle",
    "ManualConnect ON",
    "StartScriptTimer",
    "ResetQVR",
    "Wait STATE=WAITING",
    "TargetSense",
    "Wait STATE=CONNECTED",
    "Label #Programming#",
    "TargetOn",
    "TargetErase",
    "Wait STATE=AUTO_PROG_FINISH",
    "TargetBlankChk",
    "Wait STATE=AUTO_PROG_FINISH",
    "TargetProg",
    "Wait STATE=AUTO_PROG_FINISH",
    "TargetLock",
    "Wait STATE=AUTO_PROG_FINISH",
    "StopScriptTimer",
    "Label #Passed - remove the board#",
    "Wait STATE=WAITDISCONNECTION",
    "CRC 1",
};

// Where the first frame of a command to a programmer is among all frames.
size_t firstFrame(const std::vector<sim::Frame>& frames, char address, uint8_t command)
{
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].address == address && frames[i].command == command)
            return i;
    }
    ADD_FAILURE() << "no command " << int(command) << " to " << address;
    return frames.size();
}

class EngineCycleTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // The channels take turns pass by pass: each programmer's work
        // lasts its status polls, not real time.
        for (int QVR = 0; QVR < Channels; ++QVR)
            bank.setTiming(TZorq::AddressCharOf(QVR), sim::Timing::Instant);
    }

    bool ended(int QVR) const { return engine->LineIndex[QVR] >= engine->ScriptLines[QVR].size(); }

    // Passes of the host's timer over every channel, with an operator who
    // connects a board where a tile asks for one (not before the channel's
    // pass in `connectPass`) and takes it off where the tile offers the
    // disconnection. False when the scripts did not all end.
    bool runUntilEnded(const int (&connectPass)[Channels])
    {
        for (int pass = 0; pass < 60; ++pass) {
            if (ended(0) && ended(1) && ended(2))
                return true;
            for (int QVR = 0; QVR < Channels; ++QVR) {
                if (!ended(QVR))
                    engine->ProcessScriptFile(QVR);
            }
            for (int QVR = 0; QVR < Channels; ++QVR) {
                TZorq& t = tile(QVR);
                const bool wantsBoard = t.GetOverrideError() == oeTargetSense && t.ConnectCaption() == QLatin1String("Connect");
                const bool boardDone = t.ConnectEnabled() && t.ConnectCaption() == QLatin1String("Disconnect");
                if ((wantsBoard && pass >= connectPass[QVR]) || boardDone)
                    t.sbtnConnectClick();
            }
        }
        return ended(0) && ended(1) && ended(2);
    }
};

TEST_F(EngineCycleTest, AProductionCycleRunsOnEveryChannelAtOnce)
{
    // Programmer 1 reports "Flash memory program failure" when programming ends.
    constexpr uint8_t FlashProgramFailure = 47;
    bank.setCommandError('1', cmd::TARGET_PROG, FlashProgramFailure);
    // The operator puts a board on channels 0 and 1 at once, and on channel 2 much later.
    const int connectPass[Channels] = {0, 0, 12};
    for (int QVR = 0; QVR < Channels; ++QVR)
        load(QVR, ProductionScript);

    ASSERT_TRUE(runUntilEnded(connectPass));

    for (int QVR : {0, 2}) {
        SCOPED_TRACE(QVR);
        EXPECT_EQ(engine->LineIndex[QVR], ProductionScript.size());
        EXPECT_EQ(tile(QVR).GetOverrideError(), oeNone);
        EXPECT_FALSE(tile(QVR).FailDisconnected);
        EXPECT_EQ(tile(QVR).GetSystemErrorStatus(), 0);
        EXPECT_EQ(tile(QVR).GetCurrentStatusCaption(), "Passed - remove the board");
        EXPECT_FALSE(tile(QVR).TimerRunning);
        // Minutes and seconds of the run, however long a loaded machine took.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d$")).match(tile(QVR).ScriptTime()).hasMatch())
            << tile(QVR).ScriptTime().toStdString();
        EXPECT_EQ(tile(QVR).ConnectCaption(), "Disconnecting");
        EXPECT_EQ(commandsTo(bank, TZorq::AddressCharOf(QVR)),
                  (Bytes{cmd::RESET_QVR, cmd::TARGET_ON, cmd::TARGET_ERASE, cmd::TARGET_BLANKCHK, cmd::TARGET_PROG,
                         cmd::TARGET_LOCK}));
    }

    EXPECT_TRUE(tile(1).FailDisconnected);
    EXPECT_EQ(tile(1).GetOverrideError(), oeScriptError);
    EXPECT_EQ(tile(1).GetProgramState(), psPhoneError);
    EXPECT_EQ(tile(1).GetSystemErrorStatus(), FlashProgramFailure);
    EXPECT_TRUE(tile(1).GetCurrentErrorMessage().startsWith("Error 47 - ")) << tile(1).GetCurrentErrorMessage().toStdString();
    EXPECT_TRUE(engine->ScriptLines[1].isEmpty());
    // The programmer reported the failure: its diagnostics were asked for.
    EXPECT_EQ(commandsTo(bank, '1'), (Bytes{cmd::RESET_QVR, cmd::TARGET_ON, cmd::TARGET_ERASE, cmd::TARGET_BLANKCHK,
                                            cmd::TARGET_PROG, cmd::READ_DIAGNOSTICS}));

    // The channels took turns: channel 0 had locked its board and channel 1
    // had failed before channel 2's board was even powered, and channel 2
    // finished all the same.
    const std::vector<sim::Frame> frames = bank.frames();
    const size_t channel2On = firstFrame(frames, '2', cmd::TARGET_ON);
    EXPECT_LT(firstFrame(frames, '0', cmd::TARGET_LOCK), channel2On);
    EXPECT_LT(firstFrame(frames, '1', cmd::TARGET_PROG), channel2On);
}

TEST_F(EngineCycleTest, EachCycleClaimsItsRowAndAFailureWritesIt)
{
    // The station's results database, with one prepared row per board.
    const QString file = home.filePath(QStringLiteral("results.db"));
    TDataModule dm;
    ASSERT_NO_FATAL_FAILURE(attachResultsDatabase(*engine, dm, file, Channels));
    for (int QVR = 0; QVR < Channels; ++QVR)
        tile(QVR).SetMachineName(QStringLiteral("QVR%1 @%2").arg(QVR + 1).arg(QVR));

    bank.setCommandError('1', cmd::TARGET_PROG, 47);
    QList<QByteArray> script = ProductionScript;
    script.insert(3, "Wait NewRecord @Status=READY");
    for (int QVR = 0; QVR < Channels; ++QVR)
        load(QVR, script);
    const int connectPass[Channels] = {0, 0, 3};
    ASSERT_TRUE(runUntilEnded(connectPass));

    // Three boards, three rows: each channel claimed its own.
    QSet<int> ids;
    for (int QVR = 0; QVR < Channels; ++QVR) {
        EXPECT_GT(tile(QVR).Id(), 0);
        ids.insert(tile(QVR).Id());
    }
    EXPECT_EQ(ids.size(), Channels);
    const auto row = [&](int QVR, const char* column) { return resultsRowValue(dm, tile(QVR).Id(), column); };
    for (int QVR = 0; QVR < Channels; ++QVR)
        EXPECT_EQ(row(QVR, "QVR"), QStringLiteral("QVR%1").arg(QVR + 1));
    EXPECT_EQ(row(0, "Status"), "READY");
    EXPECT_EQ(row(2, "Status"), "READY");
    EXPECT_EQ(row(1, "Status"), "FAIL");
    EXPECT_TRUE(row(1, "Error_Message").startsWith(QStringLiteral("Error 47 - "))) << row(1, "Error_Message").toStdString();
    EXPECT_EQ(row(1, "Current_Line"), "Wait STATE=AUTO_PROG_FINISH");
    EXPECT_EQ(row(1, "System_Error"), "47");

    // With a database the failed channel ran the default error handler:
    // the programmer's diagnostics were asked for (for the log and for the
    // cycle's diagnostics row; this programmer keeps none), then it was
    // reset and came back to waiting.
    EXPECT_EQ(engine->ScriptLines[1].first(), ";Start of Default Error Handler");
    EXPECT_EQ(commandsTo(bank, '1'), (Bytes{cmd::RESET_QVR, cmd::TARGET_ON, cmd::TARGET_ERASE, cmd::TARGET_BLANKCHK,
                                            cmd::TARGET_PROG, cmd::READ_DIAGNOSTICS, cmd::READ_DIAGNOSTICS, cmd::RESET_QVR}));
    EXPECT_EQ(tile(1).GetOverrideError(), oeScriptError);
}

}  // namespace
