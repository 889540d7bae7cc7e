// Bad exchanges on an otherwise clean line, scripted on the simulator's
// real tty during the soak's host-driven cycle, with the programmers' real
// timing (into the host-driven mode through state 36, busy through an
// erase or a page write): a single fault on the reply to each command of
// the cycle, met in the same cycle by a programmer whose mode changes take
// 100 ms and by one whose take 300 ms; a power-on the
// programmer refuses and a recovery that meets a second fault; an erase, a
// pre-programming request or a polled write block whose reply goes wrong
// while the programmer is busy. The cycle passes with an exact board and
// the channel goes on to its next; where the programmer really refuses, or
// never reaches the state the script waits for, the cycle fails with a
// text that says so and the channel goes on.
#include "BankClock.h"
#include "HostDrivenSoak.h"
#include "RegistryFolder.h"
#include "WorkingFolder.h"
#include "engine/EngineTestSupport.h"
#include "engine/ProgrammerStates.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <ostream>
#include <tuple>

namespace {

using sim::Fault;
using sim::FaultSpec;

FaultSpec step(Fault kind, uint8_t command, int after = 0, int times = 1, int bytes = 3)
{
    FaultSpec fault{kind, times, bytes};
    fault.command = command;
    fault.after = after;
    return fault;
}

// The programmer refuses TARGET_ON on each of the link's tries: the line
// resets it and brings it back into its mode before the next attempt.
FaultSpec powerOnRefused()
{
    return step(Fault::Refused, cmd::TARGET_ON, 0, 3);
}

// The link's time-out: longer than the longest state a programmer passes
// through on its own (a mode change of 300 ms), so a try after a lost or
// cut reply meets the programmer where a longer time-out would; far
// shorter than a second, which a table of cases would wait out again and
// again. The bank's clock keeps a loaded machine from turning a slow reply
// into a time-out.
constexpr uint32_t LinkTimeoutMs = 400;

// Two channels of the soak's host-driven cycle on a simulated bank, in a
// folder and a registry folder of their own.
struct SoakRig {
    QTemporaryDir home;
    WorkingFolder workingFolder;
    RegistryFolder registry;
    sim::Bank bank;
    BankClock clock{bank};
    std::unique_ptr<HostDrivenSoak> soak;
};

// Runs the bank until `channel` has finished `cycles` cycles.
void runCycles(HostDrivenSoak& soak, int cycles, int channel = 0)
{
    for (int pass = 0; pass < 20000 && soak.cyclesFinished(channel) < cycles; ++pass)
        soak.pass();
    ASSERT_GE(soak.cyclesFinished(channel), cycles) << "channel " << channel << " stalled";
}

// Every cycle so far passed, with an exact board and the serial after the
// one before, and the programmer refused nothing: it always had its
// project and its mode.
void expectAllPassedExact(HostDrivenSoak& soak, sim::Bank& bank)
{
    EXPECT_EQ(soak.failed(), 0);
    for (const auto& [failure, count] : soak.failures())
        ADD_FAILURE() << count << " x " << failure.toStdString();
    for (const QString& mismatch : soak.mismatches())
        ADD_FAILURE() << mismatch.toStdString();
    for (const QString& serial : soak.serialsOutOfTurn())
        ADD_FAILURE() << serial.toStdString();
    for (const char address : {'0', '1'}) {
        const std::vector<uint8_t> refused = bank.refusedCommands(address);
        EXPECT_TRUE(refused.empty()) << "programmer " << address << " first refused: " << int(refused.front());
    }
}

class EngineRecoveryTest : public ::testing::Test {
protected:
    EngineRecoveryTest()
        : EngineRecoveryTest(std::make_shared<SoakRig>())
    {
    }
    explicit EngineRecoveryTest(std::shared_ptr<SoakRig> rig)
        : rig_(std::move(rig))
        , home(rig_->home)
        , bank(rig_->bank)
        , soak(rig_->soak)
    {
    }

    void SetUp() override
    {
        qputenv("CORVANE_HOME", home.path().toLocal8Bit());
        if (soak)
            return;
        // Two channels, so the flash is written in polled blocks.
        soak = std::make_unique<HostDrivenSoak>(bank, home.path(), 2, LinkTimeoutMs);
        ASSERT_TRUE(soak->problem().isEmpty()) << soak->problem().toStdString();
    }
    void TearDown() override { qunsetenv("CORVANE_HOME"); }

