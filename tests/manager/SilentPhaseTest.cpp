// A programmer that falls silent at any exchange of its cycle, host-driven
// or programmer-driven (the exchanges of a recovery after a lost power-on
// reply or a refused programming-mode entry included, and those after the
// board's pass: the end-of-cycle command and the wait for the board's
// removal), for less or more than the state wait allows or just past it,
// while the operator does nothing, aborts, stops or ends the program (in
// the silence or after it). Whatever the phase: no board that differs
// passes, a row's final status is written once and every row ends with
// the text of what ended it (the silence's when a line gave up on it,
// whenever the programmer answered again; the program's end's when the
// programmer was not silent past the bound), the channel takes its next
// board within a few cycles' time of its programmer answering again, and
// the other channel goes on meanwhile.
#include "ManagerFixture.h"

#include "BankClock.h"
#include "Property.h"
#include "ProjectBuilder.h"
#include "files/HexFile.h"
#include "files/UtilsVCL.h"
#include "link/QVRCommands.h"

#include <QElapsedTimer>
#include <chrono>
#include <map>
#include <optional>
#include <utility>

namespace {

enum class Cycle { HostDriven, ProgrammerDriven };
enum class Operator { Nothing, Abort, Shutdown, Exit };
// What went wrong before the silence, so that it falls into the recovery.
enum class Recovery { None, PowerOnRefused, ModeEntryRefused };

const QList<QByteArray> HostDrivenCycle = {
    ";QSFHeader",
    "SetBaseProject #PRODUCTS.QVC#BLINKY#",
    "ResetQVR",
    "Wait STATE=WAITING",
    "TargetSense",
    "Wait STATE=CONNECTED",
    "GetUniqueId",
    "PutInKISPMode",
    "KISPSignatureRead",
    "TargetErase",
    "Wait State=KELDISP_MODE",
    "KISPFlashWrite 0 0x200 HEXFILE #APP.HEX#",
    "QDSFlashVerify 0 0x200 FILE #APP.HEX#",
    "KISPEepromWrite 0x10 4 DWORD 0x12345678",
    "KISPEepromRead 0x10 4 DWORD =0x12345678",
    "SetDB @STATUS=PASS",
    "GoWaitDisconnect",
    "Wait STATE=WAITDISCONNECTION",
};

const QList<QByteArray> ProgrammerDrivenCycle = {
    ";QSFHeader",
    "SetBaseProject #PRODUCTS.QVC#BLINKY#",
    "ResetQVR",
    "Wait STATE=WAITING",
    "LoadConfig #PRODUCTS.QVC#BLINKY#",
    "TargetSense",
    "Wait STATE=CONNECTED",
    "GetUniqueId",
    "TargetAutoProg 2",
    "Wait STATE=AUTO_PROG_FINISH",
    "SetDB @STATUS=PASS",
    "GoWaitDisconnect",
    "Wait STATE=WAITDISCONNECTION",
};

constexpr char Addresses[] = {'0', '1'};
constexpr int ImageBytes = 0x200;
// The state wait's bound: short, so that a silence can outlast it, and
// longer than the tries of a block that meet a silent programmer take (a
// second each).
constexpr uint32_t StateWaitLimitMs = 4000;
// What a line that meets a silent programmer may hold the pass for: the
// tries of its exchanges and of a recovery's reset (a block's take a
// second each), then the asks.
constexpr qint64 MeetingSilenceMs = 4000;
// How long after its programmer answers again the program may end.
constexpr int ExitAfterSilenceMs = 2000;
const QString ProgramEnded = QStringLiteral("Operation Aborted! Mirelo ended during the cycle.");
const QString Aborted = QStringLiteral("Operation Aborted!");

// The recovery's own exchanges, at which its programmer may fall silent.
const std::vector<uint8_t> RecoveryCommands = {cmd::RESET_QVR,       cmd::SYSTEM_STATUS,
                                               cmd::LOAD_CONFIG,     cmd::GO_KELDISP_MODE,
                                               cmd::TARGET_ON,       cmd::TIME_RESET,
                                               cmd::KISP_PRE_PROGRAMING_MODE, cmd::KISP_ISP_INIT};

// Brief: within half the state wait; too long: one and a half to two
// times it; just past it: by a fraction of a pass, so the programmer
// answers again about when a line gives up on it.
enum class Silence { Brief, TooLong, JustPastLimit, Either };

struct Case {
    Recovery recovery = Recovery::None;
    // Silent after the board's pass: at the end-of-cycle command or at one
    // of the status polls of the wait for the board's removal, as a share
    // in thousandths.
    bool afterPass = false;
    int afterPassPick = 0;
    // The exchange at which it falls silent: one of the commands the
    // programmer gets in a clean cycle (or in the recovery), and which of
    // its frames there, each as a share in thousandths.
    int commandPick = 0;
    int framePick = 0;
    bool longerThanLimit = false;
    int silenceMs = 0;
    // How far into the silence the operator acts; the program's end may
    // come after it, once the programmer answers again.
    int actAfterMs = 0;
};

std::vector<uint8_t> imageBytes()
{
    std::vector<uint8_t> image(ImageBytes);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 11 + 3);
    return image;
}

