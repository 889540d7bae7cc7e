#pragma once
// A programmer's flash store of 256-byte project pages, as PAGE_READ sees
// it. A page never written reads as a pattern of its own (byte i is
// page * 7 + i), so a test can tell pages apart without setting them. A
// chosen page's reads can be made to fail. Not thread-safe: the bank calls
// it under its lock.
#include "ProjectBuilder.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace sim {

class ProjectStore {
public:
    // Throws std::invalid_argument unless the data is 256 bytes.
    void setPage(uint16_t page, PageData data);
    PageData page(uint16_t page) const;
    // The store then holds the projects' store image and nothing else;
    // pages past the image read as never written.
    void storeProjects(const std::vector<Project>& projects);

    // The next `times` reads of the page fail; a negative count fails
    // every read from now on, 0 lets reads succeed again.
    void failReads(uint16_t page, int times);
    // A page read: the page's data, or nothing for a read that fails.
    std::optional<PageData> read(uint16_t page);

    // PAGE_WRITE's data: 256 bytes, then the page number high byte first.
    // False, and nothing stored, for a malformed write or one made to fail.
    bool writeRecord(const std::vector<uint8_t>& data);
    // A write cut short as the power went: the page erased, then the
    // first `bytes` bytes of PAGE_WRITE's data written over it.
    void writePart(const std::vector<uint8_t>& data, size_t bytes);
    // The next `times` writes of the page fail; negative: every write.
    void failWrites(uint16_t page, int times);
    // A flash cell that stays wrong: every later write of the page stores
    // the byte with these bits flipped, and still succeeds.
    void flipWrittenBits(uint16_t page, size_t byte, uint8_t bits);

    // What a reboot does to the store: when its first project is a firmware
    // update (the mark "CvU!" and a zero byte at 249 of its third page) the
    // programmer takes that firmware, whose version digits (major, minor
    // tens, minor units: header bytes 40-42) come back, and the store is
    // left empty. Otherwise nothing changes.
    std::optional<std::array<uint8_t, 3>> takeFirmwareUpdate();

    // The internal flash test: the pages from the first to the last page of
    // the LOAD_CONFIG data block (configuration bytes 114-117, high bytes
    // first) filled with the byte.
    void fillTestRange(const std::vector<uint8_t>& configBlock, uint8_t fill);

private:
    static void setFailing(std::map<uint16_t, int>& failing, uint16_t page, int times);
    // Whether this access fails; counts a limited failure down.
    static bool takeFailure(std::map<uint16_t, int>& failing, uint16_t page);

    std::map<uint16_t, PageData> pages_;
    std::map<uint16_t, int> failingReads_;
    std::map<uint16_t, int> failingWrites_;
    std::map<uint16_t, std::pair<size_t, uint8_t>> flippedBits_;
};

}  // namespace sim
