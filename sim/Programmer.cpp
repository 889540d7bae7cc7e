/*
 * Plays one programmer's state machine: carryOut() takes a command and its data and gives the data
 * of the reply. Work that takes time is a busy phase, a list of states that startBusy() sets up
 * and endBusy() closes. No thread drives it; settle() catches up with the clock whenever the
 * status is read or a command comes in. Commands of the host-driven mode go through hostDriven(),
 * mostly on to target_, and those not handled here go to services_. The connected flag in the
 * status is shared by them all and changes with connectTarget().
 */
#include "Programmer.h"

namespace sim {

namespace {

// Numbers without a name here are handled too: isHostDriven() goes by ranges, and the rest reach
// the default case of carryOut().
enum Command : uint8_t {
    ResetQvr = 0,
    SystemStatus = 1,
    ClearCommsErrors = 2,
    ResetErrors = 3,
    LoadConfig = 4,
    FlashTest = 9,
    TargetIoRead = 10,
    TargetOn = 12,
    TargetSense = 13,
    PreTargetErase = 15,
    TargetErase = 16,
    TargetBlankCheck = 17,
    TargetProg = 18,
    TargetFuse = 19,
    TargetLock = 20,
    TargetAutoProg = 21,
    Version = 29,
    KispFlashWrite = 30,
    KispEepromWrite = 32,
    KispFlashChecksum = 41,
    KispEepromChecksum = 42,
    KispPreProgrammingMode = 44,
    KispIspInit = 39,
    GoKeldispMode = 46,
    ReadTopFlash = 49,
    GoWaitDisconnect = 51,
    ReadA2dValue = 52,
    KispPolledEepromWrite = 53,
    KispPolledFlashWrite = 54,
    ForceGoWaitDisconnect = 56,
    GoImmediateProg = 59,
    GoAutoInit = 60,
    FastFlashWrite = 71,
    FastEepromWrite = 72,
};

// System states of the programmer's state machine.
enum State : uint8_t {
    Waiting = 1,
    SensingTarget = 4,
    ApplyingPower = 5,
    PreProgramming = 6,
    PreEraseFuse = 8,
    Erasing = 13,
    FlashBlankCheck = 21,
    ProgrammingFlash = 23,
    ProgrammingEeprom = 24,
    WritingFuse = 26,
    WritingLock = 29,
    EnablingAutoProgramming = 31,
    KeldIspMode = 33,
    ComputingFlashChecksum = 34,
    ComputingEepromChecksum = 35,
    ConfiguringPreProgramming = 36,
    WaitingForDisconnection = 37,
    VerifyingCrc = 41,
    PolledEepromWrite = 42,
    PolledFlashWrite = 43,
    QuickEntryAutoProgram = 45,
};

// The states the programmer passes through when it programs a target on its own.
const std::vector<uint8_t> AutoProgrammingStates = {ApplyingPower, Erasing, FlashBlankCheck, ProgrammingFlash,
                                                    ProgrammingEeprom, WritingFuse, WritingLock};

constexpr uint8_t TargetConnected = 0x40;
constexpr uint8_t Ack = 0x06;
constexpr uint8_t Nak = 0x15;
constexpr size_t ConfigBlockSize = 106;
constexpr size_t TopFlashSize = 32;
constexpr size_t SerialNumberAt = 4;
constexpr uint8_t ErasedFlash = 0xFF;

// A project as the host names it: a configuration page number (not 0), or a
// whole configuration data block whose bytes sum to 0.
bool isProjectChoice(const std::vector<uint8_t>& data)
{
    // A page number with either byte set will do: 00 05 is taken, 00 00 is not.
    if (data.size() == 2)
        return data[0] != 0 || data[1] != 0;
    if (data.size() != ConfigBlockSize)
        return false;
    uint8_t sum = 0;
    for (uint8_t byte : data)
        sum = static_cast<uint8_t>(sum + byte);
    return sum == 0;
}

// The commands of the host-driven programming mode (KISP_FLASH_WRITE to
// GO_KELDISP_MODE, the polled writes, the test-mode write, the direct SPI
// transfer, the fast writes and the page lock bits).
bool isHostDriven(uint8_t command)
{
    // The ranges take in numbers that the Command list does not name, so these too are answered by
    // hostDriven() and refused outside the mode.
    return (command >= 30 && command <= 46) || command == 53 || command == 54 || command == 55 || command == 57
        || (command >= 71 && command <= 73);
}

// The state the host-driven mode shows while the programmer finishes a
// command on its own.
std::optional<uint8_t> hostBusyStateOf(uint8_t command)
{
    switch (command) {
    case KispFlashChecksum:
        return ComputingFlashChecksum;
    case KispEepromChecksum:
        return ComputingEepromChecksum;
    case KispPolledEepromWrite:
        return PolledEepromWrite;
    case KispPolledFlashWrite:
        return PolledFlashWrite;
    default:
        // No state to show: the command is over when its reply is made.
        return std::nullopt;
    }
}

// A page write of the host-driven mode that the programmer answers only
// once the page is written.
bool isAnsweredPageWrite(uint8_t command)
{
    return command == KispFlashWrite || command == KispEepromWrite || command == FastFlashWrite
        || command == FastEepromWrite;
}

// The state a target operation shows while the programmer works on it.
std::optional<uint8_t> busyStateOf(uint8_t command)
{
    switch (command) {
    case FlashTest:
        return VerifyingCrc;
    case PreTargetErase:
        return PreEraseFuse;
    case TargetErase:
        return Erasing;
    case TargetBlankCheck:
        return FlashBlankCheck;
    case TargetProg:
        return ProgrammingFlash;
    case TargetFuse:
        return WritingFuse;
    case TargetLock:
        return WritingLock;
    default:
        // No target operation: carryOut() goes on to its own switch.
        return std::nullopt;
    }
}

}  // namespace

// With real timing a state lasts for its time and polls do not matter; otherwise it takes no time
// of its own but lasts for two polls. Times set by setBusyTime() are cleared here, so they have to
// be set afterwards. The entry under -1 serves commands that have none of their own.
void Programmer::setTiming(Timing timing)
{
    const bool real = timing == Timing::Real;
    busyPolls_ = real ? 0 : 2;
    modeChangeMs_ = real ? ModeChangeMs : 0;
    busyMs_.clear();
    if (real)
        busyMs_ = {{TargetErase, EraseMs}, {KispPreProgrammingMode, PreProgrammingMs}, {-1, WorkMs}};
}

// Unlike poll(), reading the status here uses up none of the polls a busy state lasts for.
Programmer::Status Programmer::status()
{
    settle();
    return status_;
}

// Drops a busy phase under way with the states it had left: no run is counted and no error
// reported for it.
void Programmer::setStatus(Status status)
{
    status_ = status;
    phase_ = Phase::Idle;
}

// The reply is copied before the poll is counted, so the poll that uses up the last one still
// shows the busy state. With two polls to a state, the first and second show it and the third
// shows the next.
Programmer::Status Programmer::poll()
{
    settle();
    const Status reply = status_;
    if (phase_ == Phase::Busy && busyLeft_ > 0 && --busyLeft_ == 0)
        pollsUsedAt_ = std::chrono::steady_clock::now();
    return reply;
}

void Programmer::settle()
{
    const auto now = std::chrono::steady_clock::now();
    // A loop, as several steps may have passed since the last look. With steps of 100 ms and no
    // polls to wait for, a look after 250 ms ends two steps and finds the third 50 ms old.
    while (phase_ == Phase::Busy && busyLeft_ <= 0 && now - busyStepSince_ >= busyStepTime_) {
        // The step ended when its time was up, or at the poll that used up
        // its polls if that came later; the next one begins there.
        const auto ended = std::max(busyStepSince_ + busyStepTime_, pollsUsedAt_);
        if (++busyStep_ < busyStates_.size()) {
            status_[State] = busyStates_[busyStep_];
            busyLeft_ = busyStepPolls_;
            busyStepSince_ = ended;
            // Moved along with the step, so that the polls of the step before cannot delay this
            // one's end.
            pollsUsedAt_ = ended;
        } else {
            // Sets the phase to Idle, which also ends the loop.
            endBusy();
        }
    }
}

// Command -1 sets the time for commands without one of their own. A busy phase already running
// keeps its time, since startBusy() copied it.
void Programmer::setBusyTime(int ms, int command)
{
    busyMs_[command] = ms;
}

// The command's own time comes first, then the one under -1, then 0.
std::chrono::milliseconds Programmer::busyTime(uint8_t command) const
{
    auto found = busyMs_.find(command);
    if (found == busyMs_.end())
        found = busyMs_.find(-1);
    return std::chrono::milliseconds(found == busyMs_.end() ? 0 : found->second);
}

void Programmer::connectTarget(bool connected)
{
    status_[Flags] = static_cast<uint8_t>((status_[Flags] & ~TargetConnected) | (connected ? TargetConnected : 0));
    // Putting a board on ends the sensing, and taking it off ends the wait for its removal. In the
    // other phases just the flag changes, and a busy phase runs on.
    const bool waitOver = connected ? phase_ == Phase::Sensing : phase_ == Phase::AwaitingRemoval;
    if (waitOver) {
        phase_ = Phase::Idle;
        status_[State] = Waiting;
    }
}

// The error shows in the status when the command is done, not when it is set here; 0 takes it away
// again.
void Programmer::setCommandError(uint8_t command, uint8_t systemError)
{
    if (systemError == 0)
        commandErrors_.erase(command);
    else
        commandErrors_[command] = systemError;
}

uint8_t Programmer::targetFlag() const
{
    return status_[Flags] & TargetConnected;
}

// The time and the polls hold for each state in the list, not for the list as a whole. The list
// must not be empty, as its first state is shown at once; restState is shown after the last.
void Programmer::startBusy(uint8_t command, std::vector<uint8_t> states, uint8_t restState)
{
    phase_ = Phase::Busy;
    restState_ = restState;
    busyCommand_ = command;
    busyStates_ = std::move(states);
    busyStep_ = 0;
    busyStepPolls_ = busyPolls_;
    busyStepTime_ = busyTime(command);
    busyLeft_ = busyStepPolls_;
    busyStepSince_ = std::chrono::steady_clock::now();
    pollsUsedAt_ = busyStepSince_;
    status_[State] = busyStates_.front();
    // With no time and no polls to wait for, the whole phase is over before the caller goes on.
    settle();
}

void Programmer::changeIntoHostDrivenMode(uint8_t command)
{
    startBusy(command, {ConfiguringPreProgramming}, KeldIspMode);
    // A mode change goes by its time alone, so the polls and the time startBusy() chose are
    // replaced. With a time of 0 the settle() below ends it at once.
    busyLeft_ = busyStepPolls_ = 0;
    busyStepTime_ = std::chrono::milliseconds(modeChangeMs_);
    settle();
}

// The state tells a mode change from other busy phases, such as an erase on its way back to the
// same mode.
bool Programmer::changingMode() const
{
    return phase_ == Phase::Busy && status_[State] == ConfiguringPreProgramming;
}

std::vector<uint8_t> Programmer::startAutoProgramming(uint8_t command, const std::vector<uint8_t>& project)
{
    if (!isProjectChoice(project))
        return {Nak};
    // The first state depends on the command, and seven more follow. At two polls a state, sixteen
    // polls show the run and the next shows the rest state.
    std::vector<uint8_t> states{command == GoImmediateProg ? QuickEntryAutoProgram : EnablingAutoProgramming};
    states.insert(states.end(), AutoProgrammingStates.begin(), AutoProgrammingStates.end());
    startBusy(command, std::move(states));
    return {Ack};
}

bool Programmer::targetConnected() const
{
    return (status_[Flags] & TargetConnected) != 0;
}

void Programmer::endBusy()
{
    // Counted at the end of the run, so a run cut short by a reset does not count.
    if (busyCommand_ == TargetAutoProg || busyCommand_ == GoImmediateProg)
        ++completedRuns_;
    phase_ = Phase::Idle;
    status_[State] = restState_;
    // The command was acknowledged when the work began, so its error can show only now.
    reportError(busyCommand_);
}

void Programmer::reportError(uint8_t command)
{
    // Without an entry the system error stays as it was: a later success does not clear an earlier
    // error.
    if (const auto error = commandErrors_.find(command); error != commandErrors_.end())
        status_[SystemError] = error->second;
}

// A reply left empty means the command is refused: it is noted in refused_ and answered with NAK.
// Apart from the command that enters the mode, all need the mode to be reached and no busy phase
// under way.
std::optional<std::vector<uint8_t>> Programmer::hostDriven(uint8_t command, const std::vector<uint8_t>& data)
{
    const bool idle = phase_ == Phase::Idle;
    std::optional<std::vector<uint8_t>> reply;
    if (command == GoKeldispMode) {
        // Asked again on its way into the mode, it starts the change again.
        if ((idle && (status_[State] == Waiting || status_[State] == KeldIspMode)) || changingMode()) {
            target_.leaveProgrammingMode();
            changeIntoHostDrivenMode(command);
            reply = std::vector<uint8_t>{Ack};
        }
    } else if (idle && status_[State] == KeldIspMode) {
        switch (command) {
        case KispPreProgrammingMode:
            reply = std::vector<uint8_t>{Ack};
            startBusy(command, {PreProgramming}, KeldIspMode);
            break;
        case KispIspInit:
            // A project must have been loaded first, unless projectNeeded_ is off. The target's
            // own answer then decides, given whether a board is connected.
            if (projectLoaded_ || !projectNeeded_)
                reply = target_.enterProgrammingMode(targetConnected());
            break;
        case TargetErase:
            if (target_.inProgrammingMode()) {
                // The erase takes effect at once; the busy phase after it just shows the state for
                // as long as the work would take.
                target_.erase();
                reply = std::vector<uint8_t>{Ack};
                startBusy(command, {Erasing}, KeldIspMode);
            }
            break;
        default:
            // An empty result from the target becomes a refusal below.
            reply = target_.carryOut(command, data);
            if (reply) {
                if (const std::optional<uint8_t> busy = hostBusyStateOf(command))
                    startBusy(command, {*busy}, KeldIspMode);
                // A page written while the host waits is answered once it is written.
                if (isAnsweredPageWrite(command))
                    answerDelayMs_ = static_cast<int>(busyTime(command).count());
            }
        }
    }
    if (!reply) {
        refused_.push_back(command);
        return std::vector<uint8_t>{Nak};
    }
    // While a busy phase runs, the error is left to endBusy().
    if (phase_ == Phase::Idle)
        reportError(command);
    return reply;
}

void Programmer::powerOn()
{
    // A board stays on the fixture through a loss of power, so its flag is carried over. The
    // errors set for commands, the timing and the count of runs are kept as well.
    status_ = {0, 0, Waiting, targetFlag()};
    phase_ = Phase::Idle;
    projectLoaded_ = false;
    target_.leaveProgrammingMode();
    services_.powerOn();
}

std::optional<std::vector<uint8_t>> Programmer::carryOut(uint8_t command, const std::vector<uint8_t>& data)
{
    // First of all, so that the command meets the state of this moment and not that of the last
    // look.
    settle();
    // A delay belongs to one command; without this the next reply would inherit it.
    answerDelayMs_ = 0;
    // In the host-driven mode an erase is the host's, on the device it
    // drives, and refused like the mode's other commands while the
    // programmer is still busy there.
    const bool inHostDrivenMode = phase_ == Phase::Idle ? status_[State] == KeldIspMode
                                                        : phase_ == Phase::Busy && restState_ == KeldIspMode;
    // Asked before busyStateOf(), which knows TargetErase too and would start the programmer's own
    // erase in place of the host's.
    if (isHostDriven(command) || (command == TargetErase && inHostDrivenMode))
        return hostDriven(command, data);
    // Taken in any phase: a new operation replaces a busy phase under way. The acknowledgement
    // goes out at the start, and an error set for the command shows at the end.
    if (const std::optional<uint8_t> busyState = busyStateOf(command)) {
        startBusy(command, {*busyState});
        return std::vector<uint8_t>{Ack};
    }
    switch (command) {
    case SystemStatus: {
        // Through poll(), since the host's status requests are what moves a busy phase on when it
        // is counted in polls.
        const Status reply = poll();
        return std::vector<uint8_t>(reply.begin(), reply.end());
    }
    case ResetQvr:
        // The same as powerOn(), except that services_ is left as it is.
        status_ = {0, 0, Waiting, targetFlag()};
        phase_ = Phase::Idle;
        projectLoaded_ = false;
        target_.leaveProgrammingMode();
        break;
    case ClearCommsErrors:
        status_[CommsError] = 0;
        break;
    case ResetErrors:
        status_[SystemError] = 0;
        break;
    case TargetIoRead:
        return std::vector<uint8_t>(targetIo_.begin(), targetIo_.end());
    case TargetOn:
        // Powering the target in the host-driven mode sets its
        // pre-programming up again; elsewhere it changes no state.
        if ((phase_ == Phase::Idle && status_[State] == KeldIspMode) || changingMode())
            changeIntoHostDrivenMode(command);
        break;
    case LoadConfig:
        // Checked before anything changes, so a refused choice leaves the project loaded before in
        // place.
        if (!isProjectChoice(data))
            return std::vector<uint8_t>{Nak};
        target_.takeProjectGeometry(data);
        projectLoaded_ = true;
        break;
    case TargetAutoProg:
    case GoImmediateProg:
        return startAutoProgramming(command, data);
    case GoAutoInit:
        if (!isProjectChoice(data))
            return std::vector<uint8_t>{Nak};
        // The old programming mode is left before the new project's geometry is taken over, and a
        // refused project has touched neither.
        target_.leaveProgrammingMode();
        changeIntoHostDrivenMode(command);
        target_.takeProjectGeometry(data);
        projectLoaded_ = true;
        break;
    case Version:
        return std::vector<uint8_t>(version_.begin(), version_.end());
    case ReadTopFlash: {
        std::vector<uint8_t> top(TopFlashSize, ErasedFlash);
        // The serial number goes in low byte first at bytes 4 to 7: 0x01020304 is read as 04 03 02
        // 01. The other bytes read as erased.
        for (size_t i = 0; i < 4; ++i)
            top[SerialNumberAt + i] = static_cast<uint8_t>(serial_ >> (8 * i));
        return top;
    }
    case TargetSense:
        // A target already on the fixture is seen at once.
        phase_ = targetFlag() ? Phase::Idle : Phase::Sensing;
        // With no board on, this state stays until connectTarget() reports one, or another command
        // changes it.
        status_[State] = targetFlag() ? Waiting : SensingTarget;
        break;
    case GoWaitDisconnect:
    case ForceGoWaitDisconnect:
        // A board the host programmed in the host-driven mode is done too.
        if (target_.inProgrammingMode())
            ++completedRuns_;
        // After the count above, which asks whether the mode was on; a second such command finds
        // it off and counts nothing.
        target_.leaveProgrammingMode();
        // With no board on there is nothing to wait for, and the programmer is ready at once.
        phase_ = targetFlag() ? Phase::AwaitingRemoval : Phase::Idle;
        status_[State] = targetFlag() ? WaitingForDisconnection : Waiting;
        break;
    case ReadA2dValue: {
        if (data.size() != 1)
            return std::vector<uint8_t>{Nak};
        const uint16_t raw = analogue_[data[0]];
        // High byte first, unlike the serial number: 0x0234 goes out as 02 34.
        return std::vector<uint8_t>{static_cast<uint8_t>(raw >> 8), static_cast<uint8_t>(raw & 0xFF)};
    }
    default:
        reportError(command);
        return services_.carryOut(command, data);
    }
    // Reached by the cases that left the switch with a break: they are done at once, so their
    // error shows now and the answer is a plain acknowledgement.
    reportError(command);
    return std::vector<uint8_t>{Ack};
}

}  // namespace sim
