#pragma once
// What the target transfers of the host-driven programming mode reckon
// with: the range a transfer covers, widened to whole pages; how a block is
// tried again; and the Intel HEX image a write or a verify takes its data
// from.
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// The most any transfer reaches into target memory.
inline constexpr int64_t TargetMemoryLimit = 0x400000;

// A range as asked and widened to whole pages.
struct TargetRange {
    int64_t start = 0;
    int64_t length = 0;
    int64_t alignedStart = 0;
    int64_t alignedLength = 0;
};

// Messages for a start or length word that is missing, names a field
// the cycle's row does not have, or is no valid number.
struct TransferNumberTexts {
    const char* missing;
    const char* notInDb;
    const char* invalid;
};

// Checks the range against target memory and the address pointer's 16
// bits of pages, widened to whole pages when `paged`.
bool makeTargetRange(int64_t start, int64_t length, int alignment, bool paged, TargetRange& range, QString& message);

// How a try after the first begins for a command the programmer carries
// out on the target before it answers.
struct TargetRetry {
    // False for a block the address pointer cannot name: it is sent once.
    bool repeatable = true;
    // The page the pointer is set back to first; none for a command that
    // does not go through the pointer (the checksums).
    std::optional<uint16_t> page;
};

// The retry of the block `offset` bytes on from the page a transfer set
// the pointer to.
TargetRetry targetBlockRetry(int64_t firstPage, int64_t offset, int alignment);

// An Intel HEX file's bytes from address 0 to its highest record's end,
// bytes no record holds erased; false with its message.
bool loadHexReference(const QString& fileName, std::vector<uint8_t>& image, QString& message);
