// The project store's records and files: golden bytes, round trips, and
// every check that keeps a bad file or page from being read out of range.
#include "link/LinkFixture.h"
#include "ProjectBuilder.h"
#include "files/ProjectStore.h"
#include "files/UtilsVCL.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <optional>

namespace {

using Page = std::array<uint8_t, PageRecord::DataSize>;

// A page of `fill` bytes with `prefix` at its start.
Page pageOf(const Bytes& prefix, uint8_t fill = 0x00)
{
    // The whole page is filled before the prefix goes on top, so bytes behind the prefix have a
    // known value. std::copy does not check the length: a prefix longer than the page would write
    // past the array.
    Page page;
    page.fill(fill);
    std::copy(prefix.begin(), prefix.end(), page.begin());
    return page;
}

// A configuration page that starts with the name and a NUL.
Page configPage(const QByteArray& name)
{
    // The braces zero the page, which supplies the NUL behind a name shorter than the page.
    Page page{};
    std::copy(name.begin(), name.end(), page.begin());
    return page;
}

// Gives the tests a span on which first(n) can cut a file short. The span only borrows the vector,
// so the vector must outlive it and must not be resized while the span is in use.
std::span<const uint8_t> spanOf(const Bytes& bytes)
{
    return bytes;
}

// The checksum byte is the negated 8-bit sum of the data and both number bytes. A page of 256
// equal bytes sums to 0 in 8 bits, so in these cases the page number alone decides it: 0x12 + 0x34
// = 0x46, and 0x100 - 0x46 = 0xBA.
TEST(PageRecordTest, NumberHighByteFirstAndAChecksumThatZeroesTheSum)
{
    struct Case {
        uint16_t page;
        uint8_t fill;
        std::array<uint8_t, 3> tail;  // number high, number low, checksum
    } cases[] = {
        {1, 0x00, {0x00, 0x01, 0xFF}},
        {0, 0x00, {0x00, 0x00, 0x00}},
        {0x1234, 0x01, {0x12, 0x34, 0xBA}},  // the data sums to 0 in 8 bits
        {0x0100, 0xFF, {0x01, 0x00, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const Page data = pageOf({}, c.fill);
        PageRecord record = PageRecord::Make(c.page, data);
        // The outer parentheses keep the macro from splitting its argument at the commas in the
        // template arguments and the braces.
        EXPECT_EQ((std::array<uint8_t, 3>{record.bytes[256], record.bytes[257], record.bytes[258]}), c.tail);
        EXPECT_EQ(record.PageNumber(), c.page);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), record.Data().begin()));
        EXPECT_TRUE(record.ChecksumOk());

        // Flipping bit 6 moves the sum by 0x40 in one direction or the other, so it can no longer
        // be 0. SetChecksum then has to work from the changed data, not restore the old byte.
        record.bytes[17] ^= 0x40;
        EXPECT_FALSE(record.ChecksumOk());
        record.SetChecksum();
        EXPECT_TRUE(record.ChecksumOk());
    }
}

