/*
 * Builds project collection files in memory for property tests, and spoils them in chosen ways to
 * test refusals. GenPlan draws a Plan, and Build turns it into bytes: random filler first, then
 * the fields that matter, then page numbers and checksums. GenInvalid takes such a good
 * collection, breaks the drawn rule through SetCount, SetEntry or direct writes, and stores a
 * piece of the expected refusal text beside it. Edits inside a record have to be followed by
 * Reseal, unless a bad record checksum is the aim. The headerPages vector keeps where projects
 * were laid, even after the table's entries are changed.
 */
#include "CollectionGenerator.h"

#include <algorithm>
#include <numeric>
#include <random>

namespace collectiongen {

namespace {

constexpr int HeaderBlock = 16384;
// A record is 256 data bytes, two page number bytes and one checksum byte.
constexpr int RecordSize = 259;
constexpr int DataSize = 256;
constexpr int MaxEntries = 64;
// Offsets count from the start of a page's data, but on different pages: 119, 227 and 239 lie on a
// project's header page, 122, 32 and 137 on its configuration page, 249 on its third page.
constexpr int ProgrammerTypeAt = 119;
constexpr int MinimumFirmwareAt = 227;
constexpr int ToolVersionAt = 239;
constexpr int ReferencesAt = 122;
constexpr int ConfigBlockAt = 32;
constexpr int ConfigChecksumAt = 137;
constexpr int FirmwareMarkAt = 249;

void putLowFirst16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>(value >> 8);
}

// Turns a drawn kind and number into a page reference. The remainder keeps kinds 3 and 4 in range:
// with first 4, count 3 and a draw of 8, kind 3 gives 4 + 8 % 3 = 6. Both count and pages must be
// above zero.
uint16_t pageReference(const std::pair<int, uint32_t>& drawn, int first, int count, int pages)
{
    switch (drawn.first) {
    case 0:
        return 0;
    case 1:
        return 0xFFFF;
    case 2:
        return static_cast<uint16_t>(pages);
    case 3:
        return static_cast<uint16_t>(first + int(drawn.second % uint32_t(count)));
    case 4:
        return static_cast<uint16_t>(drawn.second % uint32_t(pages));
    default:
        return static_cast<uint16_t>(drawn.second);
    }
}

// Writes the text and a closing zero byte, so it takes one byte more than the text's length. Bytes
// behind the zero keep their old values, and the caller must leave room.
void putText(uint8_t* at, const std::string& text)
{
    std::copy(text.begin(), text.end(), at);
    at[text.size()] = 0;
}

// The projects in the order their pages lie.
std::vector<int> byPage(const Collection& collection)
{
    std::vector<int> order(collection.headerPages.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts table indices, not pages: header pages {4, 1} give {1, 0}. The last index is therefore
    // the project with nothing behind it.
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return collection.headerPages[size_t(a)] < collection.headerPages[size_t(b)]; });
    return order;
}

// Records of random data at the end of the file.
void appendRecords(Collection& collection, int records, uint32_t seed)
{
    std::mt19937 bytes(seed);
    for (int i = 0; i < records; ++i) {
        // Taken before the file grows, the page count is the new record's number: a file of pages
        // 0 to 6 gets page 7.
        const int page = collection.Pages();
        collection.file.resize(collection.file.size() + RecordSize);
        // The pointer is fetched after the resize, which may move the buffer.
        uint8_t* record = collection.file.data() + collection.RecordAt(page);
        for (int b = 0; b < DataSize; ++b)
            record[b] = static_cast<uint8_t>(bytes());
        record[DataSize] = static_cast<uint8_t>(page >> 8);
        record[DataSize + 1] = static_cast<uint8_t>(page & 0xFF);
        collection.Reseal(page);
    }
}

}  // namespace

// Division drops a partial record, so stray bytes at the end don't change the result. The file
// must hold at least the header block, or the unsigned subtraction wraps.
int Collection::Pages() const
{
    return static_cast<int>((file.size() - HeaderBlock) / RecordSize);
}

size_t Collection::RecordAt(int page) const
{
    return HeaderBlock + size_t(page) * RecordSize;
}

std::vector<uint8_t> Collection::Data(int page) const
{
    const auto at = file.begin() + ptrdiff_t(RecordAt(page));
    return {at, at + DataSize};
}

// Reads the count from the header page that headerPages names, not through the allocation table,
// so it still works after SetEntry has spoiled the project's entry.
uint32_t Collection::Count(int project) const
{
    const uint8_t* header = file.data() + RecordAt(headerPages[size_t(project)]);
    return uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16 | uint32_t(header[3]) << 24;
}

