/*
 * Packs each row into one heap block: first the marks, then for each column a tag byte and the
 * data that tag calls for. Append and Replace encode through Pack; Row decodes a block from front
 * to back, while Value lets Find jump by mark and skip the rest. Values that do not go inline sit
 * in a list shared by all rows, and the block holds only their slot number, so Release has to run
 * before a block is dropped. Blocks store neither their width nor their size: every walk relies on
 * width_, which changes only in Reset, together with dropping the rows.
 */
#include "PackedRows.h"

#include "ValueText.h"

#include <cstring>

using platform::ResultRow;

namespace {

// The first byte of each packed value. Null, False and True have no data after it. A new tag needs
// its size in Skip as well as its cases in Pack and Unpack, or every later column of the row is
// misread.
enum Tag : char { Null, False, True, Int32, Int64, Double, Text, Bytes, Aside };

// Every so many columns a block notes where the next value starts, so that
// a value of a wide row is found without going through all before it.
constexpr int ColumnsPerMark = 16;
// Longer texts and byte strings are kept aside; a shorter one's UTF-8
// length fits the 16 bits a block gives it.
constexpr qsizetype LongestInline = 1024;

using Length = quint16;

size_t MarkBytes(int width)
{
    // The first 16 columns need no mark, as they start right after the marks: width 16 takes 0
    // bytes, 17 takes 4 and 33 takes 8.
    return width > 0 ? static_cast<size_t>((width - 1) / ColumnsPerMark) * sizeof(quint32) : 0;
}

template <typename T>
void Put(std::vector<char>& out, T value)
{
    // Values lie at any address in a block, without alignment, so they are copied bytewise here
    // and in Take rather than through a cast pointer.
    const size_t at = out.size();
    out.resize(at + sizeof(T));
    std::memcpy(out.data() + at, &value, sizeof(T));
}

template <typename T>
T Take(const char*& at)
{
    T value;
    std::memcpy(&value, at, sizeof(T));
    at += sizeof(T);
    return value;
}

// Moves past the value at `at`.
void Skip(const char*& at)
{
    switch (*at++) {
    case Int32: at += sizeof(qint32); return;
    case Int64: at += sizeof(qint64); return;
    case Double: at += sizeof(double); return;
    case Text:
    // The right side of the assignment is evaluated first, so `at` is already past the length when
    // the length is added to it.
    case Bytes: at += Take<Length>(at); return;
    case Aside: at += sizeof(quint32); return;
    default: return;
    }
}

}  // namespace

void PackedRows::Reset(int width)
{
    width_ = width;
    rows_.clear();
    aside_.clear();
    freeAside_.clear();
}

void PackedRows::Append(ResultRow&& row)
{
    rows_.push_back(Pack(std::move(row)));
}

void PackedRows::Replace(int index, ResultRow&& row)
{
    // Packed before the old row is released, so the old row is still whole if packing throws.
    Block block = Pack(std::move(row));
    Release(rows_[index].get());
    rows_[index] = std::move(block);
}

void PackedRows::Erase(int index)
{
    Release(rows_[index].get());
    rows_.erase(rows_.begin() + index);
}

ResultRow PackedRows::Row(int index) const
{
    ResultRow row(width_);
    const char* at = rows_[index].get() + MarkBytes(width_);
    for (QVariant& value : row)
        value = Unpack(at);
    return row;
}

QVariant PackedRows::Value(int index, int column) const
{
    const char* at = Find(rows_[index].get(), column);
    return Unpack(at);
}

