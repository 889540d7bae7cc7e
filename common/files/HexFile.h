#pragma once
// Intel HEX files: the reader fills a memory image the caller owns, the
// writer saves a range of bytes at its target addresses.
//
// Records handled: 00 data, 01 end of file, 02 extended segment address
// (base = segment x 16) and 04 extended linear address (base = value x
// 65536). Addresses are worked out in 64 bits, so no base, however large,
// can place data before or past the image: such data is dropped and the
// image's flags say so.
#include <QString>
#include <cstdint>
#include <span>

struct HexImage {
    // Load results.
    enum Error : int {
        NoError = 0,
        CannotOpen = 1,
        ReadFailed = 2,  // also: the file held no data byte
        BadRecord = 3,
        BadChecksum = 4,
    };
    enum Flag : unsigned {
        DataCut = 1,       // a record reached at or beyond the image's end
        DataAfterEnd = 4,  // data records after the end-of-file record were ignored
    };

    // The image, prefilled by the caller; byte n holds address n.
    std::span<uint8_t> buffer;
    // Lowest address stored; buffer.size() when nothing was stored.
    int64_t lowest = 0;
    // One past the end of the highest record stored (after cutting).
    int64_t highest = 0;
    // Bytes copied into the buffer (a byte written twice counts twice).
    int64_t loaded = 0;
    int error = NoError;
    unsigned flags = 0;
};

// Reads the file into the image. True when the end of the file was reached
// (also when no data byte was loaded: then `error` is ReadFailed); false on
// any other error, which `error` names. The image keeps what was stored
// before a bad record.
bool loadHexFile(const QString& fileName, HexImage& image);

// Writes `data`, its first byte at target address `start`, as a HEX file
// (CR LF line ends), replacing any existing file. Ranges that end within
// 1 MiB address their 64 KiB blocks with segment records, larger ones with
// extended linear address records. False when the file cannot be written
// or the range passes 4 GiB.
bool SaveHexFile(const QString& fileName, std::span<const uint8_t> data, uint32_t start);
