// A programmer of the bank that stops answering (unplugged, switched off)
// while the others go on: its tile tells it within the link's tries, its
// channel no longer counts as programming, a stop or an abort ends the
// row of its cycle with the reason, and once it answers again the channel
// takes its work up again. Also idle, at start-up and two at once.
#include "ManagerFixture.h"

#include "BankClock.h"
#include "files/UtilsVCL.h"
#include "link/QVRCommands.h"

namespace {

// Each cycle: a board brought, its row taken, the host-driven mode, the
// board passed and taken off.
const QList<QByteArray> Cycle = {
    ";QSFHeader",           "ResetQVR",           "Wait STATE=WAITING", "WAIT STATE=CONNECTED",
    "GETUNIQUEID",          "GoKeldISPMode",      "Wait State=KELDISP_MODE", "SetDB @Status=PASS",
    "GoWaitDisconnect",     "Wait STATE=WAITDISCONNECTION"};

const QByteArray FourChannels = "[General]\r\nNo of Zorq=4\r\nCOM Port=%PORT%\r\nTimeout=100\r\nRetry=3\r\n"
                                "[Zorq Module 0]\r\nScript File=CYCLE.QSF\r\n"
                                "[Zorq Module 1]\r\nAddress=1\r\nScript File=CYCLE.QSF\r\n"
                                "[Zorq Module 2]\r\nAddress=2\r\nScript File=CYCLE.QSF\r\n"
                                "[Zorq Module 3]\r\nAddress=3\r\nScript File=CYCLE.QSF\r\n";

constexpr char Addresses[] = {'0', '1', '2', '3'};

class SilentProgrammerTest : public ManagerTest {
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        for (char address : Addresses)
            bank.addProgrammer(address);
        platform::SetDialogHandler([this](platform::DialogRequest& request) {
            messages << request.text;
            return request.buttons == platform::mbOK ? int(platform::mbOK) : int(platform::mbYes);
        });
        QByteArray script;
        QString message;
        ASSERT_TRUE(ScrambleScript(Cycle, script, message));
        writeFile(QStringLiteral("Scripts/CYCLE.QSF"), script);
        writeFile(QStringLiteral("DEFAULT.ZQC"), FourChannels);
    }

    // The line opened, production started, the main timer stopped so that
    // the test runs each pass itself.
    void startProduction()
    {
        load();
        ASSERT_TRUE(zorq().OpenComPort());
        zorq().PollingEnabled = true;
        zorq().sbtnStartClick(&application);
        zorq().timerMain->stop();
    }

    TQVRScript& engine() { return *zorq().QVRScript; }

    QByteArray line(int ch)
    {
        const QList<QByteArray>& lines = engine().ScriptLines[ch];
        const int index = engine().LineIndex[ch];
        return index >= 0 && index < lines.size() ? lines[index].toUpper() : QByteArray();
    }

    // Passes, with the operator taking finished boards off, until `done`;
    // false after `passes` of them.
    bool passUntil(const std::function<bool()>& done, int passes = 200)
    {
        for (int pass = 0; pass < passes; ++pass) {
            if (done())
                return true;
            zorq().timerMainTimer();
            zorq().timerMain->stop();
            for (int ch = 0; ch < 4; ++ch) {
                if (line(ch) == "WAIT STATE=WAITDISCONNECTION")
                    bank.connectTarget(Addresses[ch], false);
            }
        }
        return done();
    }

    QString lostMessage(const char* programmer)
    {
        return QStringLiteral("Programmer lost - %1 does not answer on %2").arg(QLatin1String(programmer), engine().Coms->PortDisplayName());
    }
};

enum class Then { Stop, Abort, Nothing };

struct SilentCase {
    const char* name;
    std::vector<int> silent;  // the channels whose programmers fall silent
    Then then;
};

void PrintTo(const SilentCase& c, std::ostream* out)
{
    *out << c.name;
}

