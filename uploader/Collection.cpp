/*
 * Decodes a project collection file into a checked UploaderCollection and cuts single projects out
 * of it. Read loads the file and hands its bytes to Decode, which splits them into a header block
 * and a body of fixed-size records. Its checks run from the outside in: size, record checksums,
 * allocation table, page layout, each project's tool version and configuration checksum, and last
 * the start-up project. The first failure ends the decoding with a text for the user. The order
 * matters, because Record does no bounds check and later steps read pages that earlier ones have
 * proved to be there.
 */
#include "Collection.h"

#include "files/UtilsVCL.h"

#include <QFile>
#include <QLocale>
#include <QtEndian>
#include <algorithm>
#include <stdexcept>

namespace {

// Byte offsets within a page. FirstReferenceAt counts in a project's configuration page,
// ImageWordAt and FirmwareMarkAt in its third page, the others in its header page.
constexpr int VersionAt = 40;
constexpr int SecondTextAt = 8;
constexpr int SecondDateAt = 46;
constexpr int AuthorAt = 54;
constexpr int AuthorEnd = 119;
constexpr int DeviceAt = 127;
constexpr int MinimumFirmwareAt = 227;
constexpr int ToolVersionAt = 239;
constexpr int ToolVersionChars = 10;
constexpr int FirstReferenceAt = 122;
constexpr int ImageWordAt = 150;
constexpr int FirmwareMarkAt = 249;
// The length is given because the zero byte is part of the mark; without it the text would end at
// four characters.
const QByteArray FirmwareMark("CvU!\0", 5);
// A project's header, configuration and third records.
constexpr uint32_t LeadingRecords = 3;

// An 8-bit text that ends at a zero byte or where its room ends.
QByteArray textAt(std::span<const uint8_t> data, int at, int end)
{
    // `end` is exclusive and is not held against the size of `data`, so callers must pass one that
    // lies inside it. A text that fills its room needs no zero byte: from 8 to 40 it can have 32
    // characters.
    QByteArray text;
    for (int i = at; i < end && data[i] != 0; ++i)
        text += static_cast<char>(data[i]);
    return text;
}

QDateTime dateAt(std::span<const uint8_t> data, int at)
{
    return gByteDateTimeToDT(std::span<const uint8_t, 8>(data.subspan(at, 8)));
}

// The checksum byte a configuration record's data block needs: the two's
// complement of the 8-bit sum of the block before it.
uint8_t configChecksum(std::span<const uint8_t> config)
{
    // The sum wraps at 8 bits: a block adding up to 0x1F3 leaves 0xF3 and needs the checksum 0x0D,
    // since 0xF3 + 0x0D is 0x100.
    uint8_t sum = 0;
    for (int i = ProjectConfig::BlockAt; i < ProjectConfig::BlockChecksum; ++i)
        sum = static_cast<uint8_t>(sum + config[i]);
    return static_cast<uint8_t>(-sum);
}

// Page 0 is the allocation table and 0xFFFF an erased word: a page
// reference of either names no page.
bool namesNoPage(uint16_t reference)
{
    // Takes the word as it is stored. A reference already made relative to its project would no
    // longer show these two values.
    return reference == 0 || reference == 0xFFFF;
}

const char* const IncorrectSize =
    "Invalid File, the selected file is of an incorrect size!\nThis file may have been created with a previous "
    "version of QVR Manager.\nPlease create the project again.";

}  // namespace

ProjectListFields ProjectListFields::Of(std::span<const uint8_t, PageRecord::DataSize> header,
                                        std::span<const uint8_t, PageRecord::DataSize> config)
{
    // Works from two pages alone, without a collection. The page count is passed on as the header
    // gives it; Decode has checked it against the file by the time it calls this.
    ProjectListFields fields;
    fields.pageCount = qFromLittleEndian<quint32>(header.data());
    fields.name = textAt(config, 0, ProjectConfig::NameSize);
    fields.version = QStringLiteral("%1.%2.%3.%4")
                         .arg(header[VersionAt])
                         .arg(header[VersionAt + 1])
                         .arg(header[VersionAt + 2])
                         .arg(header[VersionAt + 3]);
    fields.buildDate = dateAt(header, ProjectHeader::BuildDateAt);
    fields.author = textAt(header, AuthorAt, AuthorEnd);
    return fields;
}