// An entry is four bytes: the header page, then a second word that is either the same page (flag
// false) or 0 (flag true). Any other second word makes the table invalid. A first word of 0xFFFF
// ends the list, and in the shorter cases here the 0xFF filling supplies it.
TEST(AllocationTableTest, DecodesEntriesLowByteFirstUpToTheEndMark)
{
    struct Case {
        const char* what;
        Bytes prefix;  // the rest of the page is 0xFF
        std::optional<std::vector<AllocationEntry>> entries;
        const char* messagePart = "";
    } cases[] = {
        {"end mark first, whatever its second word", {0xFF, 0xFF, 0x12, 0x34}, std::vector<AllocationEntry>{}},
        {"second word 0", {0x05, 0x00, 0x00, 0x00}, std::vector<AllocationEntry>{{5, true}}},
        {"second word repeats the first", {0x05, 0x00, 0x05, 0x00}, std::vector<AllocationEntry>{{5, false}}},
        {"low byte first", {0x00, 0x01, 0x00, 0x01, 0x34, 0x12, 0x00, 0x00},
         std::vector<AllocationEntry>{{0x0100, false}, {0x1234, true}}},
        {"highest header page", {0xFE, 0xFF, 0xFE, 0xFF}, std::vector<AllocationEntry>{{0xFFFE, false}}},
        {"entries behind the end mark are not read", {0x01, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x05, 0x00, 0x06, 0x00},
         std::vector<AllocationEntry>{{1, false}}},
        {"second word differs", {0x05, 0x00, 0x06, 0x00}, std::nullopt, "entry 0 holds the words 0x0005 and 0x0006"},
        {"a bad entry behind good ones", {0x01, 0x00, 0x01, 0x00, 0x09, 0x00, 0xFF, 0xFF}, std::nullopt,
         "entry 1 holds the words 0x0009 and 0xFFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Entry 77 appears in none of the cases, so it shows two things: a successful decode
        // replaces the old entries instead of adding to them, and a failed one leaves them alone.
        ProjectAllocationTable table{{{77, false}}};
        QString message;
        const bool decoded = ProjectAllocationTable::Decode(pageOf(c.prefix, 0xFF), table, message);
        // This has to stop the test on a mismatch, because the branch below dereferences
        // c.entries, which is empty for the cases that must fail.
        ASSERT_EQ(decoded, c.entries.has_value()) << message.toStdString();
        if (decoded) {
            EXPECT_EQ(table.entries, *c.entries);
        } else {
            EXPECT_TRUE(message.startsWith("Invalid project allocation table: ")) << message.toStdString();
            EXPECT_TRUE(message.contains(c.messagePart)) << message.toStdString();
            EXPECT_EQ(table.entries, (std::vector<AllocationEntry>{{77, false}}));  // left as it was
        }
    }
}

// 64 entries of four bytes take up all 256 bytes of the page, so the decoder must also stop at the
// page's end and not rely on finding a mark.
TEST(AllocationTableTest, AFullTableHasNoEndMarkAndAllSixtyFourEntriesCount)
{
    ProjectAllocationTable full;
    // The pages are 1, 4, 7 and so on, with the flag set on odd indexes. Entry 62 is page 187
    // (0xBB) with its word repeated, and entry 63 is page 190 (0xBE) with second word 0, which
    // gives the last eight bytes checked below.
    for (uint16_t i = 0; i < ProjectAllocationTable::MaxEntries; ++i)
        full.entries.push_back({static_cast<uint16_t>(3 * i + 1), i % 2 == 1});
    Page page{};
    QString message;
    ASSERT_TRUE(full.Encode(page, message)) << message.toStdString();
    EXPECT_EQ(Bytes(page.end() - 8, page.end()), (Bytes{0xBB, 0x00, 0xBB, 0x00, 0xBE, 0x00, 0x00, 0x00}));

    ProjectAllocationTable decoded;
    ASSERT_TRUE(ProjectAllocationTable::Decode(page, decoded, message)) << message.toStdString();
    EXPECT_EQ(decoded.entries, full.entries);
}

TEST(AllocationTableTest, EncodesEntriesThenAnEndMarkOnErasedBytes)
{
    const ProjectAllocationTable table{{{1, false}, {0x0109, true}}};
    // The page starts as zeros while the expected page is 0xFF behind the two entries, so Encode
    // has to write the unused bytes itself and not just the entries and the mark.
    Page page{};
    QString message;
    ASSERT_TRUE(table.Encode(page, message));
    EXPECT_EQ(page, pageOf({0x01, 0x00, 0x01, 0x00, 0x09, 0x01, 0x00, 0x00}, 0xFF));

    ProjectAllocationTable decoded;
    ASSERT_TRUE(ProjectAllocationTable::Decode(page, decoded, message));
    EXPECT_EQ(decoded.entries, table.entries);

    ProjectAllocationTable tooMany;
    tooMany.entries.resize(ProjectAllocationTable::MaxEntries + 1, {1, false});
    EXPECT_FALSE(tooMany.Encode(page, message));
    EXPECT_EQ(message.toStdString(), "A project allocation table holds at most 64 projects, not 65");

    // A header page of 0xFFFF would read back as the end mark and silently cut off the list from
    // that entry on, so Encode refuses it.
    const ProjectAllocationTable endMarkPage{{{1, false}, {0xFFFF, false}}};
    EXPECT_FALSE(endMarkPage.Encode(page, message));
    EXPECT_TRUE(message.contains("0xFFFF")) << message.toStdString();
}

TEST(ProjectHeaderTest, ReadsProgrammerTypeAndBuildDate)
{
    Page page = pageOf({}, 0x5A);  // neighbours of the fields must not count
    // From offset 131 on: one byte that the expected date does not show, then day 15, month 12,
    // the year low byte first (0xD5, 0x07 = 0x07D5 = 2005), then 10, 30 and 45 for the time.
    const Bytes pDate{0x50, 0x0F, 0x0C, 0xD5, 0x07, 0x0A, 0x1E, 0x2D};
    std::copy(pDate.begin(), pDate.end(), page.begin() + 131);
    page[119] = ptPindle;
    ProjectHeader header = ProjectHeader::FromPage(page);
    EXPECT_EQ(header.ProgrammerType(), ptPindle);
    EXPECT_EQ(header.BuildDate(), QDateTime(QDate(2005, 12, 15), QTime(10, 30, 45), Qt::UTC));

    // Offset 133 is the month. A page from a device can hold any byte here, and an impossible date
    // is expected to come back as ZeroDateTime().
    header.bytes[133] = 13;  // month 13
    EXPECT_EQ(header.BuildDate(), ZeroDateTime());

    // The type is a raw byte of the page, so values beyond the known codes must be handled too: 12
    // still has a type of its own, while 13, 14 and 255 all read as ptNotKnown.
    const std::pair<uint8_t, TProgTypes> codes[] = {{0, ptRQ2000A}, {12, ptQVR}, {13, ptNotKnown}, {14, ptNotKnown}, {255, ptNotKnown}};
    for (const auto& [code, type] : codes) {
        header.bytes[119] = code;
        EXPECT_EQ(header.ProgrammerType(), type) << int(code);
    }
}

// A configuration page with a distinct value in every field.
Page goldenConfig()
{
    // Word fields take two neighbouring offsets, high byte first: 130 and 131 hold 0x01 and 0x86,
    // which read as 0x0186. The differing values let a field read from the wrong offset show up in
    // the tests.
    Page page = configPage("Blinky");
    const std::map<int, uint8_t> fields = {
        {52, 9},    {76, 0x00}, {77, 0x24}, {84, 0x80}, {85, 0x10}, {90, 0x0A}, {93, 0x0B}, {105, 3},
        {106, 0x00}, {107, 0x01}, {108, 0x00}, {109, 0x04}, {110, 0x01}, {111, 0x02}, {112, 0x03}, {113, 0x04},
        {114, 0x05}, {115, 0x06}, {116, 0x07}, {117, 0x08}, {118, 0x09}, {119, 0x0A}, {120, 0x0B}, {121, 0x0C},
        {130, 0x01}, {131, 0x86},
    };
    for (const auto& [offset, value] : fields)
        page[offset] = value;
    // The block checksum, wrong on purpose. The other block bytes sum to 431, which is 0xAF in 8
    // bits, so 0x51 would be needed to bring the sum to 0. ReadsEachField checks that 0x99 is read
    // as it stands, and the next test that it is reported as bad.
    page[137] = 0x99;
    page[200] = 0x77;  // past the record
    return page;
}

TEST(ProjectConfigTest, ReadsEachFieldAtItsOffsetHighByteFirst)
{
    const ProjectConfig config = ProjectConfig::FromPage(goldenConfig());
    EXPECT_EQ(config.Name().toStdString(), "Blinky");

    const std::pair<ProjectConfig::ByteField, uint8_t> bytes[] = {
        {ProjectConfig::DeviceFamily, 9}, {ProjectConfig::FlashPageWords, 0x80}, {ProjectConfig::EepromPageBytes, 0x10},
        {ProjectConfig::TimingA, 0x0A},   {ProjectConfig::TimingB, 0x0B},        {ProjectConfig::SubSetAlgorithm, 3},
        {ProjectConfig::BlockChecksum, 0x99},
    };
    for (const auto& [field, value] : bytes)
        EXPECT_EQ(config.Byte(field), value) << field;

    const std::pair<ProjectConfig::WordField, uint16_t> words[] = {
        {ProjectConfig::OptionFlags, 0x0024},     {ProjectConfig::FlashBlankStart, 0x0001},
        {ProjectConfig::FlashBlankEnd, 0x0004},   {ProjectConfig::EepromBlankStart, 0x0102},
        {ProjectConfig::EepromBlankEnd, 0x0304},  {ProjectConfig::FlashProgStart, 0x0506},
        {ProjectConfig::FlashProgEnd, 0x0708},    {ProjectConfig::EepromProgStart, 0x090A},
        {ProjectConfig::EepromProgEnd, 0x0B0C},   {ProjectConfig::FuseLockFlags, 0x0186},
    };
    for (const auto& [field, value] : words)
        EXPECT_EQ(config.Word(field), value) << field;

    // The block is bytes 32 to 137 of the record: it begins behind the 32 name bytes and ends with
    // its own checksum byte.
    const Page page = goldenConfig();
    EXPECT_TRUE(std::equal(page.begin() + 32, page.begin() + 138, config.Block().begin(), config.Block().end()));
}

TEST(ProjectConfigTest, WritesWordsHighByteFirstAndKeepsTheBlockChecksum)
{
    ProjectConfig config = ProjectConfig::FromPage(goldenConfig());
    EXPECT_FALSE(config.BlockChecksumOk());
    config.SetBlockChecksum();
    EXPECT_TRUE(config.BlockChecksumOk());

    // Taken after SetBlockChecksum, so the comparison below sees what SetWord changes and not the
    // earlier correction of the checksum.
    const auto before = config.bytes;
    config.SetWord(ProjectConfig::FlashProgStart, 0x0012);
    EXPECT_EQ(config.bytes[114], 0x00);
    EXPECT_EQ(config.bytes[115], 0x12);
    EXPECT_EQ(config.Word(ProjectConfig::FlashProgStart), 0x0012);
    for (size_t i = 0; i < before.size(); ++i) {
        // The two bytes of the word may differ. Byte 137 is left out here because the checksum is
        // tested on its own below.
        if (i != 114 && i != 115 && i != 137) {
            EXPECT_EQ(config.bytes[i], before[i]) << i;
        }
    }
    // SetWord does not update the checksum. The word's bytes went from 0x05 + 0x06 = 11 to 0x00 +
    // 0x12 = 18, so the block sum is off by 7 until SetBlockChecksum is called. Code that changes
    // fields must make that call last, before the record is stored.
    EXPECT_FALSE(config.BlockChecksumOk());
    config.SetBlockChecksum();
    EXPECT_TRUE(config.BlockChecksumOk());

    // The name lies outside the block.
    config.bytes[3] = 'X';
    EXPECT_TRUE(config.BlockChecksumOk());

    // The expected value holds only if a default-constructed record is all zero, since any other
    // byte in the block would enter the sum. Here 0x09 + 0x80 + 0x01 = 0x8A, and 0x100 - 0x8A =
    // 0x76.
    ProjectConfig small;
    small.bytes[52] = 0x09;
    small.bytes[84] = 0x80;
    small.bytes[107] = 0x01;
    small.SetBlockChecksum();
    EXPECT_EQ(small.bytes[137], 0x76);  // -(0x09 + 0x80 + 0x01)
}

TEST(ProjectConfigTest, NameEndsAtTheFirstNulWithinTheRecord)
{
    struct Case {
        const char* what;
        Page page;
        QByteArray name;
    };
    // The length is given because a QByteArray built from the plain literal would end at the
    // embedded NUL, and XYZ would never reach the page.
    Page afterNul = configPage(QByteArray("ABC\0XYZ", 7));
    Page full = pageOf({}, 'N');
    full[34] = 0;  // 32 name bytes, then "NN" of the block
    // All 256 bytes of the page are Q, but the expected name is ProjectConfig::Size long. The
    // search for the NUL must end with the record, not run on through the page or beyond it.
    Page noNul = pageOf({}, 'Q');
    Page latin1 = configPage("Caf\xE9");
    const Case cases[] = {
        {"bytes behind the NUL", afterNul, "ABC"},
        {"a full name runs on into the block", full, QByteArray(34, 'N')},
        {"no NUL at all stops at the record's end", noNul, QByteArray(ProjectConfig::Size, 'Q')},
        {"8-bit text", latin1, "Caf\xE9"},
        {"empty", pageOf({}), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProjectConfig::FromPage(c.page).Name(), c.name) << c.what;
}

// Pages of a store in memory, recording which pages were read.
struct FakeStore {
    // Pages by number, and one optional page whose read fails. The read list keeps the order of
    // the requests, including failed ones, so a test can check the path of the walk as well as its
    // result.
    std::map<uint16_t, Page> pages;
    std::optional<uint16_t> failing;
    std::vector<uint16_t> read;

    // The returned reader holds a pointer to this store, so the store must outlive it. Changing
    // `failing` afterwards also affects readers already handed out.
    PageReader reader()
    {
        return [this](uint16_t page, PageRecord& record, QString& message) {
            read.push_back(page);
            // An empty optional compares unequal to every page number, so no read fails until a
            // test sets `failing`.
            if (page == failing) {
                message = QStringLiteral("page %1 unreadable").arg(page);
                return false;
            }
            // at() throws for a page the test did not lay out, so a walk that strays to an
            // unexpected page fails the test instead of getting a blank page.
            record = PageRecord::Make(page, pages.at(page));
            return true;
        };
    }
};

TEST(StoredProjectsTest, WalkReadsEachHeaderAndTheConfigurationBehindIt)
{
    FakeStore store;
    // Two entries: page 1 with its word repeated, then page 9 with second word 0, and the 0xFF
    // filling ends the table. The configuration is expected one page behind the header for both
    // kinds of entry, hence the read order 0, 1, 2, 9, 10.
    store.pages[0] = pageOf({0x01, 0x00, 0x01, 0x00, 0x09, 0x00, 0x00, 0x00}, 0xFF);
    store.pages[1] = pageOf({}, 0x00);
    store.pages[1][119] = ptQVR3;
    store.pages[2] = configPage("First");
    store.pages[9] = pageOf({}, 0x00);
    store.pages[10] = configPage("second");

    std::vector<StoredProject> projects;
    QString message;
    ASSERT_TRUE(ReadStoredProjects(store.reader(), projects, message)) << message.toStdString();
    EXPECT_EQ(store.read, (std::vector<uint16_t>{0, 1, 2, 9, 10}));
    ASSERT_EQ(projects.size(), 2u);
    EXPECT_EQ(projects[0].index, 0);
    EXPECT_EQ(projects[0].entry, (AllocationEntry{1, false}));
    EXPECT_EQ(projects[0].header.ProgrammerType(), ptQVR3);
    EXPECT_EQ(projects[0].config.Name(), "First");
    EXPECT_EQ(projects[1].index, 1);
    EXPECT_EQ(projects[1].entry, (AllocationEntry{9, true}));
    EXPECT_EQ(projects[1].config.Name(), "second");

    // The result points into the vector, so it is valid only while the vector is neither resized
    // nor destroyed. The whole name must match: a missing letter or a trailing blank finds
    // nothing.
    EXPECT_EQ(FindProject(projects, "SECOND"), &projects[1]);
    EXPECT_EQ(FindProject(projects, "first"), &projects[0]);
    EXPECT_EQ(FindProject(projects, "SECON"), nullptr);
    EXPECT_EQ(FindProject(projects, "SECOND "), nullptr);

    // One failure at each stage of the walk: the table, a header and a configuration. The reader's
    // message must reach the caller unchanged.
    for (uint16_t failing : {0, 9, 10}) {
        store.failing = failing;
        std::vector<StoredProject> unchanged = projects;
        EXPECT_FALSE(ReadStoredProjects(store.reader(), unchanged, message)) << failing;
        EXPECT_EQ(message, QStringLiteral("page %1 unreadable").arg(failing));
        // With page 9 failing, one project has already been read. Filling the caller's list
        // directly would leave one entry, or three if it were appended to, so a size of 2 shows
        // that the list changes only on success.
        EXPECT_EQ(unchanged.size(), 2u);
    }
}

TEST(StoredProjectsTest, LookupIgnoresCaseAndTakesTheFirstMatch)
{
    std::vector<StoredProject> projects(4);
    const QByteArray names[] = {"Blinky", "BLINKY2", "blinky", "Caf\xE9"};
    for (size_t i = 0; i < projects.size(); ++i)
        projects[i].config = ProjectConfig::FromPage(configPage(names[i]));

    // Entries 0 and 2 differ only in case and both match; the lower index wins. Entry 1 begins
    // with the same letters but does not count.
    EXPECT_EQ(FindProject(projects, "BLINKY"), &projects[0]);
    EXPECT_EQ(FindProject(projects, "blinky2"), &projects[1]);
    // A script line is upper-cased as ASCII text.
    EXPECT_EQ(FindProject(projects, QByteArray("Caf\xE9").toUpper()), &projects[3]);
    EXPECT_EQ(FindProject(projects, "BLINKY3"), nullptr);
    EXPECT_EQ(FindProject({}, "BLINKY"), nullptr);
}

// A file of page records: each page as a record whose number and checksum
// bytes are left zero, since readers of files do not test them.
Bytes recordsOf(const std::vector<Page>& pages, size_t headerArea = 0)
{
    // Behind the header area each page takes 256 + 3 = 259 bytes, so record n starts at headerArea
    // + 259 x n.
    Bytes file(headerArea, 0x00);
    for (const Page& page : pages) {
        file.insert(file.end(), page.begin(), page.end());
        file.insert(file.end(), 3, 0x00);
    }
    return file;
}

TEST(ProjectFileTest, ReadsHeaderAndConfigurationRecords)
{
    Page header = pageOf({}, 0x00);
    header[119] = ptKestro;
    Page config = goldenConfig();
    // The third record stands for the data behind the configuration. The shorter reads below keep
    // exactly the first two records (518 = 2 x 259) or cut the third after 82 bytes.
    const Bytes file = recordsOf({header, config, pageOf({}, 0xEE)});

    ProjectFile project;
    QString message;
    ASSERT_TRUE(ProjectFile::Decode(file, project, message)) << message.toStdString();
    EXPECT_EQ(project.header.ProgrammerType(), ptKestro);
    EXPECT_EQ(project.config.Name(), "Blinky");
    // The configuration is the second record, so its block starts at 259 + 32 in the file.
    EXPECT_TRUE(std::equal(file.begin() + 259 + 32, file.begin() + 259 + 138, project.config.Block().begin()));

    // Loading needs only the first two records, whatever follows them.
    for (size_t size : {518u, 600u})
        EXPECT_TRUE(ProjectFile::Decode(spanOf(file).first(size), project, message)) << size;
}

TEST(ProjectFileTest, FileShorterThanItsRecordsIsRejected)
{
    const Bytes file = recordsOf({pageOf({}), configPage("P")});
    // The sizes lie around the record borders. With 396 bytes the file ends just before the block
    // checksum at 259 + 137. With 517 all the fields are there and just the record's last byte is
    // missing, yet the file is still refused: whole records are required.
    for (size_t size : {0u, 258u, 259u, 396u, 517u}) {
        ProjectFile project;
        QString message;
        EXPECT_FALSE(ProjectFile::Decode(spanOf(file).first(size), project, message)) << size;
        EXPECT_EQ(message, QStringLiteral("Invalid project file: %1 bytes, shorter than its header and configuration "
                                          "records (518 bytes)").arg(size));
    }
}

TEST(ProjectFileTest, ReadsFromDiskAndNamesAFileItCannotOpen)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("P1.BIN");
    sim::writeFile(path.toStdString(), sim::projectFile({.name = "P1"}));

    ProjectFile project;
    QString message;
    ASSERT_TRUE(ProjectFile::Read(path, project, message)) << message.toStdString();
    EXPECT_EQ(project.config.Name(), "P1");

    // The message carries the file name without its directory, although the full path is passed
    // in.
    EXPECT_FALSE(ProjectFile::Read(dir.filePath("MISSING.BIN"), project, message));
    EXPECT_EQ(message.toStdString(), "Failed to open MISSING.BIN");
}

TEST(CollectionFileTest, ReadsTheStoreImageBehindTheHeaderArea)
{
    Page header = pageOf({}, 0x00);
    header[119] = ptVANTOR5;
    // Record 0 of the body is the allocation table. Its one entry names page 1 as the header, so
    // page 2 holds the configuration. The number bytes of these records are all zero, so a page is
    // found by its position in the body.
    const Bytes file = recordsOf({pageOf({0x01, 0x00, 0x01, 0x00}, 0xFF), header, configPage("P1")},
                                 CollectionFile::HeaderAreaSize);

    CollectionFile collection;
    QString message;
    ASSERT_TRUE(CollectionFile::Decode(file, collection, message)) << message.toStdString();
    ASSERT_EQ(collection.pages.size(), 3u);
    // Record 2 starts at 2 x 259 = 518 behind the header area. The comparison runs to the end of
    // the file, so it covers the record's three tail bytes as well as its data.
    EXPECT_TRUE(std::equal(file.begin() + 0x4000 + 518, file.end(), collection.pages[2].bytes.begin()));
    ASSERT_EQ(collection.projects.size(), 1u);
    EXPECT_EQ(collection.projects[0].entry, (AllocationEntry{1, false}));
    EXPECT_EQ(collection.projects[0].header.ProgrammerType(), ptVANTOR5);
    EXPECT_EQ(FindProject(collection.projects, "P1"), &collection.projects[0]);
}

TEST(CollectionFileTest, RejectsABodyThatIsNotWholeRecordsOrHoldsNoTable)
{
    struct Case {
        int bytes;
        bool accepted;
        const char* messagePart;
    } cases[] = {
        {0x4000 + 259 * 3, true, ""},
        {0x4000 + 259 * 3 + 1, false, "its body of 778 bytes is not a whole number of 259-byte page records"},
        {0x4000 + 259 * 3 - 1, false, "its body of 776 bytes is not a whole number of 259-byte page records"},
        {0x4000 + 259, true, ""},
        {0x4000 + 258, false, "16642 bytes, too short for its header area and allocation table"},
        {0x4000, false, "16384 bytes, too short"},
        {0, false, "0 bytes, too short"},
    };
    // Four records, so that the longest case, three records and one byte, still lies inside the
    // file; first() must not be asked for more than there is. Page 0 is all 0xFF, a table without
    // projects, which is why a body of one record is accepted.
    Bytes file = recordsOf({pageOf({}, 0xFF), pageOf({}), pageOf({}), pageOf({})}, CollectionFile::HeaderAreaSize);
    for (const Case& c : cases) {
        CollectionFile collection;
        QString message;
        EXPECT_EQ(CollectionFile::Decode(spanOf(file).first(static_cast<size_t>(c.bytes)), collection, message), c.accepted)
            << c.bytes;
        if (!c.accepted) {
            EXPECT_TRUE(message.startsWith("Invalid collection file: ")) << message.toStdString();
            EXPECT_TRUE(message.contains(c.messagePart)) << message.toStdString();
        }
    }
}

TEST(CollectionFileTest, RejectsProjectsOutsideTheFileAndInvalidTables)
{
    struct Case {
        const char* what;
        Bytes table;
        const char* message;
    } cases[] = {
        {"configuration page past the end", {0x02, 0x00, 0x02, 0x00},
         "Invalid collection file: a project names page 3, but the file holds pages 0 to 2"},
        {"header page past the end", {0x01, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00},
         "Invalid collection file: a project names page 256, but the file holds pages 0 to 2"},
        {"invalid entry", {0x01, 0x00, 0x02, 0x00}, "Invalid project allocation table: entry 0 holds the words 0x0001 and 0x0002"},
    };
    for (const Case& c : cases) {
        // The body holds pages 0 to 2. In the first case header page 2 exists but its
        // configuration would be page 3. In the second, the entry for page 1 is good and the next
        // one names 0x0100 = 256, and still no project may be handed out.
        const Bytes file = recordsOf({pageOf(c.table, 0xFF), pageOf({}), configPage("P")}, CollectionFile::HeaderAreaSize);
        CollectionFile collection;
        QString message;
        EXPECT_FALSE(CollectionFile::Decode(file, collection, message)) << c.what;
        EXPECT_EQ(message.toStdString(), c.message) << c.what;
        EXPECT_TRUE(collection.projects.empty());
    }
}

// Three projects laid out by the simulator's project tool, one of them with
// its header at page 256: written by one side, read back by the other.
TEST(CollectionFileTest, ReadsWhatTheProjectToolWrites)
{
    // The header takes page 1, the configuration page 2 and the data page 3. The second project is
    // placed at 256 with its configuration at 257, and the third follows at 258 with the flag set
    // in its entry.
    sim::Project first{.name = "Blinky", .dataPages = {Bytes(256, 0x11)}};
    // The vectors must be grown before single offsets are set: 138 bytes reach to the end of the
    // configuration block, 120 just far enough for the type at 119.
    first.config.resize(138);
    first.config[84] = 0x80;
    first.header.resize(120);
    first.header[119] = ptQVR4TAV1;
    const sim::Project second{.name = "Relay", .headerPage = 256};
    const sim::Project third{.name = "relay", .chained = true};
    const Bytes file = sim::collectionFile({first, second, third});

    QTemporaryDir dir;
    const QString path = dir.filePath("store.qvc");
    sim::writeFile(path.toStdString(), file);
    CollectionFile collection;
    QString message;
    ASSERT_TRUE(CollectionFile::Read(path, collection, message)) << message.toStdString();

    ASSERT_EQ(collection.projects.size(), 3u);
    const std::vector<AllocationEntry> entries{{1, false}, {256, false}, {258, true}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(collection.projects[i].entry, entries[i]);
        EXPECT_TRUE(collection.projects[i].config.BlockChecksumOk()) << i;
    }
    EXPECT_EQ(collection.projects[0].header.ProgrammerType(), ptQVR4TAV1);
    EXPECT_EQ(collection.projects[0].config.Byte(ProjectConfig::FlashPageWords), 0x80);
    EXPECT_EQ(collection.pages[3].Data()[0], 0x11);  // the data page behind the configuration

    // "Relay" in page 257 of the store is body record 257.
    const StoredProject* relay = FindProject(collection.projects, "RELAY");
    // "Relay" and "relay" both match. The header page 256 and the spelling checked below show that
    // the first of them was taken, not the one at 258.
    ASSERT_NE(relay, nullptr);
    EXPECT_EQ(relay->entry.headerPage, 256);
    EXPECT_EQ(relay->config.Name(), "Relay");
    EXPECT_EQ(ProjectConfig::FromPage(collection.pages[257].Data()).Name(), "Relay");

    // The pages between the first project and page 256 are checked too: the tool must write them
    // as full records with their own number and checksum, or the later pages would not lie at
    // their positions.
    for (size_t i = 0; i < collection.pages.size(); ++i) {
        EXPECT_EQ(collection.pages[i].PageNumber(), i);
        EXPECT_TRUE(collection.pages[i].ChecksumOk()) << i;
    }

    EXPECT_FALSE(CollectionFile::Read(dir.filePath("none.QVC"), collection, message));
    EXPECT_EQ(message.toStdString(), "Failed to open none.QVC");
}

TEST(CollectionFileTest, CollectionsAreKnownByTheirExtensionInAnyCase)
{
    // Only the end of the file name counts, even with nothing before the dot. An extension in the
    // middle, on a directory or without its dot does not make a collection.
    for (const char* name : {"A.QVC", "dir/a.qvc", "x.y.Qvc", "/p/.QVC"})
        EXPECT_TRUE(IsCollectionFileName(name)) << name;
    for (const char* name : {"A.BIN", "A.QVC.BIN", "QVC", "dir.QVC/a", "A.QVCX"})
        EXPECT_FALSE(IsCollectionFileName(name)) << name;
}

// The walk against the simulator, through the link's own page reads.
class StoredProjectsOnTheLine : public LinkTest {
protected:
    bool readProjects()
    {
        // Adapts the link to the PageReader that the walk expects. ReadPage fills the record's
        // bytes in place and reports just success or failure, so the message is made here.
        const PageReader fromProgrammer = [this](uint16_t page, PageRecord& record, QString& why) {
            if (link.ReadPage('3', record.bytes, page))
                return true;
            why = QStringLiteral("Failed to read page %1").arg(page);
            return false;
        };
        return ReadStoredProjects(fromProgrammer, projects, message);
    }

    // Both members outlive a call of readProjects, so a test can look at what a failed walk leaves
    // of the previous result.
    std::vector<StoredProject> projects;
    QString message;
};

TEST_F(StoredProjectsOnTheLine, ReadsTheProgrammersStoreAndFailsWithAnUnreadablePage)
{
    // With two data pages this project takes pages 1 to 4, which puts the header of the second at
    // 5 and its configuration at 6, the page that is made to fail below.
    sim::Project blinky{.name = "Blinky", .dataPages = {Bytes(256, 0x03), Bytes(256, 0x04)}};
    blinky.config.resize(100, 0x05);  // bytes that travel escaped
    bank.storeProjects('3', {blinky, {.name = "Relay"}});

    ASSERT_TRUE(readProjects()) << message.toStdString();
    ASSERT_EQ(projects.size(), 2u);
    EXPECT_EQ(projects[0].entry, (AllocationEntry{1, false}));
    EXPECT_EQ(projects[1].entry, (AllocationEntry{5, false}));
    EXPECT_EQ(FindProject(projects, "BLINKY"), &projects[0]);
    EXPECT_EQ(FindProject(projects, "RELAY"), &projects[1]);
    EXPECT_TRUE(projects[0].config.BlockChecksumOk());
    EXPECT_EQ(projects[0].config.bytes[99], 0x05);

    PageRecord data;
    // Page 4 is the second data page, filled with 0x04. It is read directly, since the walk reads
    // just the table, headers and configurations.
    ASSERT_TRUE(link.ReadPage('3', data.bytes, 4));
    EXPECT_EQ(data.Data()[0], 0x04);
    EXPECT_TRUE(data.ChecksumOk());

    // The link's own retries cover a page that fails fewer times than it tries.
    bank.failPageReads('3', 6, link.Attempts - 1);
    ASSERT_TRUE(readProjects()) << message.toStdString();

    // A count of -1 makes the page fail however often the link tries, so the walk has to give up
    // and name the page.
    bank.failPageReads('3', 6, -1);
    EXPECT_FALSE(readProjects());
    EXPECT_EQ(message.toStdString(), "Failed to read page 6");
    // These are the two projects of the last successful walk, although the first project could be
    // read again before page 6 failed.
    EXPECT_EQ(projects.size(), 2u);

    // A count of 0 lifts the failure. The walk must then work again, so the failed reads may not
    // leave the link in a bad state.
    bank.failPageReads('3', 6, 0);
    EXPECT_TRUE(readProjects()) << message.toStdString();
}

}  // namespace
