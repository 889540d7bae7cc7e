// The orderly shut-down: the close box and a main pass may both reach
// CloseApp; the programmers are reset and the batch counters saved once.
#include "ManagerFixture.h"

#include "IniFile.h"
#include "link/QVRCommands.h"

namespace {

TEST_F(ManagerTest, CloseAppRunTwiceResetsOnce)
{
    bank.addProgrammer('0');
    bank.addProgrammer('1');
    writeFile(QStringLiteral("DEFAULT.ZQC"), "[General]\r\nNo of Zorq=2\r\nBatch Counting=1\r\nConfirm Shutdown=0\r\nCOM Port=%PORT%\r\n");
    start();
    ASSERT_TRUE(zorq().PortOpen);
    zorq().BatchPanels[0]->SetPassed(5);
    zorq().BatchPanels[1]->SetFailed(2);
    zorq().QVRScript->ScriptLines[1] = {"ResetQVR"};
    bank.clearFrames();

    zorq().close();  // the close box, while polling runs
    EXPECT_FALSE(zorq().ClosingDown);
    EXPECT_TRUE(zorq().QVRScript->QuitRequested);
    zorq().timerMainTimer();  // the next pass ends the program
    EXPECT_TRUE(zorq().ClosingDown);
    EXPECT_TRUE(zorq().Terminated());
    EXPECT_FALSE(zorq().timerMain->isActive());
    EXPECT_FALSE(zorq().timerFlash->isActive());
    EXPECT_FALSE(zorq().PollingEnabled);
    EXPECT_TRUE(zorq().QVRScript->ScriptLines[1].isEmpty());
    EXPECT_EQ(zorq().ProgramIni, nullptr);
    EXPECT_EQ(zorq().ConfigIni, nullptr);
    const platform::IniFile program(inHome(QStringLiteral("Mirelo.INI")));
    EXPECT_EQ(program.ReadInteger(QStringLiteral("Zorq Module 0"), QStringLiteral("Batch Pass"), -1), 5);
    EXPECT_EQ(program.ReadInteger(QStringLiteral("Zorq Module 1"), QStringLiteral("Batch Fail"), -1), 2);
    EXPECT_EQ(program.ReadInteger(QStringLiteral("Zorq Module 1"), QStringLiteral("Batch Size"), -1), 500);

    // The counters change on disk meanwhile; a second shut-down (a main
    // pass that found the quit request) neither resets nor saves again.
    platform::IniFile(inHome(QStringLiteral("Mirelo.INI"))).WriteInteger(QStringLiteral("Zorq Module 0"), QStringLiteral("Batch Pass"), 9);
    zorq().BatchPanels[0]->SetPassed(6);
    zorq().CloseApp();

    ASSERT_TRUE(bank.waitForFrames(1, 5000));
    const std::vector<sim::Frame> frames = bank.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].address, ';');
    EXPECT_EQ(frames[0].command, cmd::RESET_QVR);
    EXPECT_EQ(frames[0].data, (std::vector<uint8_t>{0xAA, 0x55}));
    EXPECT_EQ(program.ReadInteger(QStringLiteral("Zorq Module 0"), QStringLiteral("Batch Pass"), -1), 9);
}

}  // namespace