QString ProjectListFields::BuildDateText(const QString& separator) const
{
    // 30 December 1899 is day zero of the VCL's TDateTime, so a date not later than that counts as
    // not set.
    if (!buildDate.isValid() || buildDate.date() <= QDate(1899, 12, 30))
        return QStringLiteral("Not known");
    // Date and time follow the user's locale, so the text differs between machines and is for
    // display, not for reading back.
    const QLocale locale;
    return locale.toString(buildDate.date(), QLocale::ShortFormat) + separator
        + locale.toString(buildDate.time(), QLocale::ShortFormat);
}

namespace {

// Both ends are inclusive: 4 and 6 give "pages 4 to 6", 4 and 4 give "page 4".
QString pageRange(int first, int last)
{
    return first == last ? QStringLiteral("page %1").arg(first) : QStringLiteral("pages %1 to %2").arg(first).arg(last);
}

QString ofNoProject(int first, int last)
{
    return pageRange(first, last) + (first == last ? QStringLiteral(" belongs") : QStringLiteral(" belong"))
        + QStringLiteral(" to no project: ");
}

// Adds the full stop itself, so a reason is passed without one.
QString layoutRefused(const QString& reason)
{
    return QStringLiteral("Invalid Project Collection, ") + reason
        + QStringLiteral(".\nPlease re-build the collection and try again!");
}

// A project's pages as its allocation entry and its header give them.
struct ProjectPages {
    // Counted from 0, while the start-up project's number counts from 1.
    int index;  // its entry's place in the table
    int first;
    uint32_t count;