class SilentMidCycleTest : public SilentProgrammerTest, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentMidCycleTest, IsToldAndCanBeLetGo)
{
    const SilentCase& c = GetParam();
    const BankClock clock(bank);
    ASSERT_NO_FATAL_FAILURE(startProduction());
    const auto silent = [&](int ch) { return std::find(c.silent.begin(), c.silent.end(), ch) != c.silent.end(); };
    // Unplugged while their boards are in work: on their way into the
    // host-driven mode, which goes on without the host.
    const auto process = engine().OnScriptProcess;
    engine().OnScriptProcess = [&, process](QObject* sender, int ch) {
        if (process)
            process(sender, ch);
        if (silent(ch) && engine().LineText[ch] == "Wait State=KELDISP_MODE")
            bank.setSilent(Addresses[ch], true);
    };
    ASSERT_TRUE(passUntil([&] { return line(0) == "WAIT STATE=CONNECTED"; }));
    for (char address : Addresses)
        bank.connectTarget(address, true);
    ASSERT_TRUE(passUntil([&] { return std::all_of(c.silent.begin(), c.silent.end(), [&](int ch) { return bank.silent(Addresses[ch]); }); }));
    engine().OnScriptProcess = process;
    int passes = 0;
    ASSERT_TRUE(passUntil([&] {
        ++passes;
        return std::all_of(c.silent.begin(), c.silent.end(), [&](int ch) { return engine().ChannelLost(ch); });
    }));
    // Told within the link's tries: one poll a pass.
    EXPECT_LE(passes - 1, 3);
    // The others finish their boards and wait for the next.
    ASSERT_TRUE(passUntil([&] {
        for (int ch = 0; ch < 4; ++ch) {
            if (!silent(ch) && line(ch) != "WAIT STATE=CONNECTED")
                return false;
        }
        return true;
    }));
    for (int ch : c.silent) {
        const QString name = QStringLiteral("QVR%1").arg(ch + 1);
        EXPECT_EQ(record(ch).GetCurrentErrorMessage(), lostMessage(qPrintable(name)));
        EXPECT_EQ(line(ch), "WAIT STATE=KELDISP_MODE");
        EXPECT_EQ(rowsOf(name), QStringList({"WAITING|"}));
    }
    // No longer counted as programming: nothing holds a stop back.
    EXPECT_TRUE(zorq().ProgrammingChannels().isEmpty()) << zorq().ProgrammingChannels().join(QLatin1Char(' ')).toStdString();

    QStringList names;
    for (int ch : c.silent)
        names << QStringLiteral("QVR%1").arg(ch + 1);
    const QString notReset = QStringLiteral("\nThe following programming channels do not answer on %1, so they were not reset; the "
                                            "cycles under way on them were ended:\n")
                                 .arg(engine().Coms->PortDisplayName())
        + names.join(QLatin1Char('\n')) + QLatin1Char('\n');
    messages.clear();
    if (c.then == Then::Stop) {
        zorq().sbtnShutdownClick(zorq().tbShutdown);
        zorq().timerMain->stop();
        EXPECT_FALSE(engine().AutoProgram());
        EXPECT_EQ(messages.value(1), "Action:\tShut down auto-programming on all channels\nResult:\tDone\n" + notReset);
    } else if (c.then == Then::Abort) {
        zorq().tbAbortClick();
        zorq().timerMain->stop();
        EXPECT_EQ(messages.value(1), "Action:\tAbort programming operations on all channels\nResult:\tDone\n" + notReset);
    }
    const bool ended = c.then != Then::Nothing;
    for (int ch : c.silent) {
        const QString name = QStringLiteral("QVR%1").arg(ch + 1);
        const QString waiting = ended ? "LINE_LOST|" + lostMessage(qPrintable(name)) : QStringLiteral("WAITING|");
        EXPECT_EQ(rowsOf(name), QStringList{waiting});
    }
    // The others' boards keep their results.
    for (int ch = 0; ch < 4; ++ch) {
        if (!silent(ch)) {
            EXPECT_EQ(rowsOf(QStringLiteral("QVR%1").arg(ch + 1)), QStringList({"PASS|"})) << ch;
        }
    }

    // Plugged in again: each channel goes on, where it was or with a new cycle.
    for (int ch : c.silent)
        bank.setSilent(Addresses[ch], false);
    if (c.then != Then::Nothing)
        zorq().sbtnStartClick(&application);
    zorq().timerMain->stop();
    ASSERT_TRUE(passUntil([&] {
        return std::all_of(c.silent.begin(), c.silent.end(), [&](int ch) {
            return rowsOf(QStringLiteral("QVR%1").arg(ch + 1)).endsWith(QStringLiteral("PASS|"));
        });
    }));
    for (int ch : c.silent) {
        const QString name = QStringLiteral("QVR%1").arg(ch + 1);
        EXPECT_FALSE(engine().ChannelLost(ch));
        const QStringList passed = ended ? QStringList({"LINE_LOST|" + lostMessage(qPrintable(name)), "PASS|"})
                                         : QStringList({"PASS|"});
        EXPECT_EQ(rowsOf(name), passed);
        EXPECT_NE(record(ch).GetCurrentErrorMessage(), lostMessage(qPrintable(name)));
    }
}

INSTANTIATE_TEST_SUITE_P(OneOfFour, SilentMidCycleTest,
                         ::testing::Values(SilentCase{"Stopped", {2}, Then::Stop}, SilentCase{"Aborted", {2}, Then::Abort},
                                           SilentCase{"LeftToComeBack", {2}, Then::Nothing},
                                           SilentCase{"TwoAborted", {1, 2}, Then::Abort}),
                         [](const ::testing::TestParamInfo<SilentCase>& info) { return std::string(info.param.name); });

