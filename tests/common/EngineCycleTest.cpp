// A production cycle on several channels at once against the simulated
// bank: reset, wait for the operator to connect a target, erase, blank
// check, program and lock with the programmer working on its own, then wait
// for the target's removal. One channel's programmer fails to program.
#include "EngineFixture.h"
#include "EngineTestSupport.h"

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

TEST_F(EngineTest, AProductionCycleRunsOnEveryChannelAtOnce)
{
    // Programmer 1 reports "Flash memory program failure" when programming ends.
    constexpr uint8_t FlashProgramFailure = 47;
    bank.setCommandError('1', cmd::TARGET_PROG, FlashProgramFailure);
    // The operator puts a board on channels 0 and 1 at once, and on channel 2 much later.
    const int connectPass[Channels] = {0, 0, 12};
    for (int QVR = 0; QVR < Channels; ++QVR)
        load(QVR, ProductionScript);

    const auto ended = [this](int QVR) { return engine->LineIndex[QVR] >= engine->ScriptLines[QVR].size(); };
    int pass = 0;
    for (; pass < 60 && !(ended(0) && ended(1) && ended(2)); ++pass) {
        for (int QVR = 0; QVR < Channels; ++QVR) {
            if (!ended(QVR))
                engine->ProcessScriptFile(QVR);
        }
        // The operator: connects a board where the tile asks for one, and
        // takes it off where the tile offers the disconnection.
        for (int QVR = 0; QVR < Channels; ++QVR) {
            TZorq& t = tile(QVR);
            const bool wantsBoard = t.GetOverrideError() == oeTargetSense && t.ConnectCaption() == QLatin1String("Connect");
            const bool boardDone = t.ConnectEnabled() && t.ConnectCaption() == QLatin1String("Disconnect");
            if ((wantsBoard && pass >= connectPass[QVR]) || boardDone)
                t.sbtnConnectClick();
        }
    }
    ASSERT_TRUE(ended(0) && ended(1) && ended(2)) << "after " << pass << " passes";

    for (int QVR : {0, 2}) {
        SCOPED_TRACE(QVR);
        EXPECT_EQ(engine->LineIndex[QVR], ProductionScript.size());
        EXPECT_EQ(tile(QVR).GetOverrideError(), oeNone);
        EXPECT_FALSE(tile(QVR).FailDisconnected);
        EXPECT_EQ(tile(QVR).GetSystemErrorStatus(), 0);
        EXPECT_EQ(tile(QVR).GetCurrentStatusCaption(), "Passed - remove the board");
        EXPECT_FALSE(tile(QVR).TimerRunning);
        EXPECT_EQ(tile(QVR).ScriptTime(), "00:00");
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
    EXPECT_EQ(commandsTo(bank, '1'),
              (Bytes{cmd::RESET_QVR, cmd::TARGET_ON, cmd::TARGET_ERASE, cmd::TARGET_BLANKCHK, cmd::TARGET_PROG}));

    // The channels took turns: channel 0 had locked its board and channel 1
    // had failed before channel 2's board was even powered, and channel 2
    // finished all the same.
    const std::vector<sim::Frame> frames = bank.frames();
    const size_t channel2On = firstFrame(frames, '2', cmd::TARGET_ON);
    EXPECT_LT(firstFrame(frames, '0', cmd::TARGET_LOCK), channel2On);
    EXPECT_LT(firstFrame(frames, '1', cmd::TARGET_PROG), channel2On);
}

}  // namespace
