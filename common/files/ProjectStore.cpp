/*
 * Turns the raw bytes of a project store into allocation tables, headers and configurations, and
 * writes the table, page records and configuration words back. ReadStoredProjects drives the
 * reading: it fetches page 0 through a caller-supplied PageReader, decodes the table and then
 * fetches two pages per entry. CollectionFile::Decode reuses that path with a reader over its own
 * body, while ProjectFile::Decode takes the two leading records directly. Decoders build their
 * result in locals or test the length first, so a failed decode leaves the caller's output object
 * as it was. Both checksums make an 8-bit sum zero and must be set after the bytes they cover.
 */
#include "files/ProjectStore.h"

#include "files/UtilsVCL.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <numeric>

namespace {

// Two 16-bit words; 64 entries of this size fill the 256 data bytes of page 0 exactly.
constexpr int EntrySize = 4;

// Adds up in unsigned int and keeps the low 8 bits: a total of 0x1234 gives 0x34.
uint8_t byteSum(std::span<const uint8_t> bytes)
{
    return static_cast<uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

// Bytes 34 12 read as 0x1234. The caller keeps `at` + 1 inside the span. For allocation table
// words only; page numbers and configuration words have the opposite byte order.
uint16_t lowFirstWord(std::span<const uint8_t> bytes, int at)
{
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

void putLowFirst(std::span<uint8_t> bytes, int at, uint16_t value)
{
    bytes[at] = static_cast<uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

QString hexWord(uint16_t value)
{
    return gIntToHex(QStringLiteral("0x"), 4, value);
}

bool readWholeFile(const QString& path, QByteArray& contents, QString& message)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        message = QStringLiteral("Failed to open ") + QFileInfo(path).fileName();
        return false;
    }
    contents = file.readAll();
    return true;
}

// A view, not a copy: `contents` must outlive the span. The decoders copy what they keep, so the
// callers' local buffers may go afterwards.
std::span<const uint8_t> bytesOf(const QByteArray& contents)
{
    return {reinterpret_cast<const uint8_t*>(contents.constData()), static_cast<size_t>(contents.size())};
}

// Skips whole 259-byte records but returns only the data part: record 1 gives bytes 259 to 514.
// The caller must have checked that the record lies within `bytes`.
std::span<const uint8_t, PageRecord::DataSize> dataOfRecord(std::span<const uint8_t> bytes, size_t record)
{
    return bytes.subspan(record * PageRecord::Size).first<PageRecord::DataSize>();
}

}  // namespace

// --- PageRecord --------------------------------------------------------------

PageRecord PageRecord::Make(uint16_t page, std::span<const uint8_t, DataSize> data)
{
    PageRecord record;
    std::copy(data.begin(), data.end(), record.bytes.begin());
    record.bytes[DataSize] = static_cast<uint8_t>(page >> 8);
    record.bytes[DataSize + 1] = static_cast<uint8_t>(page & 0xFF);
    // Comes last because the checksum covers the page number as well as the data.
    record.SetChecksum();
    return record;
}

uint16_t PageRecord::PageNumber() const
{
    return static_cast<uint16_t>(bytes[DataSize] << 8 | bytes[DataSize + 1]);
}

void PageRecord::SetChecksum()
{
    // The negated sum of the first 258 bytes: if they add up to 0x34, 0xCC is stored and the whole
    // record sums to 0x100, which is 0 in 8 bits.
    bytes[Size - 1] = static_cast<uint8_t>(-byteSum(std::span(bytes).first<Size - 1>()));
}

bool PageRecord::ChecksumOk() const
{
    return byteSum(bytes) == 0;
}

// --- ProjectAllocationTable ----------------------------------------------------

bool ProjectAllocationTable::Decode(std::span<const uint8_t, PageRecord::DataSize> data, ProjectAllocationTable& table,
                                    QString& message)
{
    std::vector<AllocationEntry> entries;
    for (int i = 0; i < MaxEntries; ++i) {
        const uint16_t first = lowFirstWord(data, i * EntrySize);
        const uint16_t second = lowFirstWord(data, i * EntrySize + 2);
        // Tested before the second word, so whatever follows an end mark cannot make the table
        // invalid.
        if (first == EndMark)
            break;
        if (second != 0 && second != first) {
            message = QStringLiteral("Invalid project allocation table: entry %1 holds the words %2 and %3")
                          .arg(i).arg(hexWord(first), hexWord(second));
            return false;
        }
        // Words 0x0005 0x0005 give page 5 unchained; 0x0005 0x0000 give page 5 chained to the
        // project before it.
        entries.push_back({first, second == 0});
    }
    table.entries = std::move(entries);
    return true;
}

bool ProjectAllocationTable::Encode(std::span<uint8_t, PageRecord::DataSize> data, QString& message) const
{
    // Both checks come before the first write, so a refused table leaves `data` untouched.
    if (entries.size() > MaxEntries) {
        message = QStringLiteral("A project allocation table holds at most %1 projects, not %2")
                      .arg(MaxEntries).arg(entries.size());
        return false;
    }
    const auto endMark = [](const AllocationEntry& entry) { return entry.headerPage == EndMark; };
    if (std::any_of(entries.begin(), entries.end(), endMark)) {
        message = QStringLiteral("Page %1 cannot hold a project header: its number ends the allocation table")
                      .arg(hexWord(EndMark));
        return false;
    }
    // The fill supplies the end mark too: with two entries, bytes 8 and 9 stay 0xFF and read back
    // as 0xFFFF. A full table of 64 overwrites every byte and has no mark.
    std::fill(data.begin(), data.end(), 0xFF);
    for (size_t i = 0; i < entries.size(); ++i) {
        const int at = static_cast<int>(i) * EntrySize;
        putLowFirst(data, at, entries[i].headerPage);
        putLowFirst(data, at + 2, entries[i].chained ? 0 : entries[i].headerPage);
    }
    return true;
}

// --- ProjectHeader -------------------------------------------------------------

ProjectHeader ProjectHeader::FromPage(std::span<const uint8_t, PageRecord::DataSize> data)
{
    ProjectHeader header;
    std::copy(data.begin(), data.end(), header.bytes.begin());
    return header;
}

TProgTypes ProjectHeader::ProgrammerType() const
{
    const uint8_t code = bytes[ProgrammerTypeAt];
    // ptNotKnown acts as the upper limit here, so a model whose value lies above it would read as
    // not known.
    return code > ptNotKnown ? ptNotKnown : static_cast<TProgTypes>(code);
}

QDateTime ProjectHeader::BuildDate() const
{
    return gByteDateTimeToDT(std::span(bytes).subspan<BuildDateAt, 8>());
}

// --- ProjectConfig -------------------------------------------------------------

ProjectConfig ProjectConfig::FromPage(std::span<const uint8_t, PageRecord::DataSize> data)
{
    ProjectConfig config;
    std::copy_n(data.begin(), Size, config.bytes.begin());
    return config;
}

QByteArray ProjectConfig::Name() const
{
    const auto end = std::find(bytes.begin(), bytes.end(), 0);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(end - bytes.begin()));
}

