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
//
// Its time passes as a real programmer's does unless it is told otherwise
// (Timing): a mode change shows its transitional state for as long as it
// takes, and a command it works on keeps it busy for its stated time,
// whether the host polls or not.
#include "ProgrammerServices.h"
#include "Target.h"
#include "Timing.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace sim {

class Programmer {
public:
    // A real programmer's times, in milliseconds: the mode change into the
    // host-driven mode, a chip erase, the pre-programming mode, and any
    // other work (a page write, a checksum, a step of its own programming run).
    static constexpr int ModeChangeMs = 100;
    static constexpr int EraseMs = 40;
    static constexpr int PreProgrammingMs = 20;
    static constexpr int WorkMs = 5;

    Programmer() { setTiming(Timing::Real); }
    // Sets the times and busy polls of the timing; later setters change them.
    void setTiming(Timing timing);

    // Comms error, system error, state, flags.
    using Status = std::array<uint8_t, 4>;

    // The status as the time passed has made it.
    Status status();
    void setStatus(Status status);
    // The reply to a status poll; busy work moves one poll on.
    Status poll();
    void setCommsError(uint8_t code) { status_[CommsError] = code; }
    // Starts again as after its power came back: waiting without errors, no
    // project loaded, the target out of its programming mode, the
    // pass-through closed, listening at 38400 baud.
    void powerOn();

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
    // How long state 36 shows on the way into the host-driven mode.
    void setModeChangeTime(int ms) { modeChangeMs_ = ms; }
    // Milliseconds the programmer worked on the last command before it
    // answered (a page written in the host-driven mode); asked once.
    int takeAnswerDelayMs() { return std::exchange(answerDelayMs_, 0); }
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

    // Shows each state of the sequence for the busy polls and the command's
    // time, then rests in `restState` (waiting, or the host-driven mode).
    void startBusy(uint8_t command, std::vector<uint8_t> states, uint8_t restState = WaitingState);
    // Into the host-driven mode, through its transitional state for the
    // mode change's time (polls do not shorten it).
    void changeIntoHostDrivenMode(uint8_t command);
    // Whether the programmer is on its way into the host-driven mode.
    bool changingMode() const;
    // Moves busy work on by the time passed since it started.
    void settle();
    // The commands of the host-driven mode: allowed only in its state (33)
    // and never while the programmer is busy.
    std::optional<std::vector<uint8_t>> hostDriven(uint8_t command, const std::vector<uint8_t>& data);
    // A project chosen by its configuration page or a whole data block.
    std::vector<uint8_t> startAutoProgramming(uint8_t command, const std::vector<uint8_t>& project);
    std::chrono::milliseconds busyTime(uint8_t command) const;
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
    int busyPolls_ = 0;
    // Each busy state's polls and time; when it began, and when its polls were used up.
    int busyStepPolls_ = 0;
    std::chrono::milliseconds busyStepTime_{0};
    std::chrono::steady_clock::time_point busyStepSince_;
    std::chrono::steady_clock::time_point pollsUsedAt_;
    std::map<int, int> busyMs_;
    int modeChangeMs_ = 0;
    int answerDelayMs_ = 0;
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
