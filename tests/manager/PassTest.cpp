// The main timer pass against the simulated programmers: which channels it
// polls, the reload of an ended script, the script run while
// auto-programming is on, the quit request and errors that leave a pass.
#include "ManagerFixture.h"

#include "ComPort.h"
#include "link/QVRCommands.h"
#include "files/UtilsVCL.h"

#include <QFile>
#include <QTimer>

namespace {

// Channel 0 runs PASS.QSF; channel 1 is switched off.
const QByteArray TwoChannels = "[General]\nNo of Zorq=2\nCOM Port=%PORT%\nTimeout=200\nRetry=1\n"
                               "[Zorq Module 0]\nScript File=PASS.QSF\n"
                               "[Zorq Module 1]\nAddress=1\nEnabled=Disabled\nScript File=PASS.QSF\n";

class PassTest : public ManagerTest {
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        bank.addProgrammer('0');
        bank.addProgrammer('1');
        QByteArray script;
        QString message;
        ASSERT_TRUE(ScrambleScript({";QSFHeader", "RESETQVR", "WAIT STATE=CONNECTED"}, script, message));
        writeFile(QStringLiteral("Scripts/PASS.QSF"), script);
        writeFile(QStringLiteral("DEFAULT.ZQC"), TwoChannels);
        load();
        ASSERT_TRUE(zorq().OpenComPort());
        zorq().PollingEnabled = true;
        // The first-time reads are done.
        zorq().timerMainTimer();
        bank.clearFrames();
    }

    // The frames of one pass.
    std::vector<sim::Frame> pass()
    {
        bank.clearFrames();
        zorq().timerMainTimer();
        return bank.frames();
    }

    static int count(const std::vector<sim::Frame>& frames, char address, uint8_t command)
    {
        return int(std::count_if(frames.begin(), frames.end(),
                                 [&](const sim::Frame& f) { return f.address == address && f.command == command; }));
    }

    TQVRScript& engine() { return *zorq().QVRScript; }
};

TEST_F(PassTest, PollsEachEnabledChannelUnlessItsLineIsAWait)
{
    const struct {
        QByteArray line;
        bool polled;
    } cases[] = {
        {"RESETQVR", true},
        {"Wait State=Connected", false},
        {"WAIT BARCODE", false},
        {"WAIT NEWRECORD ProgStatus.Serial=1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        engine().ScriptLines[0] = {c.line, "CRC 0"};
        engine().LineIndex[0] = 0;
        const std::vector<sim::Frame> frames = pass();
        EXPECT_EQ(count(frames, '0', cmd::SYSTEM_STATUS), c.polled ? 1 : 0);
        // The disabled channel: no poll, no reload, nothing.
        EXPECT_EQ(count(frames, '1', cmd::SYSTEM_STATUS) + count(frames, '1', cmd::RESET_QVR), 0);
        EXPECT_TRUE(engine().ScriptLines[1].isEmpty() || engine().ScriptLines[1].size() == 4);
        EXPECT_TRUE(zorq().timerMain->isActive());
        EXPECT_FALSE(zorq().InMainPass);
        EXPECT_EQ(zorq().StatusText(1), "");
    }
}

TEST_F(PassTest, APassVisitsEveryChannelInOrderAndShowsWhichOnItsStatusPanel)
{
    bank.addProgrammer('2');
    writeFile(QStringLiteral("DEFAULT.ZQC"), "[General]\nNo of Zorq=3\nCOM Port=%PORT%\nTimeout=200\nRetry=1\n"
                                             "[Zorq Module 0]\nScript File=PASS.QSF\n"
                                             "[Zorq Module 1]\nAddress=1\nScript File=PASS.QSF\n"
                                             "[Zorq Module 2]\nAddress=2\nScript File=PASS.QSF\n");
    zorq().ReadData();
    pass();  // the first-time reads
    // What status panel 1 shows whenever the pass lets events through.
    QStringList shown;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &watch, [this, &shown] {
        const QString text = zorq().StatusText(1);
        if (!text.isEmpty() && (shown.isEmpty() || shown.last() != text))
            shown << text;
    });
    watch.start(0);

    const std::vector<sim::Frame> frames = pass();
    watch.stop();

    std::vector<char> polled;
    for (const sim::Frame& frame : frames) {
        if (frame.command == cmd::SYSTEM_STATUS)
            polled.push_back(frame.address);
    }
    EXPECT_EQ(polled, (std::vector<char>{'0', '1', '2'}));
    EXPECT_EQ(shown, QStringList({"0", "1", "2"}));
    EXPECT_EQ(zorq().StatusText(1), "");
}