    // The page behind the last one: a project at page 4 with 3 pages ends at 7 and is shown as
    // pages 4 to 6. The cast cannot overflow, because a count is held against the file's size
    // before it is stored here.
    int End() const { return first + static_cast<int>(count); }
    QString Text() const
    {
        return QStringLiteral("project %1 has %2 pages (%3)").arg(index).arg(count).arg(pageRange(first, End() - 1));
    }
};

// The body is the image of a store: page 0 the allocation table, every
// other page a page of exactly one project, a project being its header
// page and the pages its count gives behind it. The table may list the
// projects in any order; they are judged by the pages they name. Nothing
// else in a project (its configuration's page references above all) says
// which pages it owns. A collection that breaks this would be uploaded and
// checked only in part, leaving old pages in the stores.
bool checkProjectLayout(const UploaderCollection& collection, const ProjectAllocationTable& table, QString& message)
{
    // Works in two passes. The first judges each table entry by itself and against those before
    // it, the second goes through the projects in page order looking for gaps and overlaps. The
    // table must have at least one entry, since the last check names the project before the gap;
    // Decode refuses an empty table first.
    const int records = collection.RecordCount();
    const int lastPage = records - 1;
    std::vector<ProjectPages> projects;
    for (size_t i = 0; i < table.entries.size(); ++i) {
        const int index = static_cast<int>(i);
        const int first = table.entries[i].headerPage;
        if (first == 0) {
            message = layoutRefused(QStringLiteral("project %1 starts at page 0, the page of the Project Allocation Table").arg(index));
            return false;
        }
        // Has to come before the page count is read, which takes the record at this page without a
        // bounds check.
        if (first >= records) {
            message = layoutRefused(QStringLiteral("project %1 lies outside the file: it starts at page %2, but the file "
                                                   "holds pages 0 to %3")
                                        .arg(index).arg(first).arg(lastPage));
            return false;
        }
        // Two entries with the same start are refused here, so the sorted list has strictly rising
        // first pages.
        for (const ProjectPages& other : projects) {
            if (other.first == first) {
                message = layoutRefused(QStringLiteral("the Project Allocation Table names page %1 twice: projects %2 and %3 "
                                                       "both start there")
                                            .arg(first).arg(other.index).arg(index));
                return false;
            }
        }
        // The count is the first four bytes of the project's header page, lowest byte first.
        const uint32_t count = qFromLittleEndian<quint32>(collection.Record(first).data());
        if (count < LeadingRecords) {
            message = layoutRefused(QStringLiteral("project %1 at page %2 gives its page count as %3, but a project has at "
                                                   "least %4 pages: its header, its configuration and its third page")
                                        .arg(index).arg(first).arg(count).arg(LeadingRecords));
            return false;
        }
        // Compares with the room left instead of adding count to first, which could overflow with
        // a huge count. With 10 records a project at page 7 may have at most 3 pages, 7 to 9.
        if (count > static_cast<uint32_t>(records - first)) {
            message = layoutRefused(QStringLiteral("project %1 lies outside the file: it starts at page %2 with %3 pages, "
                                                   "but the file holds pages 0 to %4")
                                        .arg(index).arg(first).arg(count).arg(lastPage));
            return false;
        }
        projects.push_back({index, first, count});
    }
    // Each project keeps its table index through the sort, so the messages still name it by its
    // place in the table.
    std::sort(projects.begin(), projects.end(),
              [](const ProjectPages& a, const ProjectPages& b) { return a.first < b.first; });
    // The page behind the project on the pages before.
    int next = 1;
    // Stays null until the first project has been passed. The overlap branch can use it unchecked:
    // next begins at 1 and no project starts below page 1, so the first one cannot overlap.
    const ProjectPages* before = nullptr;
    // After a project at page 1 with 3 pages next is 4. A following project at 5 leaves page 4
    // without an owner, one at 3 overlaps, and only one at 4 is accepted.
    for (const ProjectPages& project : projects) {
        const QString starts = QStringLiteral("project %1 starts at page %2").arg(project.index).arg(project.first);
        if (project.first > next) {
            message = layoutRefused(ofNoProject(next, project.first - 1)
                                    + (before ? before->Text() + QStringLiteral(", but ") + starts
                                              : QStringLiteral("no project starts before page %1").arg(project.first)));
            return false;
        }
        if (project.first < next) {
            message = layoutRefused(QStringLiteral("projects %1 and %2 overlap: ").arg(before->index).arg(project.index)
                                    + before->Text() + QStringLiteral(", but ") + starts);
            return false;
        }
        next = project.End();
        before = &project;
    }
    // No project reaches beyond the file, so next is at most the number of records, and what can
    // still be wrong is a rest of pages behind the last project.
    if (next < records) {
        message = layoutRefused(ofNoProject(next, lastPage) + before->Text()
                                + QStringLiteral(" and no project lies behind it, but the file holds pages 0 to %1")
                                      .arg(lastPage));
        return false;
    }
    return true;
}

// The header block's last byte names the project a programmer starts
// with, counted from 1; 0 names none.
bool checkStartupProject(const UploaderCollection& collection, QString& message)
{
    const int count = static_cast<int>(collection.projects.size());
    // With two projects 0, 1 and 2 pass and 3 is refused. The projects must have been filled in
    // before this is called.
    if (collection.startupProject <= count)
        return true;
    // The %2 stands in the text twice, and one arg call fills both places.
    message = QStringLiteral("Invalid Project Collection, its start-up project is project %1 (the last byte of the header "
                             "block), but the collection holds only %2 %3 (1 to %2; 0 for none).\nPlease re-build the "
                             "collection and try again!")
                  .arg(collection.startupProject)
                  .arg(count)
                  .arg(count == 1 ? QStringLiteral("project") : QStringLiteral("projects"));
    return false;
}

}  // namespace

bool UploaderCollection::Read(const QString& path, UploaderCollection& collection, QString& message)
{
    // When the file cannot be opened, the caller's collection is left as it was; from Decode on it
    // is overwritten.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        message = QStringLiteral("Unable to read the Project Collection file '%1': %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray contents = file.readAll();
    return Decode(std::span(reinterpret_cast<const uint8_t*>(contents.constData()), static_cast<size_t>(contents.size())),
                  path, collection, message);
}

