#pragma once
// The rows of a result held compactly: each row one block of bytes with its
// values one after the other (a number in its 4 or 8 bytes, a text as
// UTF-8), where a QVariant a value and a heap block for every text took
// five times as much for a table of short texts and numbers. Long texts,
// byte strings (a blob of many megabytes) and values of any other type are
// kept aside as they came, so reading them shares them rather than copying.
//
// Values read back as they were given (a text's leading byte-order mark
// too), but that a null reads back as an untyped null.
#include "AdoCursor.h"

#include <QStringEncoder>
#include <QVariant>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class PackedRows {
public:
    // Drops every row; the rows to come have `width` values each.
    void Reset(int width);
    int Size() const { return static_cast<int>(rows_.size()); }

    void Append(platform::ResultRow&& row);
    void Replace(int index, platform::ResultRow&& row);
    void Erase(int index);

    platform::ResultRow Row(int index) const;
    QVariant Value(int index, int column) const;

private:
    using Block = std::unique_ptr<char[]>;

    Block Pack(platform::ResultRow&& row);
    // The start of a column's value in a block.
    const char* Find(const char* block, int column) const;
    // Decodes the value at `at` and moves past it.
    QVariant Unpack(const char*& at) const;
    // Gives back the kept-aside values of a block that goes.
    void Release(const char* block);
    quint32 KeepAside(QVariant&& value);

    int width_ = 0;
    std::deque<Block> rows_;
    std::vector<QVariant> aside_;
    std::vector<quint32> freeAside_;
    // The bytes of the row being packed, reused from row to row.
    std::vector<char> packing_;
    QStringEncoder utf8_ {QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
};
