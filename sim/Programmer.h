#pragma once
// One simulated programmer as the host sees it through its status reply:
// the system state machine (waiting, sensing a target, busy with a target
// operation or with its own auto-programming sequence, in the host-driven
// programming mode, waiting for the target's removal), the system error an
// operation ends with, the target on the fixture, the analogue inputs, the
// target I/O pins, the firmware version and the serial number; and the
// target device the host drives in the host-driven mode, strictly: a
// command that mode's state does not allow is answered with NAK. The bank
// holds one per programmer node and calls it under its lock.
#include "ProgrammerServices.h"
#include "Target.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace sim {

class Programmer {
public:
    // Comms error, system error, state, flags.
    using Status = std::array<uint8_t, 4>;

    Status status() const { return status_; }
    void setStatus(Status status);
    // The reply to a status poll; busy work moves one poll on.
    Status poll();
    void setCommsError(uint8_t code) { status_[CommsError] = code; }

    void connectTarget(bool connected);
    bool targetConnected() const;
    // Boards programmed so far: auto-programming sequences carried out to
    // their end, and host-driven sessions that ended in the wait for the
    // board's removal.
    int completedRuns() const { return completedRuns_; }
    void setBusyPolls(int polls) { busyPolls_ = polls; }
    // The real time each busy state of a command lasts at least, besides
    // its polls; command -1: every command without a time of its own.
    void setBusyTime(int ms, int command);
    void setCommandError(uint8_t command, uint8_t systemError);
    // Whether KISP_ISP_INIT needs a project loaded since the last reset.
    void setProjectNeeded(bool needed) { projectNeeded_ = needed; }
    void setAnalogue(uint8_t input, uint16_t raw) { analogue_[input] = raw; }
    void setTargetIo(std::array<uint8_t, 3> levels) { targetIo_ = levels; }
    // The 4 characters of the VERSION reply: major digit, two minor digits,
    // type letter.
    void setVersion(std::array<uint8_t, 4> version) { version_ = version; }
    std::array<uint8_t, 4> version() const { return version_; }
    // Kept little-endian at bytes 4-7 of the 32 top flash bytes.
    void setSerialNumber(uint32_t serial) { serial_ = serial; }

    // The pass-through, counters, own EEPROM, identifier and line rate.
    ProgrammerServices& services() { return services_; }
    const ProgrammerServices& services() const { return services_; }

    // The reply data of a command this model carries out; nothing for the
    // commands it does not know.
    std::optional<std::vector<uint8_t>> carryOut(uint8_t command, const std::vector<uint8_t>& data);

    Target& target() { return target_; }
    const Target& target() const { return target_; }
    // The host-driven commands answered with NAK because the programmer's
    // state did not allow them, in order.
    const std::vector<uint8_t>& refusedCommands() const { return refused_; }

private:
    enum Byte : size_t { CommsError = 0, SystemError = 1, State = 2, Flags = 3 };
    enum class Phase { Idle, Busy, Sensing, AwaitingRemoval };

    static constexpr uint8_t WaitingState = 1;

    // Shows each state of the sequence for the busy polls, then rests in
    // `restState` (waiting, or the host-driven mode).
    void startBusy(uint8_t command, std::vector<uint8_t> states, uint8_t restState = WaitingState);
    // The commands of the host-driven mode: allowed only in its state (33)
    // and never while the programmer is busy.
    std::optional<std::vector<uint8_t>> hostDriven(uint8_t command, const std::vector<uint8_t>& data);
    // A project chosen by its configuration page or a whole data block.
    std::vector<uint8_t> startAutoProgramming(uint8_t command, const std::vector<uint8_t>& project);
    // Whether the busy state shown has had its polls and its time.
    bool busyStepOver() const;
    std::chrono::milliseconds busyTime() const;
    // Back to the rest state, with the system error the operation ends with.
    void endBusy();
    void reportError(uint8_t command);
    uint8_t targetFlag() const;

    Status status_{0, 0, 1, 0};
    Phase phase_ = Phase::Idle;
    uint8_t busyCommand_ = 0;
    std::vector<uint8_t> busyStates_;
    size_t busyStep_ = 0;
    uint8_t restState_ = WaitingState;
    int busyLeft_ = 0;
    int busyPolls_ = 2;
    std::chrono::steady_clock::time_point busyStepSince_;
    std::map<int, int> busyMs_;
    std::map<uint8_t, uint8_t> commandErrors_;
    std::map<uint8_t, uint16_t> analogue_;
    std::array<uint8_t, 3> targetIo_{};
    std::array<uint8_t, 4> version_{'4', '1', '0', 'P'};
    uint32_t serial_ = 0;
    int completedRuns_ = 0;
    bool projectNeeded_ = false;
    bool projectLoaded_ = false;
    ProgrammerServices services_;
    Target target_;
    std::vector<uint8_t> refused_;
};

}  // namespace sim