bool UploaderCollection::Decode(std::span<const uint8_t> file, const QString& path, UploaderCollection& collection,
                                QString& message)
{
    // Clears whatever the caller's object held. A failure further down can leave it partly filled,
    // so its contents count only when true is returned.
    collection = UploaderCollection{};
    // The first condition also guards the second, whose unsigned subtraction would wrap for a file
    // shorter than the header block. A file of a header block alone passes here and is refused
    // later for having no projects.
    if (file.size() < static_cast<size_t>(HeaderSize) || (file.size() - HeaderSize) % PageRecord::Size != 0) {
        message = QString::fromLatin1(IncorrectSize);
        return false;
    }
    collection.header.assign(file.begin(), file.begin() + HeaderSize);
    collection.body.assign(file.begin() + HeaderSize, file.end());

    for (int page = 0; page < collection.RecordCount(); ++page) {
        const auto record = collection.Record(page);
        // The last byte of a record brings the 8-bit sum of the whole record to zero. The location
        // in the message counts from the first record, with the header block left out.
        uint8_t sum = 0;
        for (int i = 0; i < PageRecord::Size - 1; ++i)
            sum = static_cast<uint8_t>(sum + record[i]);
        const auto expected = static_cast<uint8_t>(-sum);
        if (record[PageRecord::Size - 1] != expected) {
            message = QStringLiteral("Source File CRC is corrupted!\nRead a value of %1 at location %2 should be %3")
                          .arg(record[PageRecord::Size - 1])
                          .arg(qint64(page) * PageRecord::Size + PageRecord::Size - 1)
                          .arg(expected);
            return false;
        }
    }

    ProjectAllocationTable table;
    if (collection.RecordCount() > 0) {
        QString tableMessage;
        // The decoder's own message is dropped in favour of one fixed text for the user.
        if (!ProjectAllocationTable::Decode(collection.Record(0).first<PageRecord::DataSize>(), table, tableMessage)) {
            message = QStringLiteral("Invalid Project Header file, please re-select project.");
            return false;
        }
    }
    // Reached both by a file without records and by a table that lists nothing.
    if (table.entries.empty()) {
        // A quote in the path is doubled, so that it does not look like the closing one.
        QString quoted = path;
        quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
        message = QStringLiteral("Invalid Project Collection, there are no projects found in the file '") + quoted
            + QStringLiteral("'.\nPlease add at least one Programming Project to this collection and then try again!");
        return false;
    }

    // Every project's pages must be in the file, and the headers must agree
    // on them, before any field is read.
    if (!checkProjectLayout(collection, table, message))
        return false;

    for (size_t i = 0; i < table.entries.size(); ++i) {
        // The two pages behind the header page are sure to exist, since the layout check demands
        // at least three pages of each project.
        const int first = table.entries[i].headerPage;
        const auto header = collection.Record(first);
        const auto config = collection.Record(first + 1);
        const auto third = collection.Record(first + 2);
        CollectionProject project;
        project.entry = table.entries[i];
        // Reads up to the end of the page's data and then cuts to ten characters, so a longer text
        // there is shortened, not refused.
        project.toolVersion = textAt(header, ToolVersionAt, PageRecord::DataSize).left(ToolVersionChars);
        // Which project it is, by its number and name: a collection holds up to 64.
        const QString named = QStringLiteral("project %1 '%2'").arg(i).arg(QString::fromLatin1(textAt(config, 0, ProjectConfig::NameSize)));
        if (!CheckToolVersion(QString::fromLatin1(project.toolVersion))) {
            message = QStringLiteral("Invalid Project Collection, this project was built with an old version of "
                                     "Quistor.\nPlease re-build the projects from the QVR files with this version of "
                                     "Quistor and try again!\n\nThe ")
                + named + QStringLiteral(" was built with Quistor ")
                + (project.toolVersion.isEmpty() ? QStringLiteral("of no version") : QString::fromLatin1(project.toolVersion))
                + QLatin1Char('.');
            return false;
        }
        // The programmer takes the configuration's data block only whole:
        // its checksum is held as every record's is.
        if (const uint8_t expected = configChecksum(config); config[ProjectConfig::BlockChecksum] != expected) {
            // The arg calls belong to the last literal alone. The project's name is joined on with
            // +, so a name containing something like %1 is not taken for a place to fill.
            message = QStringLiteral("Invalid Project Collection, the configuration of the ") + named
                + QStringLiteral(" is corrupted!\nRead a checksum of %1 at location %2 should be %3\nPlease re-build the "
                                 "collection and try again!")
                      .arg(config[ProjectConfig::BlockChecksum])
                      .arg(qint64(first + 1) * PageRecord::Size + ProjectConfig::BlockChecksum)
                      .arg(expected);
            return false;
        }
        // Assigns the base class part alone; the entry and tool version set above are kept.
        static_cast<ProjectListFields&>(project) =
            ProjectListFields::Of(header.first<PageRecord::DataSize>(), config.first<PageRecord::DataSize>());
        project.secondText = textAt(header, SecondTextAt, VersionAt);
        project.secondDate = dateAt(header, SecondDateAt);
        project.programmerType = ProjectHeader::FromPage(header.first<PageRecord::DataSize>()).ProgrammerType();
        project.device = qFromLittleEndian<quint32>(header.data() + DeviceAt);
        project.minimumFirmware = textAt(header, MinimumFirmwareAt, ToolVersionAt);
        // A reference to page 7 in a project starting at page 5 is stored as 2. The subtraction
        // wraps for a word that names no page: 0 becomes 65531, so such words have to be
        // recognised by their stored value, as SingleImage does.
        for (int r = 0; r < 3; ++r)
            project.relativeReferences[r] = static_cast<uint16_t>(
                qFromBigEndian<quint16>(config.data() + FirstReferenceAt + 2 * r) - first);
        // An erased word gives 1, any other value 3.
        project.image = qFromBigEndian<quint16>(third.data() + ImageWordAt) == 0xFFFF ? 1 : 3;
        // Adds up the projects' pages; the allocation table's page is not among them.
        collection.pages += static_cast<int>(project.pageCount);
        collection.projects.push_back(project);
    }

    // Follows the loop because the check compares this number with the projects read.
    collection.startupProject = collection.header.back();
    if (!checkStartupProject(collection, message))
        return false;
    const auto firstHeader = collection.ProjectHeaderRecord(0);
    collection.firmwareVersion =
        QStringLiteral("%1.%2.%3").arg(firstHeader[VersionAt]).arg(firstHeader[VersionAt + 1]).arg(firstHeader[VersionAt + 2]);
    const auto firstThird = collection.ProjectRecord2(0);
    // Compares all five bytes, the closing zero included, again in the first listed project alone.
    collection.firmwareUpdate =
        QByteArray(reinterpret_cast<const char*>(firstThird.data() + FirmwareMarkAt), FirmwareMark.size()) == FirmwareMark;
    return true;
}