// Replies the line loses twice and then spoils three times do not make a
// programmer lost: only the tries of an exchange that bring nothing at all
// do, and a spoilt reply shows it there. A board the program's end cuts
// short then says that the program ended.
TEST_F(SilentProgrammerTest, ABoardCutByTheProgramsEndAfterLostRepliesSaysTheProgramEnded)
{
    const BankClock clock(bank);
    ASSERT_NO_FATAL_FAILURE(startProduction());
    // Channel 0 takes its row and waits for its board.
    engine().ScriptLines[0] = {"GETUNIQUEID", "WAIT STATE=CONNECTED", "SetDB @Status=PASS"};
    engine().LineIndex[0] = 0;
    ASSERT_TRUE(passUntil([&] { return line(0) == "WAIT STATE=CONNECTED"; }));
    sim::FaultSpec lost{sim::Fault::Silence, 2};
    lost.command = cmd::SYSTEM_STATUS;
    sim::FaultSpec spoilt{sim::Fault::CorruptData, 3};
    spoilt.command = cmd::SYSTEM_STATUS;
    bank.scriptFaults('0', {lost, spoilt});
    for (int pass = 0; pass < 2; ++pass) {
        zorq().timerMainTimer();
        zorq().timerMain->stop();
        EXPECT_FALSE(engine().ChannelLost(0));
    }
    EXPECT_EQ(bank.injectedFaults().size(), 5u);
    zorq().CloseApp();
    EXPECT_EQ(rowsOf(QStringLiteral("QVR1")), QStringList({"AUTO_ABORTED|Operation Aborted! Mirelo ended during the cycle."}));
    EXPECT_EQ(record(0).GetCurrentErrorMessage(), QString());
}

// Silent while it waits for a board: told as well, and a stop goes through
// with nothing to end; back, the channel takes its board.
TEST_F(SilentProgrammerTest, AnIdleProgrammerThatFallsSilentIsToldAndGoesOnOnceBack)
{
    const BankClock clock(bank);
    ASSERT_NO_FATAL_FAILURE(startProduction());
    ASSERT_TRUE(passUntil([&] { return line(3) == "WAIT STATE=CONNECTED"; }));
    bank.setSilent('3', true);
    ASSERT_TRUE(passUntil([&] { return engine().ChannelLost(3); }, 4));
    zorq().timerMainTimer();
    EXPECT_EQ(record(3).GetCurrentErrorMessage(), lostMessage("QVR4"));
    messages.clear();
    zorq().sbtnShutdownClick(zorq().tbShutdown);
    zorq().timerMain->stop();
    EXPECT_FALSE(engine().AutoProgram());
    EXPECT_TRUE(messages.value(1).contains(QStringLiteral("Result:\tDone\n"))) << messages.value(1).toStdString();
    EXPECT_TRUE(messages.value(1).endsWith(QStringLiteral("ended:\nQVR4\n"))) << messages.value(1).toStdString();
    EXPECT_TRUE(rowsOf(QStringLiteral("QVR4")).isEmpty());

    bank.setSilent('3', false);
    zorq().sbtnStartClick(&application);
    zorq().timerMain->stop();
    bank.connectTarget('3', true);
    ASSERT_TRUE(passUntil([&] { return rowsOf(QStringLiteral("QVR4")) == QStringList({"PASS|"}); }));
    EXPECT_NE(record(3).GetCurrentErrorMessage(), lostMessage("QVR4"));
}

// Silent from the start: the others run; once it answers, its version is
// read and it takes its board.
TEST_F(SilentProgrammerTest, AProgrammerSilentAtStartUpIsToldAndTakenUpOnceItAnswers)
{
    bank.setSilent('1', true);
    start();
    ASSERT_TRUE(zorq().PortOpen);
    zorq().timerMain->stop();
    zorq().sbtnStartClick(&application);
    zorq().timerMain->stop();
    const BankClock clock(bank);
    for (char address : Addresses)
        bank.connectTarget(address, true);
    ASSERT_TRUE(passUntil([&] { return engine().ChannelLost(1) && rowsOf(QStringLiteral("QVR1")) == QStringList({"PASS|"}); }));
    EXPECT_EQ(record(1).GetCurrentErrorMessage(), lostMessage("QVR2"));
    EXPECT_TRUE(record(1).GetVersionNumber().isEmpty());

    bank.setSilent('1', false);
    ASSERT_TRUE(passUntil([&] { return rowsOf(QStringLiteral("QVR2")) == QStringList({"PASS|"}); }));
    EXPECT_FALSE(record(1).GetVersionNumber().isEmpty());
}

}  // namespace
