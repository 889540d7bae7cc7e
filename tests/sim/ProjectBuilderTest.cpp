// The project tool's layouts: store images, collection files and single
// project files, byte for byte.
#include "ProjectBuilder.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <numeric>
#include <stdexcept>

namespace {

using Bytes = std::vector<uint8_t>;

// No bounds check: the range must lie inside `bytes`, so tests assert the whole size before
// slicing.
Bytes slice(const Bytes& bytes, size_t at, size_t count)
{
    return Bytes(bytes.begin() + static_cast<ptrdiff_t>(at), bytes.begin() + static_cast<ptrdiff_t>(at + count));
}

// Adds in unsigned int and keeps the low byte, a sum modulo 256; a range that includes its own
// checksum therefore gives 0.
uint8_t sumOf(const Bytes& bytes)
{
    return static_cast<uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

// "Blinky" with one data page, then "Relay" chained to it at page 9.
std::vector<sim::Project> twoProjects()
{
    sim::Project blinky{.name = "Blinky", .dataPages = {Bytes{0xAB, 0xCD}}};
    blinky.config.resize(140, 0x00);
    blinky.config[0] = 'x';  // overwritten by the name
    blinky.config[52] = 9;
    blinky.config[84] = 0x80;
    blinky.config[137] = 0x55;  // overwritten by the checksum
    blinky.config[139] = 0x66;  // past the record, kept
    blinky.header.resize(120);
    blinky.header[0] = 0x77;  // overwritten by the page count
    blinky.header[119] = 5;
    // Blinky needs three pages from page 1, so starting Relay at page 9 leaves a gap, pages 4 to
    // 8, for the image to fill.
    return {blinky, {.name = "Relay", .headerPage = 9, .chained = true}};
}

TEST(ProjectBuilderTest, StoreImageLaysProjectsOutBehindTheTable)
{
    // Eleven pages: the table at 0, Blinky's header, configuration and data at 1 to 3, the gap at
    // 4 to 8, and Relay's header and configuration at 9 and 10.
    const std::vector<Bytes> image = sim::storeImage(twoProjects());
    ASSERT_EQ(image.size(), 11u);
    for (const Bytes& page : image)
        EXPECT_EQ(page.size(), 256u);

    Bytes table(256, 0xFF);
    // Four bytes an entry, two 16-bit numbers with the low byte first. The first is the header
    // page; the second repeats it for Blinky and is 0 for the chained Relay.
    const Bytes entries{0x01, 0x00, 0x01, 0x00, 0x09, 0x00, 0x00, 0x00};
    std::copy(entries.begin(), entries.end(), table.begin());
    EXPECT_EQ(image[0], table);

    EXPECT_EQ(slice(image[1], 0, 4), (Bytes{3, 0, 0, 0}));  // page count, low byte first
    EXPECT_EQ(image[1][119], 5);

    const Bytes& config = image[2];
    EXPECT_EQ(slice(config, 0, 8), (Bytes{'B', 'l', 'i', 'n', 'k', 'y', 0, 0}));
    EXPECT_EQ(config[52], 9);
    EXPECT_EQ(config[84], 0x80);
    // 9 + 0x80 is 0x89, whose negation in one byte is 0x77. The name, in bytes 0 to 31, takes no
    // part in the sum.
    EXPECT_EQ(config[137], static_cast<uint8_t>(-(9 + 0x80)));
    EXPECT_EQ(sumOf(slice(config, 32, 106)), 0);
    EXPECT_EQ(config[139], 0x66);

    // A short data page is filled up with zeros, unlike the unused pages and table entries, which
    // stay 0xFF.
    Bytes data(256, 0x00);
    data[0] = 0xAB;
    data[1] = 0xCD;
    EXPECT_EQ(image[3], data);
    for (size_t page = 4; page < 9; ++page)
        EXPECT_EQ(image[page], Bytes(256, 0xFF)) << page;  // erased
    EXPECT_EQ(slice(image[9], 0, 4), (Bytes{2, 0, 0, 0}));
    EXPECT_EQ(slice(image[10], 0, 6), (Bytes{'R', 'e', 'l', 'a', 'y', 0}));
    EXPECT_EQ(image[10][137], 0);
}

TEST(ProjectBuilderTest, SixtyFourProjectsFillTheTableAndANameOf32BytesHasNoNul)
{
    std::vector<sim::Project> projects(64);
    for (size_t i = 0; i < projects.size(); ++i)
        projects[i].name = std::string(32, static_cast<char>('A' + i % 26));
    const std::vector<Bytes> image = sim::storeImage(projects);
    ASSERT_EQ(image.size(), 1u + 2 * 64);
    // The last entry, 63, starts at byte 4 * 63 = 252. With two pages a project, its header is at
    // page 1 + 2 * 63 = 127.
    EXPECT_EQ(slice(image[0], 252, 4), (Bytes{127, 0, 127, 0}));
    EXPECT_EQ(slice(image[2], 30, 3), (Bytes{'A', 'A', 0}));  // the block begins at byte 32
}

TEST(ProjectBuilderTest, FilesArePageRecords)
{
    const std::vector<sim::Project> projects = twoProjects();
    const std::vector<Bytes> image = sim::storeImage(projects);

    // The page number follows the data with its high byte first, the reverse of the table's order;
    // the checksum brings the whole record to 0: 0x01 + 0xFF = 0x100.
    EXPECT_EQ(sim::pageRecord(1, Bytes(256, 0x00)), [] {
        Bytes record(256, 0x00);
        record.insert(record.end(), {0x00, 0x01, 0xFF});
        return record;
    }());

    const Bytes collection = sim::collectionFile(projects);
    // The records follow a lead of 0x4000 zero bytes, each 256 + 2 + 1 = 259 bytes long.
    ASSERT_EQ(collection.size(), 0x4000u + 259 * image.size());
    EXPECT_EQ(slice(collection, 0, 0x4000), Bytes(0x4000, 0x00));
    for (size_t page = 0; page < image.size(); ++page) {
        SCOPED_TRACE(page);
        const Bytes record = slice(collection, 0x4000 + 259 * page, 259);
        EXPECT_EQ(slice(record, 0, 256), image[page]);
        EXPECT_EQ(record[256], 0);
        EXPECT_EQ(record[257], page);
        EXPECT_EQ(sumOf(record), 0);
    }

    // A single project has neither lead nor table, and its records count from 0, although the same
    // pages stand at 1 to 3 in the image.
    const Bytes file = sim::projectFile(projects[0]);
    ASSERT_EQ(file.size(), 259u * 3);
    for (size_t record = 0; record < 3; ++record) {
        SCOPED_TRACE(record);
        EXPECT_EQ(slice(file, 259 * record, 256), image[1 + record]);
        EXPECT_EQ(file[259 * record + 257], record);
        EXPECT_EQ(sumOf(slice(file, 259 * record, 259)), 0);
    }
    EXPECT_EQ(file[259], 'B');  // the name begins at the second record
}

TEST(ProjectBuilderTest, RejectsWhatNoStoreCanHold)
{
    struct Case {
        const char* what;
        std::vector<sim::Project> projects;
    };
    // The sizes are each one past the limit: 32, 256 and 64. Project A fills pages 1 to 3, so B's
    // header at 3 collides; a header at 0xFFFF leaves no 16-bit number for the configuration page
    // after it.
    const std::vector<Case> cases = {
        {"name of 33 bytes", {{.name = std::string(33, 'N')}}},
        {"configuration past its page", {{.name = "P", .config = Bytes(257)}}},
        {"header past its page", {{.name = "P", .header = Bytes(257)}}},
        {"data past its page", {{.name = "P", .dataPages = {Bytes(257)}}}},
        {"65 projects", std::vector<sim::Project>(65)},
        {"overlapping projects", {{.name = "A", .dataPages = {Bytes(1)}}, {.name = "B", .headerPage = 3}}},
        {"past the last page", {{.name = "A", .headerPage = 0xFFFF}}},
    };
    for (const Case& c : cases)
        EXPECT_THROW(sim::storeImage(c.projects), std::invalid_argument) << c.what;
    // A short page is refused, not filled up.
    EXPECT_THROW(sim::pageRecord(0, Bytes(255)), std::invalid_argument);
}

TEST(ProjectBuilderTest, WritesFiles)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("a.qvc").toStdString();
    const Bytes bytes = sim::collectionFile(twoProjects());
    sim::writeFile(path, bytes);
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators read the raw bytes; formatted reading would skip those that look
    // like white space.
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), bytes);

    // Missing folders are not created: the write has to fail with an exception.
    EXPECT_THROW(sim::writeFile(dir.filePath("no/such/folder/a.qvc").toStdString(), bytes), std::runtime_error);
}

}  // namespace
