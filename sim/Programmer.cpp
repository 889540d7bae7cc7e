#include "Programmer.h"

namespace sim {

namespace {

enum Command : uint8_t {
    ResetQvr = 0,
    SystemStatus = 1,
    ClearCommsErrors = 2,
    ResetErrors = 3,
    FlashTest = 9,
    TargetIoRead = 10,
    TargetSense = 13,
    PreTargetErase = 15,
    TargetErase = 16,
    TargetBlankCheck = 17,
    TargetProg = 18,
    TargetFuse = 19,
    TargetLock = 20,
    GoWaitDisconnect = 51,
    ReadA2dValue = 52,
    ForceGoWaitDisconnect = 56,
};

// System states of the programmer's state machine.
enum State : uint8_t {
    Waiting = 1,
    SensingTarget = 4,
    PreEraseFuse = 8,
    Erasing = 13,
    FlashBlankCheck = 21,
    ProgrammingFlash = 23,
    WritingFuse = 26,
    WritingLock = 29,
    VerifyingCrc = 41,
    WaitingForDisconnection = 37,
};

constexpr uint8_t TargetConnected = 0x40;
constexpr uint8_t Ack = 0x06;
constexpr uint8_t Nak = 0x15;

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
        return std::nullopt;
    }
}

}  // namespace

void Programmer::setStatus(Status status)
{
    status_ = status;
    phase_ = Phase::Idle;
}

Programmer::Status Programmer::poll()
{
    const Status reply = status_;
    if (phase_ == Phase::Busy && --busyLeft_ <= 0)
        endBusy();
    return reply;
}

void Programmer::connectTarget(bool connected)
{
    status_[Flags] = static_cast<uint8_t>((status_[Flags] & ~TargetConnected) | (connected ? TargetConnected : 0));
    const bool waitOver = connected ? phase_ == Phase::Sensing : phase_ == Phase::AwaitingRemoval;
    if (waitOver) {
        phase_ = Phase::Idle;
        status_[State] = Waiting;
    }
}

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

void Programmer::startBusy(uint8_t command, uint8_t busyState)
{
    phase_ = Phase::Busy;
    busyCommand_ = command;
    busyLeft_ = busyPolls_;
    status_[State] = busyState;
    if (busyPolls_ <= 0)
        endBusy();
}

void Programmer::endBusy()
{
    phase_ = Phase::Idle;
    status_[State] = Waiting;
    reportError(busyCommand_);
}

void Programmer::reportError(uint8_t command)
{
    if (const auto error = commandErrors_.find(command); error != commandErrors_.end())
        status_[SystemError] = error->second;
}

std::optional<std::vector<uint8_t>> Programmer::carryOut(uint8_t command, const std::vector<uint8_t>& data)
{
    if (const std::optional<uint8_t> busyState = busyStateOf(command)) {
        startBusy(command, *busyState);
        return std::vector<uint8_t>{Ack};
    }
    switch (command) {
    case SystemStatus: {
        const Status reply = poll();
        return std::vector<uint8_t>(reply.begin(), reply.end());
    }
    case ResetQvr:
        status_ = {0, 0, Waiting, targetFlag()};
        phase_ = Phase::Idle;
        break;
    case ClearCommsErrors:
        status_[CommsError] = 0;
        break;
    case ResetErrors:
        status_[SystemError] = 0;
        break;
    case TargetIoRead:
        return std::vector<uint8_t>(targetIo_.begin(), targetIo_.end());
    case TargetSense:
        // A target already on the fixture is seen at once.
        phase_ = targetFlag() ? Phase::Idle : Phase::Sensing;
        status_[State] = targetFlag() ? Waiting : SensingTarget;
        break;
    case GoWaitDisconnect:
    case ForceGoWaitDisconnect:
        phase_ = targetFlag() ? Phase::AwaitingRemoval : Phase::Idle;
        status_[State] = targetFlag() ? WaitingForDisconnection : Waiting;
        break;
    case ReadA2dValue: {
        if (data.size() != 1)
            return std::vector<uint8_t>{Nak};
        const uint16_t raw = analogue_[data[0]];
        return std::vector<uint8_t>{static_cast<uint8_t>(raw >> 8), static_cast<uint8_t>(raw & 0xFF)};
    }
    default:
        reportError(command);
        return std::nullopt;
    }
    reportError(command);
    return std::vector<uint8_t>{Ack};
}

}  // namespace sim