    void expectAllPassedExact() { ::expectAllPassedExact(*soak, bank); }
    void runCycles(int cycles) { ::runCycles(*soak, cycles); }

    // Runs the bank until the scripted faults are used up and the cycles
    // they fell into have finished; channel 1's only when it had faults of
    // its own, so that channel 0 stops at the end of its faulted cycle.
    void runThroughFaults()
    {
        const bool channel1Faulted = bank.scriptedFaultsLeft('1') > 0;
        const auto faultsLeft = [&] { return bank.scriptedFaultsLeft('0') + bank.scriptedFaultsLeft('1'); };
        for (int pass = 0; pass < 20000 && faultsLeft() > 0; ++pass)
            soak->pass();
        ASSERT_EQ(faultsLeft(), 0u) << "the fault never came";
        const int channel1Cycles = soak->cyclesFinished(1) + 1;
        runCycles(soak->cyclesFinished(0) + 1);
        if (channel1Faulted)
            ::runCycles(*soak, channel1Cycles, 1);
    }

    std::shared_ptr<SoakRig> rig_;
    QTemporaryDir& home;
    sim::Bank& bank;
    std::unique_ptr<HostDrivenSoak>& soak;
};

// The cases of a table run one after another on one rig, as faults come
// one after another on a line that runs for days: each case starts where
// the one before left the channel, so that the channel goes on after a
// case's fault is shown by the next case's cycles, which a failure there
// names; after the last case, one more cycle shows it. A case that fails
// leaves the next a new rig.
class SharedRigTest : public EngineRecoveryTest {
protected:
    SharedRigTest()
        : EngineRecoveryTest(shared_ ? shared_ : (shared_ = std::make_shared<SoakRig>()))
        , onTheChannelLeftBy_(__FILE__, __LINE__, channelLeftBy())
    {
    }
    static void TearDownTestSuite()
    {
        if (shared_ && shared_->soak) {
            SCOPED_TRACE(channelLeftBy());
            ::runCycles(*shared_->soak, shared_->soak->cyclesFinished(0) + 1);
            ::expectAllPassedExact(*shared_->soak, shared_->bank);
        }
        shared_.reset();
    }
    void TearDown() override
    {
        lastCase_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        if (HasFailure())
            shared_.reset();
        EngineRecoveryTest::TearDown();
    }

private:
    static std::string channelLeftBy()
    {
        return shared_ && shared_->soak ? "on the channel as " + lastCase_ + " left it" : "on a new rig";
    }