// These words are stored high byte first, unlike the table's entries and the page count.
std::array<uint16_t, 3> Collection::References(int project) const
{
    const uint8_t* config = file.data() + RecordAt(headerPages[size_t(project)] + 1);
    std::array<uint16_t, 3> references{};
    for (int r = 0; r < 3; ++r)
        references[size_t(r)] = static_cast<uint16_t>(config[ReferencesAt + 2 * r] << 8 | config[ReferencesAt + 2 * r + 1]);
    return references;
}

// Sums the first 258 bytes modulo 256 and stores the negative. If they add up to 300, the sum is
// 44 and the checksum 212, and 300 + 212 = 512 is zero modulo 256. The page number bytes are
// covered too, so they must be set before.
void Collection::Reseal(int page)
{
    uint8_t* record = file.data() + RecordAt(page);
    uint8_t sum = 0;
    for (int i = 0; i < RecordSize - 1; ++i)
        sum = static_cast<uint8_t>(sum + record[i]);
    record[RecordSize - 1] = static_cast<uint8_t>(-sum);
}

// Changes only the number in the header page, low byte first. No pages are added, removed or
// moved, which is how GenInvalid makes counts disagree with the layout.
void Collection::SetCount(int project, uint32_t count)
{
    const int page = headerPages[size_t(project)];
    uint8_t* header = file.data() + RecordAt(page);
    for (int i = 0; i < 4; ++i)
        header[i] = static_cast<uint8_t>(count >> (8 * i));
    Reseal(page);
}

// Overwrites one four-byte table entry and leaves headerPages alone, so the project's own pages
// can still be found. The index must be below 64 to stay within the table's data.
void Collection::SetEntry(int index, uint16_t first, uint16_t second)
{
    uint8_t* table = file.data() + RecordAt(0);
    putLowFirst16(table + 4 * index, first);
    putLowFirst16(table + 4 * index + 2, second);
    Reseal(0);
}

// Expects the plan's vectors to have one element per project, pageOrder to hold each table index
// once, and at most 64 projects, since 64 entries of four bytes fill page 0's data.
Collection Build(const Plan& plan)
{
    const int projects = static_cast<int>(plan.counts.size());
    const int pages = 1 + std::accumulate(plan.counts.begin(), plan.counts.end(), 0);
    Collection collection;
    collection.startup = plan.startup;
    collection.headerPages.resize(size_t(projects));
    int next = 1;
    // Pages are handed out from page 1 in page order, but recorded by table index. Counts {3, 5}
    // with order {1, 0} put project 1 at page 1 and project 0 at page 6, in a file of 9 pages.
    for (const int project : plan.pageOrder) {
        collection.headerPages[size_t(project)] = next;
        next += plan.counts[size_t(project)];
    }

    // One generator supplies the filler and the later choices of type and firmware, so an extra
    // draw changes whatever is drawn after it.
    std::mt19937 bytes(plan.seed);
    collection.file.resize(HeaderBlock + size_t(pages) * RecordSize);
    // The filler goes in before any field, because it covers the whole file, header block
    // included.
    for (uint8_t& byte : collection.file)
        byte = static_cast<uint8_t>(bytes());
    collection.file[HeaderBlock - 1] = static_cast<uint8_t>(plan.startup);
    const auto data = [&](int page) { return collection.file.data() + collection.RecordAt(page); };

    // The table: the entries, then an end mark when there are fewer than
    // 64; what lies behind the end mark is read by no one.
    for (int i = 0; i < projects; ++i) {
        const auto first = static_cast<uint16_t>(collection.headerPages[size_t(i)]);
        // The second word is 0 or repeats the first; GenInvalid's EntryWords case breaks exactly
        // this.
        putLowFirst16(data(0) + 4 * i, first);
        putLowFirst16(data(0) + 4 * i + 2, plan.chained[size_t(i)] ? 0 : first);
    }
    // A full table has no end mark: at 64 projects it would fall at offset 256, on the page
    // number.
    if (projects < MaxEntries)
        putLowFirst16(data(0) + 4 * projects, 0xFFFF);

    for (int i = 0; i < projects; ++i) {
        const int first = collection.headerPages[size_t(i)];
        const int count = plan.counts[size_t(i)];
        uint8_t* header = data(first);
        for (int b = 0; b < 4; ++b)
            header[b] = static_cast<uint8_t>(uint32_t(count) >> (8 * b));
        // A programmer model's code, low byte first; only project 0's is held
        // against the programmers, the others' are of its model or any.
        const uint32_t type = i == 0 || bytes() % 2 == 0 ? plan.programmerType : bytes() % 14;
        for (int b = 0; b < 4; ++b)
            header[ProgrammerTypeAt + b] = static_cast<uint8_t>(type >> (8 * b));
        // No minimum firmware, or a decimal one.
        putText(header + MinimumFirmwareAt,
                bytes() % 2 == 0 ? std::string() : std::to_string(1 + bytes() % 4) + "." + std::to_string(bytes() % 100));
        putText(header + ToolVersionAt, plan.toolVersions[size_t(i)]);

        uint8_t* config = data(first + 1);
        for (int r = 0; r < 3; ++r) {
            const uint16_t reference = pageReference(plan.references[size_t(i)][size_t(r)], first, count, pages);
            config[ReferencesAt + 2 * r] = static_cast<uint8_t>(reference >> 8);
            config[ReferencesAt + 2 * r + 1] = static_cast<uint8_t>(reference & 0xFF);
        }
        // The configuration's own checksum makes bytes 32 to 137 sum to zero. The references at
        // 122 to 127 lie in that range, so they have to be written first.
        uint8_t sum = 0;
        for (int b = ConfigBlockAt; b < ConfigChecksumAt; ++b)
            sum = static_cast<uint8_t>(sum + config[b]);
        config[ConfigChecksumAt] = static_cast<uint8_t>(-sum);

        // A firmware update is a collection of another kind: no mark.
        if (data(first + 2)[FirmwareMarkAt] == 'C')
            data(first + 2)[FirmwareMarkAt] = 'c';
    }
    // Sealing comes last, since a record's checksum covers all the fields written above as well as
    // its page number.
    for (int page = 0; page < pages; ++page) {
        data(page)[DataSize] = static_cast<uint8_t>(page >> 8);
        data(page)[DataSize + 1] = static_cast<uint8_t>(page & 0xFF);
        collection.Reseal(page);
    }
    return collection;
}

