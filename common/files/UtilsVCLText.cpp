// Field splitting, replacement and number/byte conversions on 8-bit text.
#include "files/UtilsVCL.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace {

template <class Text>
Text fieldOf(const Text& text, int field, const Text& delimiter)
{
    // An empty delimiter would never move on through the text.
    if (field < 1 || delimiter.isEmpty())
        return Text();
    qsizetype start = 0;
    for (int i = 1;; ++i) {
        const qsizetype found = text.indexOf(delimiter, start);
        if (found < 0)
            return i == field ? text.mid(start) : Text();
        if (i == field)
            return text.mid(start, found - start);
        start = found + delimiter.size();
    }
}

template <class Text>
Text replacedOnce(Text text, const Text& from, const Text& to)
{
    // An empty old text occurs nowhere (it would otherwise match at the front).
    const qsizetype found = text.isEmpty() || from.isEmpty() ? -1 : text.indexOf(from);
    if (found >= 0)
        text.replace(found, from.size(), to);
    return text;
}

}  // namespace

QByteArray gGetWord(const QByteArray& text, int field, const QByteArray& delimiter)
{
    return fieldOf(text, field, delimiter);
}

QString gGetWord(const QString& text, int field, const QString& delimiter)
{
    return fieldOf(text, field, delimiter);
}

QByteArray ReplaceString(const QByteArray& text, const QByteArray& from, const QByteArray& to)
{
    return replacedOnce(text, from, to);
}

QString ReplaceString(const QString& text, const QString& from, const QString& to)
{
    return replacedOnce(text, from, to);
}

QString gIntToHex(const QString& prefix, int width, int64_t value)
{
    if (width == -1) {
        width = 0;  // 2^56 and above: the value's own digits
        for (int digits = 2; digits <= 14; digits += 2)
            if (value < (int64_t(1) << (4 * digits))) {
                width = digits;
                break;
            }
    }
    // A 64-bit value has no more than 16 digits to pad to.
    width = std::clamp(width, 0, 16);
    return prefix + QString::number(uint64_t(value), 16).toUpper().rightJustified(width, QLatin1Char('0'));
}

bool StringToBuffer(const QByteArray& hexText, std::span<uint8_t> buffer)
{
    const size_t count = size_t(hexText.size() / 2);
    if (buffer.size() < count)
        return false;
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        const char* pair = hexText.constData() + 2 * i;
        const auto [end, error] = std::from_chars(pair, pair + 2, bytes[i], 16);
        if (error != std::errc() || end != pair + 2)
            return false;
    }
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    return true;
}

void swapWord(uint16_t& value)
{
    value = swappedWord(value);
}

uint16_t swappedWord(uint16_t value)
{
    return uint16_t((value << 8) | (value >> 8));
}

// An alignment of 0 counts as 1: every address is its own block.
uint32_t AlignStartAddress(uint32_t address, uint32_t alignment)
{
    return address & (0u - std::max(alignment, 1u));
}

uint32_t AlignEndAddress(uint32_t address, uint32_t alignment)
{
    alignment = std::max(alignment, 1u);
    return ((address + alignment) & (0u - alignment)) - 1;
}
