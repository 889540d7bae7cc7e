#pragma once
// A programmer's flash store of 256-byte project pages, as PAGE_READ sees
// it. A page never written reads as a pattern of its own (byte i is
// page * 7 + i), so a test can tell pages apart without setting them. A
// chosen page's reads can be made to fail. Not thread-safe: the bank calls
// it under its lock.
#include "ProjectBuilder.h"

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

private:
    std::map<uint16_t, PageData> pages_;
    std::map<uint16_t, int> failingReads_;
};

}  // namespace sim