// Draws are made inside exec, including the seeds for the shuffle and the filler, so RapidCheck
// controls all the randomness in a plan.
rc::Gen<Plan> GenPlan(int minProjects, int maxProjects, int maxPages, uint8_t programmerType)
{
    return rc::gen::exec([=] {
        Plan plan;
        plan.programmerType = programmerType;
        // Page 0 is the table and a project needs three pages, so 20 pages have room for (20 - 1)
        // / 3 = 6 projects. The minimum wins over maxPages: two projects take 7 pages even if
        // fewer were allowed.
        const int most = std::max(minProjects, std::min(maxProjects, (maxPages - 1) / 3));
        const int projects = *rc::gen::inRange(minProjects, most + 1);
        // Pages beyond each project's three, shared out by weight.
        const int spare = std::max(0, maxPages - 1 - 3 * projects);
        const int extra = *rc::gen::inRange(0, spare + 1);
        const auto weights =
            *rc::gen::container<std::vector<int>>(size_t(projects), rc::gen::inRange(0, 100));
        // Shares are rounded down, so their sum can't exceed the extra pages: 10 extra with
        // weights 1 and 2 give 3 and 6, hence counts 6 and 9. If all weights are zero, projects
        // keep three pages each.
        const int total = std::accumulate(weights.begin(), weights.end(), 0);
        for (int i = 0; i < projects; ++i)
            plan.counts.push_back(3 + (total == 0 ? 0 : extra * weights[size_t(i)] / total));
        plan.pageOrder.resize(size_t(projects));
        std::iota(plan.pageOrder.begin(), plan.pageOrder.end(), 0);
        std::mt19937 shuffle(*rc::gen::arbitrary<uint32_t>());
        std::shuffle(plan.pageOrder.begin(), plan.pageOrder.end(), shuffle);
        plan.chained = *rc::gen::container<std::vector<bool>>(size_t(projects), rc::gen::arbitrary<bool>());
        const auto reference = rc::gen::pair(rc::gen::inRange(0, 6), rc::gen::arbitrary<uint32_t>());
        // Each dereference is a new draw, so the three references are independent.
        for (int i = 0; i < projects; ++i)
            plan.references.push_back({*reference, *reference, *reference});
        for (int i = 0; i < projects; ++i) {
            const int major = *rc::gen::inRange(2, 100);
            // With major 2 the minor starts at 1, which keeps 2.0 out; versions run from 2.1 to
            // 99.99.
            const int minor = *rc::gen::inRange(major == 2 ? 1 : 0, 100);
            plan.toolVersions.push_back(std::to_string(major) + "." + std::to_string(minor));
        }
        // The upper bound of inRange is exclusive, so this gives 0 for none, or 1 up to the last
        // project.
        plan.startup = *rc::gen::inRange(0, projects + 1);
        plan.seed = *rc::gen::arbitrary<uint32_t>();
        return plan;
    });
}

