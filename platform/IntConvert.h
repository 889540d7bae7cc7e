#pragma once
// The integer conversion of the platform the scripts and settings come from:
// leading blanks, an optional sign, then decimal digits, or hexadecimal
// digits after "$", "0x", "0X", "x" or "X". Trailing characters, an empty
// number and overflow fail. Hexadecimal text stands for the bits it gives
// ("$FFFFFFFF" is -1 as a 32-bit number).
#include <QByteArrayView>
#include <cstdint>
#include <optional>

namespace platform {

std::optional<int32_t> TryStrToInt(QByteArrayView text);
std::optional<int64_t> TryStrToInt64(QByteArrayView text);

}  // namespace platform
