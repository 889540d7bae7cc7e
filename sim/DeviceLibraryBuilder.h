#pragma once
// Writes device libraries as the library-building tool does: a header and
// the device records, each with its checksum, the whole file scrambled with
// the key byte the caller gives. Tests and the demo build their libraries
// with it; faults can be put in on purpose. Bad input (a text longer than
// its field, more than 65535 devices) throws std::invalid_argument.
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct Device {
    uint16_t id = 0;
    uint16_t sortKey = 0;
    std::string manufacturer{};  // at most 50 bytes, as group and family
    std::string group{};
    std::string family{};
    std::string name{};     // at most 8684 bytes
    std::string version{};  // at most 11 bytes
    // Bit n set: programmer model n supports the device.
    uint32_t programmerTypes = 0;
};

struct DeviceLibrary {
    std::string description{};  // at most 32 bytes
    std::string version{};      // at most 6 bytes
    std::string text{};         // at most 100 bytes
    std::vector<Device> devices{};
};

// Faults a test may ask for.
struct LibraryFaults {
    bool headerChecksum = false;
    std::optional<size_t> recordChecksum{};  // the record whose checksum is wrong
    std::optional<uint16_t> claimedCount{};  // the header's count in place of the true one
};

// A text that fills its field leaves no room for a NUL, and gets none.
std::vector<uint8_t> deviceLibraryFile(const DeviceLibrary& library, uint8_t scrambleKey, const LibraryFaults& faults = {});

// A library from plain text, one line each, fields separated by "|":
//   LIBRARY|description|version|text
//   DEVICE|id|sort key|manufacturer|group|family|device|version|models
// models: the numbers of the programmer models that support the device,
// separated by blanks. Empty lines and lines starting with "#" are skipped.
// Throws std::invalid_argument naming the line that is wrong.
DeviceLibrary readDeviceLibrary(std::istream& text);

}  // namespace sim
