#pragma once
// What a simulated programmer offers besides its state machine: the serial
// pass-through to the target's own serial port, the run-time counters, the
// supply current reading, its own EEPROM (where the keypad lock lives), the
// identifier character and the line rate it listens at.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// The programmer's run-time counters, as TIME_ELAPSED reports them.
struct RunTimes {
    uint32_t totalMs = 0;
    uint32_t flashMs = 0;
    uint8_t worstPageMs = 0;
    uint32_t eepromMs = 0;
    uint8_t worstByteMs = 0;
};

class ProgrammerServices {
public:
    static constexpr int DefaultBaud = 38400;

    // The reply data of a command of these services; nothing for the others.
    std::optional<std::vector<uint8_t>> carryOut(uint8_t command, const std::vector<uint8_t>& data);

    // The target on the pass-through: by default it echoes each text it
    // receives; queued text is what it sends on its own.
    void setTargetEcho(bool echo) { targetEcho_ = echo; }
    void queueTargetText(const std::string& text);
    // Every byte the target received through the pass-through.
    const std::vector<uint8_t>& targetReceived() const { return targetReceived_; }
    // The data word format and rate of the last COMMS_PASSTHROUGH_INIT.
    std::optional<uint16_t> passThroughFormat() const { return open_ ? std::optional(format_) : std::nullopt; }

    void setRunTimes(const RunTimes& times) { times_ = times; }
    const RunTimes& runTimes() const { return times_; }
    void setSupplyCurrent(uint16_t preMilliamps, uint16_t supplyMilliamps);
    char identifier() const { return identifier_; }
    int baud() const { return baud_; }
    // A rate change: the programmer listens at the new rate from now on.
    // False for a code without a rate.
    bool changeBaud(uint8_t code);
    // The rate a CHANGE_BAUD_RATE code names; 0 for none.
    static int baudOfCode(uint8_t code);
    // As its power came back: the pass-through closed, listening at 38400
    // baud; its EEPROM and identifier kept.
    void powerOn();
    // The programmer's own EEPROM.
    const std::vector<uint8_t>& eeprom() const { return eeprom_; }
    std::vector<uint8_t>& eeprom() { return eeprom_; }

private:
    bool open_ = false;
    uint16_t format_ = 0;
    bool targetEcho_ = true;
    std::vector<uint8_t> targetOutput_;
    std::vector<uint8_t> targetReceived_;
    RunTimes times_;
    uint16_t preCurrent_ = 0;
    uint16_t supplyCurrent_ = 0;
    std::vector<uint8_t> eeprom_ = initialEeprom();
    char identifier_ = 0;
    int baud_ = DefaultBaud;

    static std::vector<uint8_t> initialEeprom();
};

}  // namespace sim