    static inline std::shared_ptr<SoakRig> shared_;
    static inline std::string lastCase_;
    ::testing::ScopedTrace onTheChannelLeftBy_;
};

struct Case {
    const char* name;
    std::vector<FaultSpec> steps;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class EngineRecoveryCaseTest : public SharedRigTest, public ::testing::WithParamInterface<Case> {};

TEST_P(EngineRecoveryCaseTest, TheCyclePassesWithAnExactBoardAndTheChannelGoesOn)
{
    bank.scriptFaults('0', GetParam().steps);
    runThroughFaults();
    expectAllPassedExact();
}

INSTANTIATE_TEST_SUITE_P(
    OneBadExchange, EngineRecoveryCaseTest,
    ::testing::Values(
        Case{"TargetOnRefusedThenSecondResetCut",
             {powerOnRefused(), step(Fault::CutOff, cmd::RESET_QVR, 1)}},
        Case{"TargetOnRefusedThenSecondModeEntryRefused",
             {powerOnRefused(), step(Fault::Refused, cmd::GO_KELDISP_MODE, 1)}},
        Case{"TargetOnRefusedThenRecoveryLoadCut", {powerOnRefused(), step(Fault::CutOff, cmd::LOAD_CONFIG)}},
        Case{"EraseReplyDamaged", {step(Fault::CorruptData, cmd::TARGET_ERASE)}},
        Case{"EraseReplyDamagedThenPollLost",
             {step(Fault::CorruptData, cmd::TARGET_ERASE), step(Fault::Silence, cmd::SYSTEM_STATUS)}},
        Case{"PreProgrammingReplyMisaddressed", {step(Fault::WrongAddress, cmd::KISP_PRE_PROGRAMING_MODE)}},
        Case{"PolledWriteReplyDamaged", {step(Fault::CorruptData, cmd::KISP_POLLED_FLASH_WRITE, 2)}},
        Case{"PolledWriteReplyDamagedThenPollLost",
             {step(Fault::BadChecksum, cmd::KISP_POLLED_FLASH_WRITE, 3), step(Fault::Silence, cmd::SYSTEM_STATUS)}},
        Case{"PolledWriteRequestDamagedTwice", {step(Fault::DamagedRequest, cmd::KISP_POLLED_FLASH_WRITE, 2, 2)}},
        Case{"PolledWriteReplyDamagedThenPollDamagedThenReplyCut",
             {step(Fault::BadChecksum, cmd::KISP_POLLED_FLASH_WRITE, 2), step(Fault::DamagedRequest, cmd::SYSTEM_STATUS),
              step(Fault::CutOff, cmd::KISP_POLLED_FLASH_WRITE)}},
        Case{"ProgrammingModeReplyLostThenResetReplyLost",
             {step(Fault::Silence, cmd::KISP_ISP_INIT), step(Fault::Silence, cmd::RESET_QVR)}},
        // The recovery's own waits and its next attempt meet a second fault.
        Case{"TargetOnRefusedThenRecoveryModeEntryLost",
             {powerOnRefused(), step(Fault::Silence, cmd::GO_KELDISP_MODE)}},
        Case{"TargetOnRefusedThenPollOfTheRecoveryWaitLost",
             {powerOnRefused(), step(Fault::Silence, cmd::SYSTEM_STATUS)}},
        Case{"TargetOnRefusedThenNextAttemptMisaddressed",
             {powerOnRefused(), step(Fault::WrongAddress, cmd::TARGET_ON)}},
        Case{"TargetOnRequestDamagedThenRefusedThenLoadDamaged",
             {step(Fault::DamagedRequest, cmd::TARGET_ON), powerOnRefused(), step(Fault::CorruptData, cmd::LOAD_CONFIG)}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Each command of the cycle, with the frame of it whose reply goes wrong
// (the first unless a later one is the one that matters).
struct CycleCommand {
    const char* name;
    uint8_t command;
    int after = 0;
};

const CycleCommand CycleCommands[] = {
    {"TargetOn", cmd::TARGET_ON},
    {"Reset", cmd::RESET_QVR},
    {"LoadConfig", cmd::LOAD_CONFIG},
    {"ModeEntry", cmd::GO_KELDISP_MODE},
    {"TimeReset", cmd::TIME_RESET},
    {"PreProgramming", cmd::KISP_PRE_PROGRAMING_MODE},
    {"ProgrammingMode", cmd::KISP_ISP_INIT},
    {"SignatureRead", cmd::KISP_SIGNATURE_READ},
    {"Erase", cmd::TARGET_ERASE},
    {"SetAddress", cmd::KISP_SET_ADDRESS},
    {"PolledFlashWrite", cmd::KISP_POLLED_FLASH_WRITE, 3},
    {"Diagnostics", cmd::READ_DIAGNOSTICS},
    {"VerifyRead", cmd::KISP_FLASH_READ, 2},
    {"PolledEepromWrite", cmd::KISP_POLLED_EEPROM_WRITE, 1},
    {"EepromRead", cmd::KISP_EEPROM_READ, 1},
    {"FlashReadBack", cmd::KISP_FLASH_READ, 12},
    {"StatusPoll", cmd::SYSTEM_STATUS, 6},
};

struct ReplyFault {
    const char* name;
    Fault kind;
};

const ReplyFault ReplyFaults[] = {
    {"Lost", Fault::Silence},
    {"Damaged", Fault::CorruptData},
    {"Misaddressed", Fault::WrongAddress},
    {"Cut", Fault::CutOff},
};

void PrintTo(const CycleCommand& command, std::ostream* out)
{
    *out << command.name;
}

void PrintTo(const ReplyFault& fault, std::ostream* out)
{
    *out << fault.name;
}

// Each case meets its fault at both mode-change times in one cycle: channel
// 0's programmer changes mode in 100 ms, channel 1's in 300 ms, and each
// gets the fault once.
class EngineSingleFaultTest : public SharedRigTest,
                              public ::testing::WithParamInterface<std::tuple<CycleCommand, ReplyFault>> {};

TEST_P(EngineSingleFaultTest, TheBoardsPassExactAndTheChannelsGoOn)
{
    const auto& [command, fault] = GetParam();
    bank.setModeChangeTime('0', 100);
    bank.setModeChangeTime('1', 300);
    for (const char address : {'0', '1'})
        bank.scriptFaults(address, {step(fault.kind, command.command, command.after)});
    runThroughFaults();
    expectAllPassedExact();
}

std::string singleFaultName(const ::testing::TestParamInfo<EngineSingleFaultTest::ParamType>& info)
{
    const auto& [command, fault] = info.param;
    return std::string(command.name) + fault.name;
}

INSTANTIATE_TEST_SUITE_P(OnTheReplyToEachCommand, EngineSingleFaultTest,
                         ::testing::Combine(::testing::ValuesIn(CycleCommands), ::testing::ValuesIn(ReplyFaults)),
                         singleFaultName);

// A line whose exchange the line spoilt on every one of the link's tries
// is tried again: a line on the target after the programming-mode macro,
// which finds the programmer still in its mode, any other line as it
// stands (the project load, the time reset, the board's sensing, the
// end-of-cycle wait, the reset of a recovery). The board passes exact.
// A line that starts the programmer's own work need not go out again: the
// work its spoilt tries set going may be seen under way.
struct SpoiltLine {
    const char* name;
    std::vector<FaultSpec> steps;  // the last one spoils the line's tries
    bool mayBeCarriedOut = false;
};

void PrintTo(const SpoiltLine& line, std::ostream* out)
{
    *out << line.name;
}

class EngineSpoiltLineTest : public SharedRigTest, public ::testing::WithParamInterface<SpoiltLine> {};

TEST_P(EngineSpoiltLineTest, IsTriedAgainAndTheBoardPassesExact)
{
    const FaultSpec& fault = GetParam().steps.back();
    const size_t framesBefore = framesOf(bank, '0', uint8_t(fault.command)).size();
    bank.scriptFaults('0', GetParam().steps);
    runThroughFaults();
    expectAllPassedExact();
    if (!GetParam().mayBeCarriedOut) {
        EXPECT_GT(framesOf(bank, '0', uint8_t(fault.command)).size() - framesBefore, size_t(fault.after + fault.times));
    }
}

INSTANTIATE_TEST_SUITE_P(
    OnEveryTry, EngineSpoiltLineTest,
    ::testing::Values(SpoiltLine{"EepromRead", {step(Fault::Silence, cmd::KISP_EEPROM_READ, 2, 3)}},
                      SpoiltLine{"PolledFlashWrite", {step(Fault::CutOff, cmd::KISP_POLLED_FLASH_WRITE, 3, 3)}},
                      SpoiltLine{"VerifyRead", {step(Fault::BadChecksum, cmd::KISP_FLASH_READ, 2, 3)}},
                      SpoiltLine{"FlashReadBack", {step(Fault::WrongAddress, cmd::KISP_FLASH_READ, 12, 3)}},
                      SpoiltLine{"SerialWrite", {step(Fault::DamagedRequest, cmd::KISP_POLLED_EEPROM_WRITE, 1, 3)}},
                      // Written each time, its replies lost: the retry writes the serial drawn before.
                      SpoiltLine{"SerialWriteRepliesLost", {step(Fault::Silence, cmd::KISP_POLLED_EEPROM_WRITE, 1, 3)}},
                      SpoiltLine{"PowerOn", {step(Fault::Silence, cmd::TARGET_ON, 0, 3)}},
                      SpoiltLine{"SignatureRead", {step(Fault::Silence, cmd::KISP_SIGNATURE_READ, 0, 3)}},
                      SpoiltLine{"ProjectLoad", {step(Fault::CutOff, cmd::LOAD_CONFIG, 0, 3)}},
                      SpoiltLine{"TimeReset", {step(Fault::Silence, cmd::TIME_RESET, 0, 3)}},
                      SpoiltLine{"BoardSensing", {step(Fault::BadChecksum, cmd::TARGET_SENSE, 0, 3)}},
                      SpoiltLine{"EraseStart", {step(Fault::WrongAddress, cmd::TARGET_ERASE, 0, 3)}, true},
                      SpoiltLine{"ErasePolls", {step(Fault::CorruptData, cmd::TARGET_ERASE), step(Fault::Silence, cmd::SYSTEM_STATUS, 0, 3)}},
                      SpoiltLine{"ModeEntryRecoveryReset",
                                 {step(Fault::Refused, cmd::KISP_ISP_INIT), step(Fault::CutOff, cmd::RESET_QVR, 0, 3)}},
                      SpoiltLine{"EndOfCycleWait", {step(Fault::DamagedRequest, cmd::GO_WAIT_DISCONNECT, 0, 3)}}),
    [](const ::testing::TestParamInfo<SpoiltLine>& info) { return std::string(info.param.name); });

// A line whose every attempt is spoilt fails with its own text, after as
// many attempts as the link has tries: a line on the target, and a command
// of the programming-mode macro's own. The channel goes on.
TEST_F(EngineRecoveryTest, ALineSpoiltOnEveryAttemptFailsWithItsText)
{
    struct Failing {
        const char* name;
        FaultSpec fault;
        QString says;
        size_t frames;  // of the spoilt command in the cycle that fails, the unspoilt before them included
    } failing[] = {
        // The first EEPROM write reads its page before and after the new
        // bytes; the second of these reads and all that follow are lost.
        {"every attempt of an EEPROM write's page read", step(Fault::Silence, cmd::KISP_EEPROM_READ, 1, 9),
         QStringLiteral("Failed to read data from eeprom."), 10},
        {"every attempt of the time reset", step(Fault::Silence, cmd::TIME_RESET, 0, 9),
         QStringLiteral("Failed to Reset time!"), 9},
    };
    int failed = 0;
    for (const Failing& line : failing) {
        SCOPED_TRACE(line.name);
        const size_t framesBefore = framesOf(bank, '0', uint8_t(line.fault.command)).size();
        bank.scriptFaults('0', {line.fault});
        runThroughFaults();
        ASSERT_EQ(soak->failed(), ++failed);
        const HostDrivenSoak::FailedCycle& cycle = soak->failedCycles().back();
        EXPECT_EQ(cycle.QVR, 0);
        EXPECT_TRUE(cycle.message.endsWith(line.says)) << cycle.message.toStdString();
        EXPECT_EQ(framesOf(bank, '0', uint8_t(line.fault.command)).size() - framesBefore, line.frames);
        // The channel goes on: its next board passes.
        runCycles(soak->cyclesFinished(0) + 1);
        EXPECT_EQ(soak->failed(), failed);
    }
    EXPECT_TRUE(soak->mismatches().empty());
}

// A programmer that never gets to the state the script waits for: the wait
// ends at the plant's bound with what it waited for and what the
// programmer shows, and once the programmer behaves again the next board
// passes.
TEST_F(EngineRecoveryTest, AStateTheProgrammerWillNotReachEndsTheWaitWithItsMessage)
{
    struct Stuck {
        const char* name;
        std::function<void(sim::Bank&)> stick;
        QString says;
    } cases[] = {
        {"never done changing into the host-driven mode",
         [](sim::Bank& b) { b.setModeChangeTime('0', 3600000); },
         QStringLiteral("Waited 2 s for the programmer state KELDISP_MODE; the programmer still shows \"Configuring "
                        "programmer for automatic Pre-programming state machine\" (state 36).")},
        {"never done erasing",
         [](sim::Bank& b) { b.setBusyTime('0', 3600000, cmd::TARGET_ERASE); },
         QStringLiteral("Waited 2 s for the programmer state KELDISP_MODE; the programmer still shows \"Erasing "
                        "Target Flash Memory\" (state 13).")},
    };
    soak->engine().StateWaitLimitMs = 2000;
    int failed = 0;
    for (const Stuck& stuck : cases) {
        SCOPED_TRACE(stuck.name);
        stuck.stick(bank);
        const TZorq& tile = *soak->engine().StatusPanels[0];
        for (int pass = 0; pass < 20000 && !tile.FailDisconnected; ++pass)
            soak->pass();
        // The programmer behaves again once the wait has given up on it.
        bank.setTiming('0', sim::Timing::Real);
        runCycles(soak->cyclesFinished(0) + 1);
        ASSERT_EQ(soak->failed(), ++failed);
        const HostDrivenSoak::FailedCycle& cycle = soak->failedCycles().back();
        EXPECT_EQ(cycle.QVR, 0);
        EXPECT_TRUE(cycle.message.endsWith(stuck.says)) << cycle.message.toStdString();
        // The channel's next board passes.
        runCycles(soak->cyclesFinished(0) + 1);
        EXPECT_EQ(soak->failed(), failed);
    }
    EXPECT_TRUE(soak->mismatches().empty());
}

// A programmer unplugged in the middle of a line and plugged in again: the
// channel is told lost within the link's tries and waits for it, for as
// long as the state wait allows, while the other channel goes on. Back
// within the bound, the line goes on from where its programmer stands and
// the board passes exact; back later, the cycle's row ends LINE_LOST with
// the reason (no board counted as failed), and the next board passes.
TEST_F(EngineRecoveryTest, AProgrammerUnpluggedMidLineIsWaitedForAsLongAsTheStateWaitAllows)
{
    const struct {
        const char* name;
        QByteArray line;  // the line during which it falls silent
        bool late;
        // Only once its programmer was last seen at work: the wait then
        // began before the silence, and only the silence may end it.
        bool whileBusy = false;
    } cases[] = {
        {"a polled flash write", "KISPFLASHWRITE", false},
        {"a reset", "RESETQVR", false},
        {"the end-of-cycle wait for the board's removal", "GOWAITDISCONNECT", false},
        {"a polled flash write, back too late", "KISPFLASHWRITE", true},
        {"a polled flash write's wait for its block, back too late", "KISPPOLLEDFLASHWRITE WAIT", true, true},
    };
    TQVRScript& engine = soak->engine();
    // The line's short time-out; a block still waits a second for its reply.
    engine.Coms->Timeout = 200;
    // Longer than the tries of a block that meet the silence take (a
    // second each), as a plant's is.
    engine.StateWaitLimitMs = 5000;
    const QString lostMessage = engine.ProgrammerLostMessage(0);
    TDataModule& dm = *engine.dm;
    int lostCycles = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool unplugged = false;
        engine.OnScriptProcess = [&](QObject*, int QVR) {
            if (QVR == 0 && !unplugged && engine.LineText[0].toUpper().startsWith(c.line)
                && (!c.whileBusy || programmer_state::isBusy(engine.StatusPanels[0]->GetSystemStatus()))) {
                unplugged = true;
                bank.setSilent('0', true);
            }
        };
        for (int pass = 0; pass < 2000 && !(unplugged && engine.ChannelLost(0)); ++pass)
            soak->pass();
        ASSERT_TRUE(engine.ChannelLost(0));
        const int finished = soak->cyclesFinished(0);
        const int failed = soak->failed();
        const int row = engine.StatusPanels[0]->Id();
        const QString claimed = resultsRowValue(dm, row, "Status");
        const size_t otherCommands = commandsTo(bank, '1').size();
        QElapsedTimer silent;
        silent.start();
        if (c.late) {
            // Given up once the bound has passed: the row says why, and the
            // error handling waits for the programmer.
            const TZorq& tile = *engine.StatusPanels[0];
            while (!tile.FailDisconnected && silent.elapsed() < 10 * engine.StateWaitLimitMs)
                soak->pass();
            ASSERT_TRUE(tile.FailDisconnected);
            ++lostCycles;
            EXPECT_EQ(resultsRowValue(dm, row, "Status"), "LINE_LOST");
            EXPECT_EQ(resultsRowValue(dm, row, "Error_Message"), lostMessage);
            EXPECT_EQ(soak->failed(), failed);
        } else {
            // Waited for: nothing fails meanwhile, and its row stays as it was.
            while (silent.elapsed() < engine.StateWaitLimitMs / 3)
                soak->pass();
            EXPECT_EQ(soak->cyclesFinished(0), finished);
            EXPECT_EQ(soak->failed(), failed);
            EXPECT_EQ(resultsRowValue(dm, row, "Status"), claimed);
        }
        // The other channel went on.
        EXPECT_GT(commandsTo(bank, '1').size(), otherCommands);
        EXPECT_TRUE(engine.ChannelLost(0));

        bank.setSilent('0', false);
        runCycles(finished + 1);
        EXPECT_FALSE(engine.ChannelLost(0));
        EXPECT_EQ(resultsRowValue(dm, row, "Status"), c.late ? "LINE_LOST" : "PASS");
        // The channel's next board passes.
        runCycles(soak->cyclesFinished(0) + 1);
        engine.OnScriptProcess = {};
    }
    // Only the cycles given up on did not pass, and no board is wrong.
    EXPECT_EQ(soak->failed(), lostCycles);
    EXPECT_TRUE(soak->mismatches().empty());
    EXPECT_TRUE(bank.refusedCommands('0').empty());
}

// Where the programmer itself refuses, the cycle fails with what happened,
// and the next board passes.
TEST_F(EngineRecoveryTest, ARealRefusalFailsTheCycleWithWhatHappened)
{
    struct Refusal {
        const char* name;
        std::vector<FaultSpec> steps;
        QString says;
        QString saysNot;
    } refusals[] = {
        {"programming mode refused at every try",
         {step(Fault::Refused, cmd::KISP_ISP_INIT, 0, 3)},
         QStringLiteral("Failed to Enter Programming Mode, tried 3 times!"),
         {}},
        {"project refused in the recovery",
         {powerOnRefused(), step(Fault::Refused, cmd::LOAD_CONFIG, 0, 3)},
         QStringLiteral("Error loading Configuration Data into programmer!\nThis is usually caused by out of date "
                        "firmware."),
         {}},
        // A load spoilt on one attempt's tries is sent again: on all of them.
        {"every load reply cut in the recovery, on every attempt",
         {powerOnRefused(), step(Fault::CutOff, cmd::LOAD_CONFIG, 0, 9)},
         QStringLiteral("Error loading Configuration Data into programmer!\n"),
         QStringLiteral("firmware")},
    };
    int failed = 0;
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        const size_t ispInitsBefore = framesOf(bank, '0', cmd::KISP_ISP_INIT).size();
        const std::map<QString, int> failuresBefore = soak->failures();
        bank.scriptFaults('0', refusal.steps);
        runThroughFaults();
        ASSERT_EQ(soak->failed(), ++failed);
        QString text;
        for (const auto& [failure, count] : soak->failures()) {
            if (count > (failuresBefore.count(failure) ? failuresBefore.at(failure) : 0))
                text = failure;
        }
        EXPECT_TRUE(text.contains(refusal.says)) << text.toStdString();
        if (!refusal.saysNot.isEmpty()) {
            EXPECT_FALSE(text.contains(refusal.saysNot)) << text.toStdString();
        }
        // The soak's record of the cycle names every fault put on it.
        ASSERT_FALSE(soak->failedCycles().empty());
        const HostDrivenSoak::FailedCycle& cycle = soak->failedCycles().back();
        EXPECT_EQ(cycle.QVR, 0);
        EXPECT_EQ(cycle.message, text);
        int faults = 0;
        for (const FaultSpec& spoilt : refusal.steps)
            faults += spoilt.times;
        EXPECT_EQ(cycle.faults.count(QLatin1String(" ms ")), faults) << cycle.faults.toStdString();
        // One exchange was spoilt on every try; the programming mode's
        // tries each come after the exchanges that bring the programmer
        // back into its mode.
        EXPECT_TRUE(cycle.explained) << cycle.faults.toStdString();
        // The tries the text tells are the frames the programmer got.
        if (refusal.says.contains(QLatin1String("tried 3 times"))) {
            EXPECT_EQ(framesOf(bank, '0', cmd::KISP_ISP_INIT).size() - ispInitsBefore, 3u);
        }
        // The channel goes on: its next board passes.
        runCycles(soak->cyclesFinished(0) + 1);
        EXPECT_EQ(soak->failed(), failed);
    }
    EXPECT_TRUE(soak->mismatches().empty());
}

}  // namespace