uint16_t ProjectConfig::Word(WordField field) const
{
    // The enumerator's value is the offset of the high byte: for FlashProgStart, bytes 114 and 115
    // holding 01 20 give page 0x0120.
    return static_cast<uint16_t>(bytes[field] << 8 | bytes[field + 1]);
}

// Leaves the block checksum stale; call SetBlockChecksum once the last word is set.
void ProjectConfig::SetWord(WordField field, uint16_t value)
{
    bytes[field] = static_cast<uint8_t>(value >> 8);
    bytes[field + 1] = static_cast<uint8_t>(value & 0xFF);
}

void ProjectConfig::SetBlockChecksum()
{
    // Sums bytes 32 to 136 and stores the result in byte 137, the block's last. The name in front
    // of the block does not count.
    bytes[BlockChecksum] = static_cast<uint8_t>(-byteSum(Block().first<BlockSize - 1>()));
}

bool ProjectConfig::BlockChecksumOk() const
{
    return byteSum(Block()) == 0;
}

// --- Reading a store -----------------------------------------------------------

bool ReadStoredProjects(const PageReader& readPage, std::vector<StoredProject>& projects, QString& message)
{
    // One record serves every fetch; FromPage copies the data out before the next read overwrites
    // it.
    PageRecord record;
    ProjectAllocationTable table;
    if (!readPage(0, record, message) || !ProjectAllocationTable::Decode(record.Data(), table, message))
        return false;

    std::vector<StoredProject> found;
    for (size_t i = 0; i < table.entries.size(); ++i) {
        StoredProject project;
        project.index = static_cast<int>(i);
        project.entry = table.entries[i];
        // The end mark is never a header page, so the page behind it has a number too.
        const uint16_t headerPage = project.entry.headerPage;
        if (!readPage(headerPage, record, message))
            return false;
        project.header = ProjectHeader::FromPage(record.Data());
        if (!readPage(static_cast<uint16_t>(headerPage + 1), record, message))
            return false;
        project.config = ProjectConfig::FromPage(record.Data());
        found.push_back(project);
    }
    projects = std::move(found);
    return true;
}

