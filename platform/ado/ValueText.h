#pragma once
// A value's text as a client library hands it over, decoded whole. Qt's
// own conversions drop a leading byte-order mark (U+FEFF), which in a
// value is a character like any other (the first field of a CSV file
// written on Windows carries one): a text read so would show, export and
// find its row as another text.
#include <QString>

namespace platform {

QString Utf8Value(const char* bytes, qsizetype size);
inline QString Utf8Value(const QByteArray& bytes)
{
    return Utf8Value(bytes.constData(), bytes.size());
}
QString Utf16Value(const char16_t* units, qsizetype size);

}  // namespace platform
