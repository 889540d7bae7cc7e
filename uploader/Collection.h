#pragma once
// A project collection as the uploader loads it: the header block, the body
// (a whole store image of page records, page 0 the allocation table) and
// what the wizard lists of each project. The records, the allocation table
// and the header and configuration fields are the project store's
// (files/ProjectStore.h); this adds the uploader's checks and the fields
// only it reads.
#include "files/ProjectStore.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

// What every project list shows of a project, from its header and
// configuration records.
struct ProjectListFields {
    uint32_t pageCount = 0;
    QByteArray name;
    QString version;      // "%u.%u.%u.%u" of the header's four version bytes
    QDateTime buildDate;  // day zero for none
    QByteArray author;

    static ProjectListFields Of(std::span<const uint8_t, PageRecord::DataSize> header,
                                std::span<const uint8_t, PageRecord::DataSize> config);
    // The build date as the lists show it: "Not known" for none.
    QString BuildDateText(const QString& separator) const;
};

// One row of the wizard's project list.
struct CollectionProject : ProjectListFields {
    AllocationEntry entry;
    QByteArray secondText;
    QDateTime secondDate;
    TProgTypes programmerType = ptNotKnown;
    uint32_t device = 0;
    QByteArray minimumFirmware;
    QByteArray toolVersion;  // its first 10 characters
    // The three page references of the configuration, counted from the
    // project's header page.
    std::array<uint16_t, 3> relativeReferences{};
    // Image 1, or 3 for a project whose third record's word at 150 is not 0xFFFF.
    int image = 1;
};

// One project as a store of its own: a record of an allocation table that
// names a single project at page 1, then the project's records, its
// configuration's page references moved to match (a reference that names
// no page, 0 or 0xFFFF, stays as it is).
struct SingleProjectImage {
    std::vector<uint8_t> bytes;
    // Where the project's header record lies in the collection body, less
    // one record: body offset minus this is the image offset.
    int offset = 0;

    int Size() const { return static_cast<int>(bytes.size()); }
};

struct UploaderCollection {
    static constexpr int HeaderSize = CollectionFile::HeaderAreaSize;

    std::vector<uint8_t> header;  // HeaderSize bytes once read
    std::vector<uint8_t> body;
    std::vector<CollectionProject> projects;
    // The allocation table plus every project's pages.
    int pages = 1;
    // 1-based, 0 = none: the header block's last byte.
    int startupProject = 0;
    bool firmwareUpdate = false;
    // Project 0's first three version bytes: a firmware update's version.
    QString firmwareVersion;

    // Reads and checks a collection file; false with the message the
    // operator sees. `path` names the file in the no-projects message.
    static bool Read(const QString& path, UploaderCollection& collection, QString& message);
    static bool Decode(std::span<const uint8_t> file, const QString& path, UploaderCollection& collection,
                       QString& message);

    int RecordCount() const { return static_cast<int>(body.size() / PageRecord::Size); }
    // A whole record of the body; the page must be below RecordCount().
    std::span<const uint8_t, PageRecord::Size> Record(int page) const;
    // The project's header record, the one after it and the one after that;
    // an index outside the projects throws std::out_of_range "Invalid
    // Project Index".
    std::span<const uint8_t, PageRecord::Size> ProjectHeaderRecord(int index) const;
    std::span<const uint8_t, PageRecord::Size> ProjectConfigRecord(int index) const;
    std::span<const uint8_t, PageRecord::Size> ProjectRecord2(int index) const;
    // The project at `index` as a store of its own; throws like
    // ProjectHeaderRecord for an index outside the projects.
    SingleProjectImage SingleImage(int index) const;
    // Pages x 256 bytes.
    int64_t UsedBytes() const { return int64_t(pages) * PageRecord::DataSize; }
};

// Whether the project-building tool's version ("major.minor") is 2.1 or later.
bool CheckToolVersion(const QString& version);
// The internal flash of a programmer model, in bytes.
int FlashSizeOfType(TProgTypes type);
// A size with a K or M prefix: 512.0 KB, 8.0 MB, 1023.0 B (the user's
// decimal separator).
QString FormatByteSize(double size, int decimals, const QString& unit);
// The text with blanks appended up to `length` characters.
QString PadRight(const QString& text, int length);
