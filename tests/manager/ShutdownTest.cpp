// The orderly shut-down: the close box and a main pass may both reach
// CloseApp; the programmers are reset and the batch counters saved once.
// And a stop that channels refuse while they program leaves production
// running.
#include "ManagerFixture.h"

#include "AdoQuery.h"
#include "IniFile.h"
#include "files/UtilsVCL.h"
#include "link/QVRCommands.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

namespace {

int rowCount(platform::AdoConnection& ado, const QString& where)
{
    platform::AdoQuery rows(ado);
    rows.SetSQL(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE ") + where);
    rows.Open();
    return rows.Fields(0).AsInteger();
}

// Runs the event loop, as a message box does, until `done` or a generous bound.
bool runEventsUntil(const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 60000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    return true;
}

TEST_F(ManagerTest, AStopRefusedByProgrammingChannelsLeavesProductionRunning)
{
    // Two programmers stay busy programming; the third makes a PASS row each cycle.
    for (char address : {'0', '1', '2'})
        bank.addProgrammer(address);
    bank.setStatus('0', {0, 0, 13, 0});
    bank.setStatus('1', {0, 0, 20, 0});
    QByteArray script;
    QString message;
    ASSERT_TRUE(ScrambleScript({";QSFHeader", "GETUNIQUEID", "SetDB @Status=PASS"}, script, message));
    writeFile(QStringLiteral("Scripts/ROW.QSF"), script);
    ASSERT_TRUE(ScrambleScript({";QSFHeader", "Wait STATE=WAITING"}, script, message));
    writeFile(QStringLiteral("Scripts/WAIT.QSF"), script);
    writeFile(QStringLiteral("DEFAULT.ZQC"), "[General]\r\nNo of Zorq=3\r\nCOM Port=%PORT%\r\nProcess Interval=50\r\n"
                                             "[Zorq Module 0]\r\nScript File=WAIT.QSF\r\n"
                                             "[Zorq Module 1]\r\nAddress=1\r\nScript File=WAIT.QSF\r\n"
                                             "[Zorq Module 2]\r\nAddress=2\r\nScript File=ROW.QSF\r\n");
    load();
    ASSERT_TRUE(zorq().OpenComPort());
    zorq().PollingEnabled = true;
    zorq().sbtnStartClick(&application);
    platform::AdoConnection& ado = forms.dm->ado;
    const QString passed = QStringLiteral("Status = 'PASS'");
    ASSERT_TRUE(runEventsUntil([&] { return rowCount(ado, passed) >= 2; }));

    // The operator reads each box while the passes go on behind it.
    QStringList errors;
    platform::SetDialogHandler([&](platform::DialogRequest& request) {
        if (request.buttons != platform::mbOK)
            return int(platform::mbYes);
        errors << request.text;
        const int seen = rowCount(ado, passed);
        runEventsUntil([&] { return rowCount(ado, passed) > seen; });
        return int(platform::mbOK);
    });
    zorq().sbtnShutdownClick(zorq().tbShutdown);

    EXPECT_EQ(errors, QStringList({"QVR1, QVR2 are currently Programming a target system.\nPlease wait for completion!"}));
    EXPECT_TRUE(zorq().QVRScript->AutoProgram());
    EXPECT_EQ(zorq().StatusText(3), "Now Auto-programming...");
    EXPECT_TRUE(zorq().PollingEnabled);
    const int before = rowCount(ado, passed);
    EXPECT_TRUE(runEventsUntil([&] { return rowCount(ado, passed) >= before + 3; })) << "no row arrives after the refused stop";
    // Nothing was reset: the busy programmers never got a reset.
    for (const sim::Frame& frame : bank.frames())
        EXPECT_FALSE(frame.command == cmd::RESET_QVR && frame.address != '2') << frame.address;

    // Once the programmers are done, the stop goes through.
    bank.setStatus('0', {0, 0, 1, 0});
    bank.setStatus('1', {0, 0, 1, 0});
    ASSERT_TRUE(runEventsUntil([&] { return zorq().ProgrammingChannels().isEmpty(); }));
    errors.clear();
    zorq().sbtnShutdownClick(zorq().tbShutdown);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(zorq().QVRScript->AutoProgram());
    EXPECT_EQ(zorq().StatusText(3), "Auto Programming Stopped!");
    EXPECT_TRUE(zorq().timerMain->isActive());
    zorq().timerMain->stop();
}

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
