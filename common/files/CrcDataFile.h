#pragma once
// CRC data files: target memory kept as page records (256 data bytes, the
// record number high byte first, a checksum byte that makes the record's
// 8-bit sum zero), numbered from 0, with nothing before or after them.
//
// A read in blocks of `blockSize` bytes stores the 256 bytes from offset
// i x blockSize as record i, so with 256-byte blocks the records hold
// consecutive pages and with smaller blocks they overlap.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <span>
#include <vector>

// The file for the first `length` bytes of a read area: length / blockSize
// records, at least one. The area must hold length + 256 bytes.
QByteArray CrcDataRecords(std::span<const uint8_t> area, int64_t length, int blockSize);

// The `count` bytes from offset `from` of the memory a file describes, each
// record's bytes placed at offset i x blockSize, so that the records of a
// read come back where they were read; erased where no record reaches.
// False with "Write File CRC failure" when the file is no whole number of
// records or a record's checksum is wrong.
bool CrcDataImage(std::span<const uint8_t> file, int blockSize, int64_t from, int64_t count, std::vector<uint8_t>& image,
                  QString& message);
