/*
 * Turns a device library into the bytes of its file, and reads one from plain text. The file is a
 * header and one record per device, back to back: a block starts as zeroes, has its texts and
 * words put at fixed places, and is sealed by its last byte. The key is applied last, over the
 * finished file, so the checksums hold for the plain bytes. Text lengths are checked when the file
 * is built, not when the text is read.
 */
#include "DeviceLibraryBuilder.h"

#include <numeric>
#include <sstream>
#include <stdexcept>

namespace sim {

namespace {

// The library text ends at byte 179, which leaves byte 180 for the checksum.
constexpr size_t HeaderSize = 181;
// The last word put in ends at byte 8882; the bytes from there to the checksum at 8977 stay zero.
constexpr size_t RecordSize = 8978;

// The length is checked before anything is copied. A shorter text is followed by the zeroes the
// block was filled with, so the block must be fresh and reach at least to at + size.
void putText(std::vector<uint8_t>& bytes, size_t at, size_t size, const std::string& text, const std::string& what)
{
    if (text.size() > size)
        throw std::invalid_argument(what + " longer than " + std::to_string(size) + " bytes: " + text);
    std::copy(text.begin(), text.end(), bytes.begin() + long(at));
}

// Low byte first: 0x1234 is stored as 34 12.
void putWord(std::vector<uint8_t>& bytes, size_t at, uint16_t value)
{
    bytes[at] = uint8_t(value & 0xFF);
    bytes[at + 1] = uint8_t(value >> 8);
}

// The last byte makes the 8-bit sum of the block zero, or one more when a
// fault is asked for.
void seal(std::vector<uint8_t>& block, bool wrong)
{
    // Cleared first, so that an old value stays out of the sum. A block summing to 0x1F0 gets
    // 0x10, and 0x200 is zero in 8 bits; a wrong one gets 0x11.
    block.back() = 0;
    block.back() = uint8_t(-std::accumulate(block.begin(), block.end(), 0u) + (wrong ? 1 : 0));
}

std::vector<uint8_t> record(const Device& device, bool wrongChecksum)
{
    std::vector<uint8_t> bytes(RecordSize, 0);
    putWord(bytes, 0, device.id);
    putWord(bytes, 2, device.sortKey);
    putText(bytes, 4, 50, device.manufacturer, "manufacturer");
    putText(bytes, 54, 50, device.group, "group");
    putText(bytes, 104, 50, device.family, "family");
    putText(bytes, 154, 8838 - 154, device.name, "device name");
    putText(bytes, 8868, 11, device.version, "device version");
    // The low half goes first, so model 16 is bit 0 of the second word.
    putWord(bytes, 8879, uint16_t(device.programmerTypes & 0xFFFF));
    putWord(bytes, 8881, uint16_t(device.programmerTypes >> 16));
    seal(bytes, wrongChecksum);
    return bytes;
}

std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(line);
    while (std::getline(in, part, '|'))
        parts.push_back(part);
    // getline gives no part after a final separator. Without this a DEVICE line with an empty
    // models field would have 8 parts and be refused.
    if (!line.empty() && line.back() == '|')
        parts.emplace_back();
    return parts;
}

// Base 0 takes "0x10" as 16 and "010" as 8. The whole text must be used up, so "12x" is refused.
unsigned long number(const std::string& text, unsigned long max, const std::string& what)
{
    size_t used = 0;
    unsigned long value = 0;
    try {
        value = std::stoul(text, &used, 0);
    } catch (const std::exception&) {
        // No digits and a value too large for stoul both end in the one message below.
        used = 0;
    }
    if (used == 0 || used != text.size() || value > max)
        throw std::invalid_argument(what + " is not a number up to " + std::to_string(max) + ": " + text);
    return value;
}

// "0 3" gives 9. A model named twice sets the same bit, an empty text gives 0, and the limit of 31
// keeps the shift inside the 32 bits.
uint32_t models(const std::string& text)
{
    uint32_t mask = 0;
    std::istringstream in(text);
    std::string model;
    while (in >> model)
        mask |= uint32_t(1) << number(model, 31, "a programmer model");
    return mask;
}

}  // namespace

std::vector<uint8_t> deviceLibraryFile(const DeviceLibrary& library, uint8_t scrambleKey, const LibraryFaults& faults)
{
    if (library.devices.size() > 0xFFFF)
        throw std::invalid_argument("more than 65535 devices in one library");
    std::vector<uint8_t> header(HeaderSize, 0);
    putText(header, 0, 32, library.description, "library description");
    putText(header, 32, 6, library.version, "library version");
    // A claimed count changes this word alone; the records that follow are still those of the
    // library.
    putWord(header, 38, faults.claimedCount.value_or(uint16_t(library.devices.size())));
    putText(header, 80, 100, library.text, "library text");
    seal(header, faults.headerChecksum);

    std::vector<uint8_t> file = header;
    for (size_t i = 0; i < library.devices.size(); ++i) {
        // An empty recordChecksum equals no index, so no record is spoiled then.
        const std::vector<uint8_t> bytes = record(library.devices[i], faults.recordChecksum == i);
        file.insert(file.end(), bytes.begin(), bytes.end());
    }
    for (uint8_t& byte : file)
        byte ^= scrambleKey;
    return file;
}

DeviceLibrary readDeviceLibrary(std::istream& text)
{
    DeviceLibrary library;
    std::string line;
    // Skipped lines are counted too, so an error names the line's place in the text.
    for (int lineNumber = 1; std::getline(text, line); ++lineNumber) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> parts = fields(line);
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        try {
            // A later LIBRARY line replaces the earlier one, while DEVICE lines add up in their
            // order.
            if (parts[0] == "LIBRARY" && parts.size() == 4) {
                library.description = parts[1];
                library.version = parts[2];
                library.text = parts[3];
            } else if (parts[0] == "DEVICE" && parts.size() == 9) {
                library.devices.push_back({.id = uint16_t(number(parts[1], 0xFFFF, "the id")),
                                           .sortKey = uint16_t(number(parts[2], 0xFFFF, "the sort key")),
                                           .manufacturer = parts[3],
                                           .group = parts[4],
                                           .family = parts[5],
                                           .name = parts[6],
                                           .version = parts[7],
                                           .programmerTypes = models(parts[8])});
            } else {
                throw std::invalid_argument("expected LIBRARY with 3 fields or DEVICE with 8");
            }
        } catch (const std::invalid_argument& error) {
            throw std::invalid_argument(where + error.what());
        }
    }
    return library;
}

}  // namespace sim