class SilentPhaseTest : public ManagerTest {
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        for (char address : Addresses)
            bank.addProgrammer(address);
    }

    // One case on a base folder and results database of its own, on the
    // test's bank brought back to its first state.
    void runCase(Cycle cycle, Operator action, const Case& c)
    {
        prepare(cycle);
        const BankClock clock(bank);
        TQVRScript& engine = *zorq().QVRScript;
        engine.StateWaitLimitMs = StateWaitLimitMs;
        std::map<int, int> passes;
        QStringList wrongBoards;
        // What the next pass of channel 0 does as it is counted.
        std::function<void()> atPass;
        engine.OnScriptPass = [&](QObject*, int ch) {
            ++passes[ch];
            if (const QString wrong = boardWrong(ch); !wrong.isEmpty())
                wrongBoards << QStringLiteral("channel %1: %2").arg(ch).arg(wrong);
            if (ch == 0 && atPass)
                std::exchange(atPass, nullptr)();
        };
        ASSERT_TRUE(zorq().OpenComPort());
        zorq().PollingEnabled = true;
        zorq().timerMainTimer();
        zorq().sbtnStartClick(&application);
        zorq().timerMain->stop();

        // A clean cycle first; the first case of a kind of cycle measures a
        // second one: its frames and time are a cycle's.
        RC_ASSERT(passUntil([&] { return passes[0] >= 1 && passes[1] >= 1; }, 60000));
        CleanCycle& clean = cleanCycles_[cycle];
        if (clean.frames.empty()) {
            const size_t framesBefore = bank.frames().size();
            const int ch1Before = passes[1];
            size_t passedAt = 0;
            atPass = [&] { passedAt = bank.frames().size(); };
            QElapsedTimer cycleTime;
            cycleTime.start();
            RC_ASSERT(passUntil([&] { return passes[0] >= 2; }, 60000));
            clean.ms = cycleTime.elapsed();
            for (const sim::Frame& frame : bank.frames(framesBefore)) {
                if (frame.address == '0' && ++clean.frames[frame.command] == 1)
                    clean.commands.push_back(frame.command);
            }
            clean.otherMs = clean.ms / std::max(1, passes[1] - ch1Before);
            // After the pass: the status polls until the next cycle begins.
            const auto nextCycle = [&] {
                for (const sim::Frame& frame : bank.frames(passedAt)) {
                    if (frame.address == '0' && frame.command == cmd::RESET_QVR)
                        return true;
                }
                return false;
            };
            RC_ASSERT(passUntil(nextCycle, 60000));
            for (const sim::Frame& frame : bank.frames(passedAt)) {
                if (frame.address == '0' && frame.command == cmd::RESET_QVR)
                    break;
                if (frame.address == '0' && frame.command == cmd::SYSTEM_STATUS)
                    ++clean.removalPolls;
            }
        }
        const qint64 cycleMs = clean.ms;
        const qint64 otherCycleMs = clean.otherMs;

        std::vector<sim::FaultSpec> steps;
        // Refused on each of the link's tries, so that the recovery runs.
        if (c.recovery == Recovery::PowerOnRefused)
            steps.push_back({sim::Fault::Refused, 3, 0, 0, cmd::TARGET_ON});
        else if (c.recovery == Recovery::ModeEntryRefused)
            steps.push_back({sim::Fault::Refused, 1, 0, 0, cmd::KISP_ISP_INIT});
        const std::vector<uint8_t>& commands = c.recovery == Recovery::None ? clean.commands : RecoveryCommands;
        sim::FaultSpec unplug{sim::Fault::Unplugged};
        unplug.ms = c.silenceMs;
        if (c.afterPass) {
            // From the next pass on: the end-of-cycle command, or a poll of
            // the wait for the board's removal.
            const int pick = c.afterPassPick * (clean.removalPolls + 1) / 1000;
            unplug.command = pick == 0 ? cmd::GO_WAIT_DISCONNECT : cmd::SYSTEM_STATUS;
            unplug.after = std::max(0, pick - 1);
            steps.push_back(unplug);
            atPass = [&bank = bank, steps] { bank.scriptFaults('0', steps); };
        } else {
            unplug.command = commands[size_t(c.commandPick) * commands.size() / 1000];
            const int frames = c.recovery == Recovery::None ? clean.frames[uint8_t(unplug.command)] : 2;
            unplug.after = c.framePick * frames / 1000;
            steps.push_back(unplug);
            bank.scriptFaults('0', steps);
        }
        RC_LOG() << "silent at frame " << unplug.after << " of command " << unplug.command << (c.afterPass ? " after a pass" : "")
                 << "\n";

        // The silence comes, and the operator acts in it.
        const auto unplugged = [&]() -> std::optional<std::chrono::steady_clock::time_point> {
            for (const sim::InjectedFault& fault : bank.injectedFaults()) {
                if (fault.kind == sim::Fault::Unplugged)
                    return fault.at;
            }
            return std::nullopt;
        };
        RC_ASSERT(passUntil([&] { return unplugged().has_value(); }, 3 * cycleMs + 10000));
        const auto since = *unplugged();
        struct {
            std::chrono::steady_clock::time_point since;
            qint64 elapsed() const
            {
                return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
            }
        } silent{since};
        const int ch1AtSilence = passes[1];
        bool stopped = false;
        if (action != Operator::Nothing) {
            // The program may end after the silence; the operator's other
            // actions come in it.
            RC_ASSERT(passUntil([&] { return silent.elapsed() >= c.actAfterMs || (action != Operator::Exit && !bank.silent('0')); },
                                c.actAfterMs + 10000));
            if (action == Operator::Abort) {
                zorq().tbAbortClick();
                stopped = true;
            } else if (action == Operator::Shutdown) {
                zorq().sbtnShutdownClick(zorq().tbShutdown);
                // Refused while the other channel programs a board.
                stopped = !engine.AutoProgram();
            } else {
                // Silent past the bound, the programmer ended the cycle;
                // otherwise the program's end did, over the silence or not.
                // (The engine counts the silence from its first unanswered
                // receive, a moment from when the test does.)
                constexpr qint64 ClockMarginMs = 300;
                const bool pastLimit = c.longerThanLimit && silent.elapsed() >= qint64(StateWaitLimitMs) - ClockMarginMs;
                zorq().CloseApp();
                RC_LOG() << "ended " << silent.elapsed() << " ms after the silence began\n";
                expectRows(action, c, pastLimit);
                RC_ASSERT(wrongBoards.isEmpty());
                return;
            }
            zorq().timerMain->stop();
        }
        RC_ASSERT(passUntil([&] { return !bank.silent('0'); }, c.silenceMs + 30000));
        const qint64 silenceMs = silent.elapsed();
        const int ch1InSilence = passes[1] - ch1AtSilence;
        if (stopped) {
            zorq().sbtnStartClick(&application);
            zorq().timerMain->stop();
        }
        // The next board, within a few cycles' time.
        const int passesBack = passes[0];
        QElapsedTimer back;
        back.start();
        const bool nextBoard = passUntil([&] { return passes[0] > passesBack; }, 4 * cycleMs + 5000);
        RC_ASSERT(nextBoard);
        RC_LOG() << "cycle " << cycleMs << " ms; next board " << back.elapsed() << " ms\n";
        RC_ASSERT(wrongBoards.isEmpty());
        expectRows(action, c);
        // The other channel went on while the programmer was silent, but
        // for the pass in which a line met the silence (its tries, then
        // the asks that find the programmer does not answer).
        if (action == Operator::Nothing && silenceMs > MeetingSilenceMs + 3 * otherCycleMs)
            RC_ASSERT(ch1InSilence >= 1);
    }

    // Every row ends with the text of what ended it, and its final status
    // was written once; after the program's end, a row says the programmer
    // was lost only when `lostAtExit`.
    void expectRows(Operator action, const Case& c, bool lostAtExit = true)
    {
        platform::AdoQuery changes(forms.dm->ado);
        changes.SetSQL(QStringLiteral("SELECT COUNT(*) FROM StatusChanges WHERE UPPER(Before) IN "
                                      "('PASS', 'FAIL', 'LINE_LOST', 'AUTO_ABORTED', 'ABORT')"));
        changes.Open();
        RC_ASSERT(changes.Fields(0).AsInteger() == 0);
        const QString lost = zorq().QVRScript->ProgrammerLostMessage(0);
        // The last row of a channel may be its cycle under way, unless the
        // program ended.
        const auto underWay = [&](const QStringList& rows, qsizetype i) {
            return action != Operator::Exit && i == rows.size() - 1 && rows[i] == QLatin1String("WAITING|");
        };
        int lostRows = 0;
        const QStringList rows = rowsOf(QStringLiteral("QVR1"));
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const QString& row = rows[i];
            RC_LOG() << "QVR1 " << row.toStdString() << "\n";
            if (row == QLatin1String("PASS|") || underWay(rows, i))
                continue;
            if (row == "LINE_LOST|" + lost) {
                ++lostRows;
                continue;
            }
            const bool cut = (row == "AUTO_ABORTED|" + Aborted && (action == Operator::Abort || action == Operator::Shutdown))
                || (row == "AUTO_ABORTED|" + ProgramEnded && action == Operator::Exit);
            RC_ASSERT(cut);
        }
        // A silence the state wait allows loses no board by itself, nor
        // does one after the board passed, and the program's end before the
        // bound ends the cycle as its own.
        if ((action == Operator::Nothing && !c.longerThanLimit) || c.afterPass || (action == Operator::Exit && !lostAtExit))
            RC_ASSERT(lostRows == 0);
        RC_ASSERT(lostRows <= 1);
        const QStringList others = rowsOf(QStringLiteral("QVR2"));
        for (qsizetype i = 0; i < others.size(); ++i) {
            const QString& row = others[i];
            const bool fine = row == QLatin1String("PASS|") || underWay(others, i)
                || (action == Operator::Exit && row == "AUTO_ABORTED|" + ProgramEnded)
                || ((action == Operator::Abort || action == Operator::Shutdown) && row == "AUTO_ABORTED|" + Aborted);
            RC_LOG() << "QVR2 " << row.toStdString() << "\n";
            RC_ASSERT(fine);
        }
    }

    void prepare(Cycle cycle)
    {
        closeForms();
        useHome(QStringLiteral("case%1").arg(++cases_));
        for (char address : Addresses) {
            bank.setSilent(address, false);
            bank.clearFaults(address);
            bank.setTiming(address, sim::Timing::Real);
            bank.setStatus(address, {0, 0, 1, 0});
            bank.setProjectNeeded(address, true);
            newBoard(address, false);
        }
        bank.clearFrames();
        QByteArray script;
        QString message;
        RC_ASSERT(ScrambleScript(cycle == Cycle::HostDriven ? HostDrivenCycle : ProgrammerDrivenCycle, script, message));
        writeFile(QStringLiteral("Scripts/CH0.QSF"), script);
        RC_ASSERT(ScrambleScript(ProgrammerDrivenCycle, script, message));
        writeFile(QStringLiteral("Scripts/CH1.QSF"), script);
        sim::Project project{"BLINKY", {}};
        project.config.assign(138, 0);
        project.config[52] = 5;
        project.config[84] = 128;
        project.config[85] = 32;
        sim::writeFile(inHome(QStringLiteral("Scripts/PRODUCTS.QVC")).toStdString(), sim::collectionFile({project}));
        RC_ASSERT(SaveHexFile(inHome(QStringLiteral("Scripts/APP.HEX")), imageBytes(), 0));
        writeFile(QStringLiteral("DEFAULT.ZQC"), "[General]\r\nNo of Zorq=2\r\nCOM Port=%PORT%\r\nTimeout=100\r\nRetry=3\r\n"
                                                 "[Zorq Module 0]\r\nScript File=CH0.QSF\r\n"
                                                 "[Zorq Module 1]\r\nAddress=1\r\nScript File=CH1.QSF\r\n");
        platform::SetDialogHandler([this](platform::DialogRequest& request) {
            messages << request.text;
            return request.buttons == platform::mbOK ? int(platform::mbOK) : int(platform::mbYes);
        });
        load();
        // Every change of a row's status, as the database makes it.
        for (const char* statement :
             {"CREATE TABLE StatusChanges (Id INTEGER, Before TEXT, After TEXT)",
              "CREATE TRIGGER StatusChanged AFTER UPDATE OF Status ON ProgStatus WHEN OLD.Status IS NOT NEW.Status "
              "BEGIN INSERT INTO StatusChanges VALUES (OLD.Id, OLD.Status, NEW.Status); END"}) {
            platform::AdoQuery query(forms.dm->ado);
            query.SetSQL(QString::fromLatin1(statement));
            query.ExecSQL();
        }
        cycle_ = cycle;
        runsAtBoard_.clear();
    }

    // A fresh board on the fixture: erased, with the runs its programmer
    // had made before it.
    void newBoard(char address, bool connected)
    {
        sim::TargetSpec spec;
        spec.flashPage = 256;
        spec.eepromPage = 32;
        bank.setTarget(address, spec);
        runsAtBoard_[address] = bank.completedRuns(address);
        bank.connectTarget(address, connected);
    }

    // What is wrong with the board of a cycle that passes.
    QString boardWrong(int ch)
    {
        const char address = Addresses[ch];
        if (ch == 1 || cycle_ == Cycle::ProgrammerDriven)
            return bank.completedRuns(address) > runsAtBoard_[address] ? QString() : QStringLiteral("never programmed");
        const std::vector<uint8_t> image = imageBytes();
        const std::vector<uint8_t> flash = bank.targetFlash(address);
        const std::vector<uint8_t> eeprom = bank.targetEeprom(address);
        if (flash.size() < image.size() || !std::equal(image.begin(), image.end(), flash.begin()))
            return QStringLiteral("flash differs");
        const std::vector<uint8_t> value{0x12, 0x34, 0x56, 0x78};
        if (eeprom.size() < 0x14 || !std::equal(value.begin(), value.end(), eeprom.begin() + 0x10))
            return QStringLiteral("EEPROM differs");
        return QString();
    }

    QByteArray line(int ch)
    {
        const TQVRScript& engine = *zorq().QVRScript;
        const QList<QByteArray>& lines = engine.ScriptLines[ch];
        const int index = engine.LineIndex[ch];
        return index >= 0 && index < lines.size() ? lines[index].toUpper() : QByteArray();
    }

    // Passes, with the operator bringing each channel a board when it
    // waits for one and taking it away once it is done, until `done`;
    // false after `limitMs`.
    bool passUntil(const std::function<bool()>& done, qint64 limitMs)
    {
        QElapsedTimer waited;
        waited.start();
        while (!done()) {
            if (waited.elapsed() > limitMs)
                return false;
            zorq().timerMainTimer();
            zorq().timerMain->stop();
            for (int ch = 0; ch < 2; ++ch) {
                const char address = Addresses[ch];
                if (line(ch) == "WAIT STATE=CONNECTED" && !bank.targetConnected(address))
                    newBoard(address, true);
                else if (line(ch) == "WAIT STATE=WAITDISCONNECTION" && bank.targetConnected(address))
                    bank.connectTarget(address, false);
            }
        }
        return true;
    }

    void check(Cycle cycle, Operator action, Silence silence, int cases)
    {
        corvane::test::CheckProperty(
            [&] {
                Case c;
                if (cycle == Cycle::HostDriven)
                    c.recovery = *rc::gen::element(Recovery::None, Recovery::None, Recovery::PowerOnRefused,
                                                   Recovery::ModeEntryRefused);
                c.afterPass = c.recovery == Recovery::None && *rc::gen::weightedElement<bool>({{1, true}, {2, false}});
                c.afterPassPick = *rc::gen::inRange(0, 1000);
                c.commandPick = *rc::gen::inRange(0, 1000);
                c.framePick = *rc::gen::inRange(0, 1000);
                const int limit = int(StateWaitLimitMs);
                c.longerThanLimit = silence == Silence::Either ? *rc::gen::arbitrary<bool>() : silence != Silence::Brief;
                if (silence == Silence::JustPastLimit)
                    c.silenceMs = *rc::gen::inRange(limit + 20, limit + 400);
                else
                    c.silenceMs = c.longerThanLimit ? *rc::gen::inRange(limit * 3 / 2, limit * 2) : *rc::gen::inRange(100, limit / 2);
                c.actAfterMs = *rc::gen::inRange(0, c.silenceMs + (action == Operator::Exit ? ExitAfterSilenceMs : 0));
                RC_LOG() << "recovery " << int(c.recovery) << ", silent " << c.silenceMs << " ms, acting after "
                         << c.actAfterMs << " ms\n";
                runCase(cycle, action, c);
            },
            {.cases = cases, .maxSize = 100});
    }

    struct CleanCycle {
        qint64 ms = 0;
        std::vector<uint8_t> commands;
        std::map<uint8_t, int> frames;
        qint64 otherMs = 0;
        // Channel 0's status polls from its pass to its next cycle.
        int removalPolls = 0;
    };
    static inline std::map<Cycle, CleanCycle> cleanCycles_;
    Cycle cycle_ = Cycle::HostDriven;
    std::map<char, int> runsAtBoard_;
    int cases_ = 0;
};