std::span<const uint8_t, PageRecord::Size> UploaderCollection::Record(int page) const
{
    // Gives a view into the body, not a copy: it must not outlive the collection or a change to
    // its body. The page is not checked here, so callers must know that it lies in the file.
    return std::span<const uint8_t, PageRecord::Size>(body.data() + size_t(page) * PageRecord::Size, PageRecord::Size);
}

std::span<const uint8_t, PageRecord::Size> UploaderCollection::ProjectHeaderRecord(int index) const
{
    // The index is a place in the table. The other accessors and SingleImage rely on this test to
    // throw for an index out of range.
    if (index < 0 || index >= static_cast<int>(projects.size()))
        throw std::out_of_range("Invalid Project Index");
    return Record(projects[index].entry.headerPage);
}

std::span<const uint8_t, PageRecord::Size> UploaderCollection::ProjectConfigRecord(int index) const
{
    // Called for its index check; the result is not needed.
    ProjectHeaderRecord(index);
    return Record(projects[index].entry.headerPage + 1);
}

std::span<const uint8_t, PageRecord::Size> UploaderCollection::ProjectRecord2(int index) const
{
    ProjectHeaderRecord(index);
    return Record(projects[index].entry.headerPage + 2);
}

// Builds the store image of one project as if it were alone in a collection: a new table at page 0
// and the project's pages moved to page 1 onwards. The collection itself is not changed.
SingleProjectImage UploaderCollection::SingleImage(int index) const
{
    ProjectHeaderRecord(index);
    const CollectionProject& project = projects[index];
    SingleProjectImage image;
    // One record more than the project has pages, for the table: a project of 3 pages gives 4
    // records. The 0xFF fill remains in page 0 behind the table's bytes.
    image.bytes.assign(size_t(project.pageCount + 1) * PageRecord::Size, 0xFF);
    // Names a single project at page 1, which is where the copy below puts the header page.
    const uint8_t table[] = {0x01, 0x00, 0x01, 0x00};
    std::copy(std::begin(table), std::end(table), image.bytes.begin());
    const auto first = body.begin() + ptrdiff_t(project.entry.headerPage) * PageRecord::Size;
    std::copy(first, first + ptrdiff_t(project.pageCount) * PageRecord::Size, image.bytes.begin() + PageRecord::Size);
    // How many bytes the project has moved down: from page 5 that is four records, from page 1
    // nothing. From page 1 on, a position in the image plus this offset is the position in the
    // body.
    image.offset = (project.entry.headerPage - 1) * PageRecord::Size;

    // The configuration record: its page references move with the project
    // to page 1. A reference of 0 or 0xFFFF names no page and stays so.
    uint8_t* config = image.bytes.data() + 2 * PageRecord::Size;
    for (int r = 0; r < 3; ++r) {
        uint8_t* reference = config + FirstReferenceAt + 2 * r;
        // Tests the word as copied from the file. For a project from page 5 a reference to page 7
        // is held as 2 and becomes 3, the same page counted from the new start.
        if (!namesNoPage(qFromBigEndian<quint16>(reference)))
            qToBigEndian<quint16>(static_cast<quint16>(project.relativeReferences[r] + 1), reference);
    }
    // Must follow the loop, so that the checksum is taken over the references as they now stand.
    config[ProjectConfig::BlockChecksum] = configChecksum(std::span<const uint8_t>(config, PageRecord::DataSize));
    return image;
}

