#include "ProjectStore.h"

#include <stdexcept>
#include <string>

namespace sim {

namespace {

constexpr size_t PageSize = 256;

PageData neverWritten(uint16_t page)
{
    PageData bytes(PageSize);
    for (size_t i = 0; i < PageSize; ++i)
        bytes[i] = static_cast<uint8_t>(page * 7 + i);
    return bytes;
}

}  // namespace

void ProjectStore::setPage(uint16_t page, PageData data)
{
    if (data.size() != PageSize)
        throw std::invalid_argument("a page holds 256 bytes, not " + std::to_string(data.size()));
    pages_[page] = std::move(data);
}

PageData ProjectStore::page(uint16_t page) const
{
    const auto stored = pages_.find(page);
    return stored != pages_.end() ? stored->second : neverWritten(page);
}

void ProjectStore::storeProjects(const std::vector<Project>& projects)
{
    std::vector<PageData> image = storeImage(projects);
    pages_.clear();
    for (size_t page = 0; page < image.size(); ++page)
        pages_[static_cast<uint16_t>(page)] = std::move(image[page]);
}

void ProjectStore::failReads(uint16_t page, int times)
{
    if (times == 0)
        failingReads_.erase(page);
    else
        failingReads_[page] = times;
}

std::optional<PageData> ProjectStore::read(uint16_t page)
{
    const auto failing = failingReads_.find(page);
    if (failing == failingReads_.end())
        return this->page(page);
    if (failing->second > 0 && --failing->second == 0)
        failingReads_.erase(failing);
    return std::nullopt;
}

}  // namespace sim
