#include "Cp1252.h"

namespace {

// The characters of the bytes 0x80 to 0x9F; the rest of the upper half is
// Latin-1. Zero marks the bytes the code page leaves undefined.
constexpr char16_t UpperControls[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

}  // namespace

int Cp1252Byte(QChar c)
{
    const char16_t code = c.unicode();
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF))
        return code;
    for (int i = 0; i < 32; ++i) {
        if (UpperControls[i] != 0 && UpperControls[i] == code)
            return 0x80 + i;
    }
    return -1;
}

QChar Cp1252Char(unsigned char byte)
{
    if (byte >= 0x80 && byte < 0xA0 && UpperControls[byte - 0x80] != 0)
        return QChar(UpperControls[byte - 0x80]);
    return QChar(byte);
}