rc::Gen<Collection> GenValid(int maxProjects, int maxPages, uint8_t programmerType)
{
    return rc::gen::map(GenPlan(1, maxProjects, maxPages, programmerType), Build);
}

// The names are indexed by the enum's value, so their order must match Rule, and a new rule needs
// its name at the same place and a higher RuleCount.
const char* NameOf(Rule rule)
{
    static const char* const names[RuleCount] = {
        "size", "checksum", "entry words", "no projects", "old tool", "count below three", "entry on the table",
        "entry past the file", "runs past the file", "overlap", "same page twice", "pages of no project",
        "start-up beyond", "configuration checksum", "too large"};
    return names[static_cast<int>(rule)];
}

rc::Gen<Invalid> GenInvalid(int maxProjects, int maxPages, uint8_t programmerType, int flashPages)
{
    return rc::gen::exec([=] {
        // Leaving out TooLarge by shortening the range works only while it is the last enumerator.
        const int rules = flashPages > 0 ? RuleCount : RuleCount - 1;
        const auto rule = static_cast<Rule>(*rc::gen::inRange(0, rules));
        // Both rules need a second project: one to run into, or one to name the same page.
        const bool twoAtLeast = rule == Rule::Overlap || rule == Rule::SamePageTwice;
        Invalid invalid{Build(*GenPlan(twoAtLeast ? 2 : 1, std::max(2, maxProjects), maxPages, programmerType)), rule, {}};
        Collection& c = invalid.collection;
        const int projects = c.Projects();
        const int pages = c.Pages();
        const int project = *rc::gen::inRange(0, projects);
        const std::vector<int> order = byPage(c);
        const uint32_t seed = *rc::gen::arbitrary<uint32_t>();
        switch (rule) {
        case Rule::Size:
            // Between 1 and 258 bytes are added, so the body can't become a whole number of
            // records.
            c.file.resize(c.file.size() + size_t(*rc::gen::inRange(1, RecordSize)), 0);
            invalid.reason = QStringLiteral("the selected file is of an incorrect size");
            break;
        case Rule::Checksum: {
            const int page = *rc::gen::inRange(0, pages);
            uint8_t& checksum = c.file[c.RecordAt(page) + RecordSize - 1];
            // Adding 1 to 255 modulo 256 always gives a different byte. There is no Reseal here,
            // as it would undo the damage.
            checksum = static_cast<uint8_t>(checksum + *rc::gen::inRange(1, 256));
            invalid.reason = QStringLiteral("Source File CRC is corrupted!\nRead a value of");
            break;
        }
        case Rule::EntryWords: {
            const auto first = static_cast<uint16_t>(c.headerPages[size_t(project)]);
            const auto second = *rc::gen::suchThat(rc::gen::arbitrary<uint16_t>(),
                                                   [first](uint16_t word) { return word != 0 && word != first; });
            c.SetEntry(project, first, second);
            invalid.reason = QStringLiteral("Invalid Project Header file, please re-select project.");
            break;
        }
        case Rule::NoProjects:
            // 0xFFFF in the first entry ends the table at once, so the second word may be
            // anything.
            c.SetEntry(0, 0xFFFF, *rc::gen::arbitrary<uint16_t>());
            invalid.reason = QStringLiteral("there are no projects found in the file");
            break;
        case Rule::OldTool: {
            const int page = c.headerPages[size_t(project)];
            putText(c.file.data() + c.RecordAt(page) + ToolVersionAt,
                    *rc::gen::element(std::string("2.0"), std::string("2"), std::string("1.99"), std::string("1.9"),
                                      std::string("0.5"), std::string(), std::string("2.00")));
            c.Reseal(page);
            // The rule's text, then which project broke it.
            invalid.reason = QStringLiteral("this project was built with an old version of Quistor.\nPlease re-build the "
                                            "projects from the QVR files with this version of Quistor and try again!\n\nThe "
                                            "project %1 '")
                                 .arg(project);
            break;
        }
        case Rule::ConfigChecksum: {
            const int page = c.headerPages[size_t(project)] + 1;
            uint8_t& checksum = c.file[c.RecordAt(page) + ConfigChecksumAt];
            checksum = static_cast<uint8_t>(checksum + *rc::gen::inRange(1, 256));
            // Resealing restores the record's checksum around the changed byte, leaving only the
            // configuration's own checksum wrong.
            c.Reseal(page);
            invalid.reason = QStringLiteral("the configuration of the project %1 '").arg(project);
            break;
        }
        case Rule::CountBelowThree: {
            const auto count = static_cast<uint32_t>(*rc::gen::inRange(0, 3));
            c.SetCount(project, count);
            invalid.reason = QStringLiteral("gives its page count as %1").arg(count);
            break;
        }
        case Rule::EntryOnTable:
            // Two zero words still satisfy the second-word rule, so only the page named is wrong.
            c.SetEntry(project, 0, 0);
            invalid.reason = QStringLiteral("project %1 starts at page 0, the page of the Project Allocation Table").arg(project);
            break;
        case Rule::EntryPastFile: {
            // Starts at the first page the file lacks and stops at 0xFFFE, because 0xFFFF would be
            // read as the end mark.
            const auto first = static_cast<uint16_t>(*rc::gen::inRange(pages, 0xFFFF));
            c.SetEntry(project, first, *rc::gen::arbitrary<bool>() ? 0 : first);
            invalid.reason = QStringLiteral("it starts at page %1, but the file holds pages 0 to %2").arg(first).arg(pages - 1);
            break;
        }
        case Rule::RunsPastFile: {
            // The last project in page order ends exactly at the file's end, so one page more
            // already runs past it. Growing another project would make it overlap its neighbour
            // instead.
            const int last = order.back();
            c.SetCount(last, c.Count(last) + static_cast<uint32_t>(*rc::gen::inRange(1, 100000)));
            invalid.reason = QStringLiteral("project %1 lies outside the file: it starts at page %2 with")
                                 .arg(last)
                                 .arg(c.headerPages[size_t(last)]);
            break;
        }
        case Rule::Overlap: {
            // Leaves out the last project in page order, which has none behind it to run into.
            const int at = *rc::gen::inRange(0, projects - 1);
            const int longer = order[size_t(at)];
            // Growth is limited to the pages behind the project, so it stays inside the file. A
            // project at page 1 with 3 pages in a file of 7 has 7 - 4 = 3 behind it and grows to
            // 4, 5 or 6.
            const int behind = pages - (c.headerPages[size_t(longer)] + int(c.Count(longer)));
            c.SetCount(longer, c.Count(longer) + static_cast<uint32_t>(*rc::gen::inRange(1, behind + 1)));
            invalid.reason = QStringLiteral(" overlap: project %1 has").arg(longer);
            break;
        }
        case Rule::SamePageTwice: {
            // A step of 1 to projects - 1, wrapped round, can't land on the same project: with
            // three projects, project 2 and step 1 give project 0.
            const int other = (project + *rc::gen::inRange(1, projects)) % projects;
            const auto first = static_cast<uint16_t>(c.headerPages[size_t(project)]);
            c.SetEntry(other, first, *rc::gen::arbitrary<bool>() ? 0 : first);
            invalid.reason = QStringLiteral("names page %1 twice").arg(first);
            break;
        }
        case Rule::PagesOfNoProject: {
            const uint32_t count = c.Count(project);
            // A shortened project keeps at least three pages, so CountBelowThree isn't broken too:
            // a count of 5 becomes 4 or 3. Otherwise records are appended that no count includes.
            if (count > 3 && *rc::gen::arbitrary<bool>())
                c.SetCount(project, count - static_cast<uint32_t>(*rc::gen::inRange(1, int(count) - 2)));
            else
                appendRecords(c, *rc::gen::inRange(1, 40), seed);
            invalid.reason = QStringLiteral(" to no project: ");
            break;
        }
        case Rule::StartupBeyond: {
            // The start-up number is 1-based, so projects + 1 is the first that doesn't exist, and
            // 255 is the most its single byte holds.
            const int startup = *rc::gen::inRange(projects + 1, 256);
            c.file[HeaderBlock - 1] = static_cast<uint8_t>(startup);
            c.startup = startup;
            invalid.reason = QStringLiteral("its start-up project is project %1").arg(startup);
            break;
        }
        case Rule::TooLarge: {
            // The project on the last pages grows past the flash.
            const int last = order.back();
            // Brings the total to between 1 and 4 pages over the flash: with 100 flash pages and
            // 40 in the file, 61 to 64 are added. The collection must not already exceed the
            // flash, or this could be zero or less.
            const int more = flashPages + 1 - pages + *rc::gen::inRange(0, 4);
            appendRecords(c, more, seed);
            // The last project takes over the appended pages, which would otherwise belong to no
            // project and break a second rule.
            c.SetCount(last, c.Count(last) + static_cast<uint32_t>(more));
            invalid.reason = QStringLiteral("There is insufficent room in the programmers' internal Flash");
            break;
        }
        }
        return invalid;
    });
}

}  // namespace collectiongen
