#pragma once
// The target device on a programmer's fixture as the host reaches it in the
// host-driven programming mode: its flash and EEPROM behind an address
// pointer counted in pages, its signature (with the JTAG ID of the families
// that have one), calibration byte, page lock bits, fuse and lock bytes,
// and the checksums the programmer computes over its memories. The
// programmer model decides which of these commands a state allows; this
// class carries out the ones it passes on. Not thread-safe: the bank calls
// it under its lock.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

struct TargetSpec {
    size_t flashSize = 128 * 1024;
    size_t eepromSize = 4 * 1024;
    // Bytes per step of the address pointer: the page size, 1 for a memory
    // written byte by byte. A project the programmer loads sets both.
    int flashPage = 1;
    int eepromPage = 1;
    // Bytes 2 to 8 of the reply to entering programming mode: the signature
    // (three bytes for the families that read a JTAG ID in the other four).
    std::array<uint8_t, 7> signature{0x1E, 0x97, 0x02, 0x3F, 0x00, 0x00, 0x1F};
    uint8_t oscillatorCalibration = 0xA5;
    std::array<uint8_t, 4> pageLockBits{};
    std::array<uint8_t, 6> fuses{0x62, 0xDF, 0xFF, 0xFF, 0xFF, 0xFF};
    // Lock bytes read 0xFF until programmed, and again after an erase.
    std::array<uint8_t, 4> locks{0xFF, 0xFF, 0xFF, 0xFF};
};

// The fuse and lock commands carry instruction records (10 or 11 bytes)
// whose first bytes this device reads as: byte 0 the instruction (0xAC
// program, 0x58 read, 0x04 a settling pulse that changes nothing), byte 1
// the register (fuse byte 0 to 5, lock byte 0 to 3), byte 3 the value to
// program. The reply is the acknowledgement and the register's value
// after the instruction.
namespace instruction {
constexpr uint8_t Program = 0xAC;
constexpr uint8_t Read = 0x58;
constexpr uint8_t Settle = 0x04;
}  // namespace instruction

class Target {
public:
    Target() { setSpec({}); }

    // A new device: the spec's geometry, erased memories, not in programming mode.
    void setSpec(const TargetSpec& spec);
    const TargetSpec& spec() const { return spec_; }
    // The page sizes and the device family of a project's configuration
    // data block (106 bytes).
    void takeProjectGeometry(const std::vector<uint8_t>& block);

    std::vector<uint8_t>& flash() { return flash_; }
    std::vector<uint8_t>& eeprom() { return eeprom_; }
    const std::vector<uint8_t>& flash() const { return flash_; }
    const std::vector<uint8_t>& eeprom() const { return eeprom_; }
    const std::array<uint8_t, 6>& fuses() const { return fuses_; }
    const std::array<uint8_t, 4>& locks() const { return locks_; }
    // The 16-bit sums of every byte of a memory, as the checksum commands compute them.
    uint16_t flashChecksum() const;
    uint16_t eepromChecksum() const;

    bool inProgrammingMode() const { return programming_; }
    void leaveProgrammingMode() { programming_ = false; }
    // Enters programming mode when a device is there: the signature reply,
    // or the programmer's debug information when there is none.
    std::vector<uint8_t> enterProgrammingMode(bool present);
    // A chip erase: flash reads erased, the lock bytes are cleared.
    void erase();

    // Carries out a command of the programming mode; nothing when the
    // device refuses it (no programming mode, bad data, an address outside
    // the memory).
    std::optional<std::vector<uint8_t>> carryOut(uint8_t command, const std::vector<uint8_t>& data);

private:
    // Writes at the pointer and moves it on. Flash bits only go from 1 to 0,
    // as on a device: a page must be erased before it is written again.
    bool write(bool flash, const std::vector<uint8_t>& data);
    std::optional<std::vector<uint8_t>> read(bool flash, const std::vector<uint8_t>& data);
    // Where the pointer stands in a memory; nothing past its end.
    std::optional<size_t> pointerAt(bool flash, size_t count) const;
    // A fuse or lock instruction record.
    std::optional<std::vector<uint8_t>> instructionRecord(uint8_t command, const std::vector<uint8_t>& data);

    TargetSpec spec_;
    std::vector<uint8_t> flash_;
    std::vector<uint8_t> eeprom_;
    std::array<uint8_t, 6> fuses_{};
    std::array<uint8_t, 4> locks_{};
    // The families 9 and 18 answer the signature read with the first two
    // signature bytes the other way round.
    uint8_t family_ = 0;
    bool programming_ = false;
    // Page number of KISP_SET_ADDRESS, and the bytes moved since.
    uint16_t pointer_ = 0;
    size_t moved_ = 0;
    // What KISP_READ_ADDRESS answers: the pointer, or the last checksum.
    uint16_t addressRegister_ = 0;
};

}  // namespace sim
