#pragma once
// Typed values in target memory: the bytes a target write makes of a value
// of a script line, and the text a target read makes of the bytes it read.
// Numbers go high byte first, except the read of a WORD, which takes the
// low byte first.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// What a write of one typed value puts into the target.
struct EncodedValue {
    std::vector<uint8_t> bytes;
    // FILL: the byte that fills the whole write image.
    std::optional<uint8_t> fill;
};

// Encodes `value` as `type` ("BYTE", "WORD", "DWORD", "DWORD64", "BCD",
// "BCDDATE", "STRING", "HEXSTRING", "BLOCK", "FILL"; any other type writes
// nothing). `length` is the line's length argument. False with `message`
// for a BCDDATE value that is no date.
bool EncodeTargetValue(const QByteArray& type, const QByteArray& value, int64_t length, EncodedValue& encoded,
                       QString& message);

// Whether a read destination is a typed value rather than a file or the
// bare page buffer.
bool IsTargetValueType(const QByteArray& type);
// The text of the value that the first bytes of `bytes` hold (`length` of
// them for BCD, STRING and HEXSTRING).
QString DecodeTargetValue(const QByteArray& type, std::span<const uint8_t> bytes, int64_t length);
// The numeric types' value as an unsigned number, and its width in bits;
// nothing for the other types.
std::optional<uint64_t> TargetNumber(const QByteArray& type, std::span<const uint8_t> bytes, int& bits);