PackedRows::Block PackedRows::Pack(ResultRow&& row)
{
    // Clears the previous row but keeps the buffer's capacity, and leaves room for the marks,
    // which are filled in as their columns are reached.
    packing_.assign(MarkBytes(width_), 0);
    for (int column = 0; column < width_; ++column) {
        if (column > 0 && column % ColumnsPerMark == 0) {
            // Offsets count from the start of the block, marks included. Column 16 fills mark 0,
            // column 32 mark 1.
            const auto start = static_cast<quint32>(packing_.size());
            std::memcpy(packing_.data() + (column / ColumnsPerMark - 1) * sizeof(quint32), &start, sizeof start);
        }
        QVariant& value = row[column];
        // Tested before the type, which is why a null loses its type.
        if (value.isNull()) {
            packing_.push_back(Null);
            continue;
        }
        // A case that stores its value inline continues with the next column; one that breaks
        // leaves the value to be kept aside below.
        switch (value.typeId()) {
        case QMetaType::Bool:
            packing_.push_back(value.toBool() ? True : False);
            continue;
        case QMetaType::Int:
            packing_.push_back(Int32);
            Put<qint32>(packing_, value.toInt());
            continue;
        case QMetaType::LongLong:
            packing_.push_back(Int64);
            Put<qint64>(packing_, value.toLongLong());
            continue;
        case QMetaType::Double:
            packing_.push_back(Double);
            Put<double>(packing_, value.toDouble());
            continue;
        case QMetaType::QString: {
            const QString text = value.toString();
            // A text that UTF-8 cannot carry whole (half a surrogate pair) is kept as it came.
            if (text.size() > LongestInline || !QStringView(text).isValidUtf16())
                break;
            packing_.push_back(Text);
            const size_t lengthAt = packing_.size();
            // Makes room for the longest possible encoding, then cuts back to the length written.
            // 1024 UTF-16 units give at most 3072 bytes, well within Length.
            packing_.resize(lengthAt + sizeof(Length) + utf8_.requiredSpace(text.size()));
            // Taken after the resize, which may move the buffer.
            char* const start = packing_.data() + lengthAt + sizeof(Length);
            const auto length = static_cast<Length>(utf8_.appendToBuffer(start, text) - start);
            std::memcpy(packing_.data() + lengthAt, &length, sizeof length);
            packing_.resize(lengthAt + sizeof(Length) + length);
            continue;
        }
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            if (bytes.size() > LongestInline)
                break;
            packing_.push_back(Bytes);
            Put<Length>(packing_, static_cast<Length>(bytes.size()));
            packing_.insert(packing_.end(), bytes.begin(), bytes.end());
            continue;
        }
        default:
            break;
        }
        packing_.push_back(Aside);
        Put<quint32>(packing_, KeepAside(std::move(value)));
    }
    Block block(new char[packing_.size()]);
    std::memcpy(block.get(), packing_.data(), packing_.size());
    return block;
}

const char* PackedRows::Find(const char* block, int column) const
{
    const char* at = block + MarkBytes(width_);
    int from = 0;
    // For column 35 this reads mark 1, starts at column 32 and skips three values.
    if (column >= ColumnsPerMark) {
        const char* mark = block + (column / ColumnsPerMark - 1) * sizeof(quint32);
        at = block + Take<quint32>(mark);
        from = column - column % ColumnsPerMark;
    }
    for (; from < column; ++from)
        Skip(at);
    return at;
}

QVariant PackedRows::Unpack(const char*& at) const
{
    // Each case has to leave `at` on the next value's tag, since Row decodes all columns with one
    // pointer.
    switch (*at++) {
    case False: return false;
    case True: return true;
    case Int32: return Take<qint32>(at);
    case Int64: return static_cast<qlonglong>(Take<qint64>(at));
    case Double: return Take<double>(at);
    case Text: {
        const Length length = Take<Length>(at);
        at += length;
        return platform::Utf8Value(at - length, length);
    }
    case Bytes: {
        const Length length = Take<Length>(at);
        at += length;
        return QByteArray(at - length, length);
    }
    case Aside: return aside_[Take<quint32>(at)];
    default: return {};
    }
}

void PackedRows::Release(const char* block)
{
    const char* at = block + MarkBytes(width_);
    for (int column = 0; column < width_; ++column) {
        if (*at == Aside) {
            // A second pointer, so that Skip below still starts at the tag.
            const char* index = at + 1;
            const quint32 slot = Take<quint32>(index);
            // Emptying the slot lets go of a large value at once. The slot itself stays, because
            // other blocks refer to theirs by index.
            aside_[slot] = QVariant();
            freeAside_.push_back(slot);
        }
        Skip(at);
    }
}

quint32 PackedRows::KeepAside(QVariant&& value)
{
    // Freed slots are used again before the list grows.
    if (freeAside_.empty()) {
        aside_.push_back(std::move(value));
        return static_cast<quint32>(aside_.size() - 1);
    }
    const quint32 slot = freeAside_.back();
    freeAside_.pop_back();
    aside_[slot] = std::move(value);
    return slot;
}