// The first read of the projects a programmer stores asks again for a
// page the line spoilt on every try; a store it cannot read is said on the
// tile, not only in its hint.
TEST_F(PassTest, TheStoredProjectsAreReadPastASpoiltPageOrTheTileSaysTheyCannotBe)
{
    bank.storeProjects('0', {{.name = "A"}, {.name = "B"}});
    engine().Coms->Attempts = 3;
    sim::FaultSpec lost{sim::Fault::Silence, 3};
    lost.command = cmd::PAGE_READ;
    lost.after = 2;
    bank.scriptFaults('0', {lost});
    record(0).SetVersionHint(QString());
    pass();
    EXPECT_EQ(record(0).VersionHint(), "A=1\r\nB=3\r\n");
    EXPECT_EQ(engine().ProjectList[0], (QList<QByteArray>{"A=1", "B=3"}));

    bank.failPageReads('0', 3, -1);
    record(0).SetVersionHint(QString());
    record(0).SetCurrentErrorMessage(QString());
    pass();
    EXPECT_EQ(record(0).VersionHint(), "Failed to get Flash Projects");
    EXPECT_EQ(record(0).GetCurrentErrorMessage(), "Failed to get Flash Projects");
}

TEST_F(PassTest, ClearedScriptIsReloadedAndRunsOnlyWhileAutoProgramming)
{
    engine().ScriptLines[0].clear();
    engine().LineIndex[0] = 5;
    record(0).SetBarcodeValue(QStringLiteral("12345"));
    record(0).SetId(7);
    record(0).SetOverrideError(oeScriptError);

    std::vector<sim::Frame> frames = pass();
    ASSERT_EQ(engine().ScriptLines[0].size(), 4);
    EXPECT_EQ(engine().ScriptLines[0][0], "RESETQVR");
    EXPECT_EQ(engine().LineIndex[0], 0);
    EXPECT_EQ(record(0).BarcodeValue(), "");
    EXPECT_EQ(record(0).Id(), -1);
    EXPECT_EQ(record(0).GetOverrideError(), oeNone);
    EXPECT_EQ(count(frames, '0', cmd::RESET_QVR), 0);  // auto-programming is off

    zorq().sbtnStartClick(&application);
    frames = pass();
    EXPECT_EQ(count(frames, '0', cmd::RESET_QVR), 1);
    // The run stays on its wait; the next pass leaves the polling to it.
    EXPECT_EQ(engine().LineIndex[0], 1);
    EXPECT_EQ(count(pass(), '0', cmd::SYSTEM_STATUS), 1);
}

TEST_F(PassTest, QuitRequestedDuringAPassEndsTheProgramBeforeTheNextChannel)
{
    writeFile(QStringLiteral("DEFAULT.ZQC"), "[General]\nNo of Zorq=2\nCOM Port=%PORT%\n"
                                             "[Zorq Module 0]\nScript File=PASS.QSF\n"
                                             "[Zorq Module 1]\nAddress=1\nScript File=PASS.QSF\n");
    zorq().ReadData();
    // The operator's close arrives while channel 0 reads its version.
    record(0).SetVersionNumber(QString());
    QObject::connect(&record(0), &TZorq::Changed, &record(0), [this] { engine().QuitRequested = true; });

    const std::vector<sim::Frame> frames = pass();
    EXPECT_TRUE(zorq().ClosingDown);
    EXPECT_FALSE(zorq().timerMain->isActive());
    EXPECT_EQ(count(frames, '1', cmd::SYSTEM_STATUS), 0);
}

