#pragma once
// The records of the programmers' project store and the files that carry
// it. A programmer keeps its projects in a flash store of 256-byte pages;
// the same pages travel over the link one at a time, fill the body of a
// project collection file (a whole store image) and make up a single
// project file (the pages of one project). Page 0 of a store is the
// allocation table; a project is a header page and the configuration page
// behind it.
//
// Every offset that comes from outside (a file, a programmer's page) is
// checked before it is used: a decode fails with a message instead of
// reading out of range. Multi-byte fields are high byte first, except the
// allocation table's words, which are low byte first.
#include "record/QVRInfo.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// One store page with its number and a checksum.
struct PageRecord {
    static constexpr int DataSize = 256;
    static constexpr int Size = 259;

    std::array<uint8_t, Size> bytes{};

    // The record of a page: its data, its number high byte first and the
    // checksum byte.
    static PageRecord Make(uint16_t page, std::span<const uint8_t, DataSize> data);

    std::span<const uint8_t, DataSize> Data() const { return std::span(bytes).first<DataSize>(); }
    uint16_t PageNumber() const;
    // Makes the 8-bit sum of the whole record zero.
    void SetChecksum();
    bool ChecksumOk() const;
};

// One project's entry in the allocation table.
struct AllocationEntry {
    uint16_t headerPage = 0;
    // The second word is 0: the project forms a chain with the one before
    // it. Otherwise the second word repeats the header page.
    bool chained = false;

    bool operator==(const AllocationEntry&) const = default;
};

// The data of page 0: 64 entries of two 16-bit words, low byte first.
struct ProjectAllocationTable {
    static constexpr int MaxEntries = 64;
    static constexpr uint16_t EndMark = 0xFFFF;

    // The projects in table order; a project's index is its position.
    std::vector<AllocationEntry> entries;

    // Reads the entries up to the first end mark (entries behind it are not
    // read), all 64 when there is none. An entry whose second word is
    // neither 0 nor its first word makes the whole table invalid.
    static bool Decode(std::span<const uint8_t, PageRecord::DataSize> data, ProjectAllocationTable& table,
                       QString& message);
    // The entries, an end mark when there are fewer than 64, and erased
    // bytes (0xFF) behind. Fails on more than 64 entries and on a header
    // page that reads as the end mark.
    bool Encode(std::span<uint8_t, PageRecord::DataSize> data, QString& message) const;
};

// The data of a project's header page. The engine reads two fields of it;
// the uploader reads more.
struct ProjectHeader {
    static constexpr int ProgrammerTypeAt = 119;
    static constexpr int BuildDateAt = 131;

    std::array<uint8_t, PageRecord::DataSize> bytes{};

    static ProjectHeader FromPage(std::span<const uint8_t, PageRecord::DataSize> data);
    // The programmer model the project was built for; a code the suite
    // does not know reads as ptNotKnown.
    TProgTypes ProgrammerType() const;
    // Day zero when the bytes hold no valid date.
    QDateTime BuildDate() const;
};

// The first 138 bytes of a project's configuration page: the project's
// name, then the data block (bytes 32-137) that the programmer is sent
// unchanged to select the project.
struct ProjectConfig {
    static constexpr int Size = 138;
    static constexpr int NameSize = 32;
    static constexpr int BlockAt = 32;
    static constexpr int BlockSize = Size - BlockAt;

    // Single bytes.
    enum ByteField : int {
        DeviceFamily = 52,
        FlashPageWords = 84,   // flash page size in 16-bit words, 0: no paging
        EepromPageBytes = 85,  // EEPROM page size in bytes, 0: no paging
        TimingA = 90,
        TimingB = 93,
        SubSetAlgorithm = 105,
        BlockChecksum = 137,
    };
    // 16-bit words, high byte first. The ranges are page numbers, their
    // ends exclusive.
    enum WordField : int {
        OptionFlags = 76,
        FlashBlankStart = 106,
        FlashBlankEnd = 108,
        EepromBlankStart = 110,
        EepromBlankEnd = 112,
        FlashProgStart = 114,
        FlashProgEnd = 116,
        EepromProgStart = 118,
        EepromProgEnd = 120,
        FuseLockFlags = 130,
    };

    std::array<uint8_t, Size> bytes{};

    static ProjectConfig FromPage(std::span<const uint8_t, PageRecord::DataSize> data);

    // The text up to the first NUL. A name that fills its 32 bytes runs on
    // into the data block, as far as the record goes.
    QByteArray Name() const;
    uint8_t Byte(ByteField field) const { return bytes[field]; }
    uint16_t Word(WordField field) const;
    void SetWord(WordField field, uint16_t value);
    std::span<const uint8_t, BlockSize> Block() const { return std::span(bytes).last<BlockSize>(); }
    // Makes the 8-bit sum of the data block zero; due after every change.
    void SetBlockChecksum();
    bool BlockChecksumOk() const;
};

// A project as its store holds it.
struct StoredProject {
    int index = 0;  // position of its entry in the allocation table
    AllocationEntry entry;
    ProjectHeader header;
    ProjectConfig config;
};

// Fetches one page of a store as a record; false with a message when the
// page cannot be had.
using PageReader = std::function<bool(uint16_t page, PageRecord& record, QString& message)>;

// The projects of a store in table order: the table from page 0, then each
// project's header page and the configuration page behind it.
bool ReadStoredProjects(const PageReader& readPage, std::vector<StoredProject>& projects, QString& message);

// The first project whose name equals `name` without regard to case (names
// from scripts arrive upper-cased); nullptr when there is none.
const StoredProject* FindProject(const std::vector<StoredProject>& projects, const QByteArray& name);

// A single project file: the header page's record, the configuration
// page's record, then the project's further pages, which loading does not
// read.
struct ProjectFile {
    static constexpr int LeadingRecords = 2;

    ProjectHeader header;
    ProjectConfig config;

    static bool Decode(std::span<const uint8_t> file, ProjectFile& project, QString& message);
    static bool Read(const QString& path, ProjectFile& project, QString& message);
};

// A project collection file (extension ".QVC"): a header area that only
// the uploader reads, then the body, a whole store image of page records,
// record i holding page i. The page number and checksum bytes of the body's
// records are not tested.
struct CollectionFile {
    static constexpr int HeaderAreaSize = 0x4000;

    std::vector<PageRecord> pages;
    std::vector<StoredProject> projects;

    // Fails on a body that is not a whole number of records or holds none,
    // on an invalid allocation table, and on a project whose header or
    // configuration page lies outside the body.
    static bool Decode(std::span<const uint8_t> file, CollectionFile& collection, QString& message);
    static bool Read(const QString& path, CollectionFile& collection, QString& message);
};

// Whether a file is a project collection: its extension, in any case, is ".QVC".
bool IsCollectionFileName(const QString& path);