// A cycle kind, what the operator does while its programmer is silent,
// how long the silence lasts, and how many cases are drawn.
struct Situation {
    const char* name;
    Cycle cycle;
    Operator action;
    Silence silence;
    int cases;
};

class SilentPhases : public SilentPhaseTest, public testing::WithParamInterface<Situation> {};

TEST_P(SilentPhases, NoWrongBoardPassesEveryRowEndsWithWhatEndedItAndTheChannelsGoOn)
{
    const Situation& situation = GetParam();
    check(situation.cycle, situation.action, situation.silence, situation.cases);
}

// Each host-driven situation beside its programmer-driven twin: CTest cuts
// the suite into an even number of parts, taking every so many in turn, so
// each part runs one kind of cycle and measures its clean cycle once.
INSTANTIATE_TEST_SUITE_P(
    Situations, SilentPhases,
    testing::Values(Situation{"HostDrivenSilentBriefly", Cycle::HostDriven, Operator::Nothing, Silence::Brief, 6},
                    Situation{"ProgrammerDrivenSilentBriefly", Cycle::ProgrammerDriven, Operator::Nothing, Silence::Brief, 6},
                    Situation{"HostDrivenSilentTooLong", Cycle::HostDriven, Operator::Nothing, Silence::TooLong, 2},
                    Situation{"ProgrammerDrivenSilentTooLong", Cycle::ProgrammerDriven, Operator::Nothing, Silence::TooLong, 2},
                    Situation{"HostDrivenAborted", Cycle::HostDriven, Operator::Abort, Silence::Either, 2},
                    Situation{"ProgrammerDrivenAborted", Cycle::ProgrammerDriven, Operator::Abort, Silence::Either, 2},
                    Situation{"HostDrivenStopped", Cycle::HostDriven, Operator::Shutdown, Silence::Either, 2},
                    Situation{"ProgrammerDrivenStopped", Cycle::ProgrammerDriven, Operator::Shutdown, Silence::Either, 2},
                    Situation{"HostDrivenEnded", Cycle::HostDriven, Operator::Exit, Silence::Either, 2},
                    Situation{"ProgrammerDrivenEnded", Cycle::ProgrammerDriven, Operator::Exit, Silence::Either, 2},
                    Situation{"HostDrivenSilentJustPastTheLimit", Cycle::HostDriven, Operator::Nothing, Silence::JustPastLimit, 3},
                    Situation{"ProgrammerDrivenSilentJustPastTheLimit", Cycle::ProgrammerDriven, Operator::Nothing,
                              Silence::JustPastLimit, 3},
                    Situation{"HostDrivenEndedAfterABriefSilence", Cycle::HostDriven, Operator::Exit, Silence::Brief, 2},
                    Situation{"ProgrammerDrivenEndedAfterABriefSilence", Cycle::ProgrammerDriven, Operator::Exit, Silence::Brief, 2}),
    [](const testing::TestParamInfo<Situation>& info) { return std::string(info.param.name); });

}  // namespace