TEST_F(PassTest, ErrorThatLeavesAPassRestoresTheTimer)
{
    const struct {
        const char* name;
        std::function<void()> fail;
        QString message;
        bool portOpen;
    } cases[] = {
        {"any error", [] { throw std::runtime_error("disk full"); }, QStringLiteral("disk full"), true},
        {"the port went away", [] { throw platform::EBadId("device gone"); },
         QStringLiteral("Unable to use %1.\nPlease change to another serial port.\ndevice gone"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        modals.clear();
        zorq().PortOpen = true;
        // Fails while channel 0 reads its version.
        record(0).SetVersionNumber(QString());
        const QMetaObject::Connection failing = QObject::connect(&record(0), &TZorq::Changed, &record(0), c.fail);
        pass();
        QObject::disconnect(failing);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0], QString(c.message).replace(QStringLiteral("%1"), engine().Coms->PortDisplayName()));
        EXPECT_FALSE(zorq().InMainPass);
        EXPECT_EQ(zorq().PortOpen, c.portOpen);
        // A port that went away opens the set-up window, polling stopped.
        EXPECT_EQ(modals, c.portOpen ? QStringList() : QStringList{"fSetup"});
        EXPECT_EQ(zorq().timerMain->isActive(), c.portOpen);
        EXPECT_EQ(zorq().PollingEnabled, c.portOpen);
    }

    // With the port closed a tick does nothing and leaves the timer alone.
    zorq().timerMain->stop();
    EXPECT_TRUE(pass().empty());
    EXPECT_FALSE(zorq().timerMain->isActive());
}

}  // namespace

namespace {

TEST_F(PassTest, AProgrammerErrorIsLoggedOncePerRunWithItsMeasurements)
{
    zorq().LoggingEnabled = true;
    bank.setCommandError('0', cmd::TARGET_PROG, 47);
    // The programmer's work ends at once, within the passes counted here.
    bank.setTiming('0', sim::Timing::Instant);
    bank.setBusyPolls('0', 0);
    bank.setReply('0', cmd::SUPPLY_CURRENT, {0x00, 0x0C, 0x01, 0x2C});
    bank.setReply('0', cmd::TIME_ELAPSED, {0, 0, 0x13, 0x88, 0, 0, 0x0F, 0xA0, 7, 0, 0, 0x03, 0xE8, 9});
    engine().SetAutoProgram(true);
    // The script lets the programmer's error stand, as a line that checks it later would.
    engine().ScriptLines[0] = {"TARGETPROG", "WAIT STATE=AUTO_PROG_FINISH_IGNORE_ERROR", "DELAY 60000", "CRC 0"};
    engine().LineIndex[0] = 0;
    const QDateTime started = QDateTime::currentDateTime();
    // The error stays on the tile for several passes: it is logged once.
    for (int i = 0; i < 4; ++i)
        pass();

    // The hour may turn while the test runs: look in both files.
    QByteArray log;
    for (const QDateTime& when : {started, QDateTime::currentDateTime()}) {
        QFile file(zorq().ErrorLogFileName(0, when));
        if (file.open(QIODevice::ReadOnly) && log.isEmpty())
            log = file.readAll();
    }
    const QList<QByteArray> lines = log.split('\n');
    ASSERT_EQ(lines.size(), 3) << log.constData();  // header, one entry, the end
    EXPECT_TRUE(lines[0].startsWith("System Error Code;System State;Time;"));
    EXPECT_TRUE(lines[1].startsWith("47;1;"));
    EXPECT_TRUE(lines[1].endsWith(";Firmware;12;300;4000;7;1000;9;5000;\r")) << lines[1].constData();
}

}  // namespace