bool CheckToolVersion(const QString& version)
{
    // The parts are compared as numbers, not as text, so 2.10 is newer than 2.1. A part that is no
    // number counts as 0: "2.1b" and an empty version are refused, while any major version from 3
    // on passes whatever follows it.
    const QString point = QStringLiteral(".");
    const int major = gGetWord(version, 1, point).toInt();
    const int minor = gGetWord(version, 2, point).toInt();
    return major > 2 || (major == 2 && minor >= 1);
}

int FlashSizeOfType(TProgTypes type)
{
    switch (type) {
    case ptPindle:
        return 0x40000;
    case ptQVR4TAV1:
    case ptKestro:
    case ptKestro3:
        return 0x800000;
    case ptQVR3:
    case ptRQ2003:
    case ptQVR3TAV2:
    case ptRQ2009:
        return 0x400000;
    // A type without a case of its own ends up here unnoticed, so a new type with another size
    // needs its own case above.
    default:
        return 0x80000;
    }
}

QString FormatByteSize(double size, int decimals, const QString& unit)
{
    // The prefix carries the space between number and unit, which is why it is not empty for plain
    // bytes: 1536 with one decimal and "B" gives "1.5 KB". The unit is chosen before rounding, so
    // 1048575 without decimals reads "1024 KB".
    QString prefix = QStringLiteral(" ");
    if (size >= 1048576) {
        size /= 1048576;
        prefix = QStringLiteral(" M");
    } else if (size >= 1024) {
        size /= 1024;
        prefix = QStringLiteral(" K");
    }
    // The user's decimal separator, but no thousands separator: 1000 to
    // 1023 of a unit read "1023.0 B", not "1,023.0 B".
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // A number of a single character gets a space in front: 5 without decimals gives " 5 B".
    return locale.toString(size, 'f', decimals).rightJustified(2) + prefix + unit;
}

QString PadRight(const QString& text, int length)
{
    // Fills up with spaces on the right; a text that is already long enough is returned whole,
    // never cut, so a column can still be overrun.
    return text.size() >= length ? text : text.leftJustified(length);
}