// The result points into `projects` and is valid only while that vector lives and is not changed.
const StoredProject* FindProject(const std::vector<StoredProject>& projects, const QByteArray& name)
{
    const auto named = [&name](const StoredProject& project) {
        return project.config.Name().compare(name, Qt::CaseInsensitive) == 0;
    };
    const auto found = std::find_if(projects.begin(), projects.end(), named);
    return found != projects.end() ? &*found : nullptr;
}

// --- Files ---------------------------------------------------------------------

bool ProjectFile::Decode(std::span<const uint8_t> file, ProjectFile& project, QString& message)
{
    // 2 x 259 = 518 bytes. Any longer file passes, whatever its length.
    constexpr size_t leadingSize = LeadingRecords * PageRecord::Size;
    if (file.size() < leadingSize) {
        message = QStringLiteral("Invalid project file: %1 bytes, shorter than its header and configuration records (%2 bytes)")
                      .arg(file.size()).arg(leadingSize);
        return false;
    }
    project.header = ProjectHeader::FromPage(dataOfRecord(file, 0));
    project.config = ProjectConfig::FromPage(dataOfRecord(file, 1));
    return true;
}

bool ProjectFile::Read(const QString& path, ProjectFile& project, QString& message)
{
    QByteArray contents;
    return readWholeFile(path, contents, message) && Decode(bytesOf(contents), project, message);
}

bool CollectionFile::Decode(std::span<const uint8_t> file, CollectionFile& collection, QString& message)
{
    // At least 16384 + 259 = 16643 bytes. This also guarantees one page in the body, so the last
    // page number in the message further down cannot wrap below zero.
    if (file.size() < HeaderAreaSize + PageRecord::Size) {
        message = QStringLiteral("Invalid collection file: %1 bytes, too short for its header area and allocation table")
                      .arg(file.size());
        return false;
    }
    const std::span<const uint8_t> body = file.subspan(HeaderAreaSize);
    if (body.size() % PageRecord::Size != 0) {
        message = QStringLiteral("Invalid collection file: its body of %1 bytes is not a whole number of %2-byte page records")
                      .arg(body.size()).arg(PageRecord::Size);
        return false;
    }

    std::vector<PageRecord> pages(body.size() / PageRecord::Size);
    for (size_t i = 0; i < pages.size(); ++i)
        std::copy_n(body.begin() + static_cast<ptrdiff_t>(i * PageRecord::Size), PageRecord::Size, pages[i].bytes.begin());

    // Bounds every page number the table names. With three pages, a header on page 2 is found but
    // its configuration page 3 is refused. The lambda refers to `pages`, so it must not be called
    // after the move below.
    const auto fromBody = [&pages](uint16_t page, PageRecord& record, QString& why) {
        if (page >= pages.size()) {
            why = QStringLiteral("Invalid collection file: a project names page %1, but the file holds pages 0 to %2")
                      .arg(page).arg(pages.size() - 1);
            return false;
        }
        record = pages[page];
        return true;
    };
    std::vector<StoredProject> projects;
    if (!ReadStoredProjects(fromBody, projects, message))
        return false;
    collection.pages = std::move(pages);
    collection.projects = std::move(projects);
    return true;
}

bool CollectionFile::Read(const QString& path, CollectionFile& collection, QString& message)
{
    QByteArray contents;
    return readWholeFile(path, contents, message) && Decode(bytesOf(contents), collection, message);
}

bool IsCollectionFileName(const QString& path)
{
    // suffix() is the text after the last dot, without the dot: "a.b.qvc" matches, "a.qvc.bak"
    // does not.
    return QFileInfo(path).suffix().compare(QStringLiteral("QVC"), Qt::CaseInsensitive) == 0;
}
