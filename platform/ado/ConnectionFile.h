#pragma once
// Connection files: a connection string kept in a file of its own, which a
// setting names as "FILE NAME=<path>" in place of the string itself. The
// layout is that of the data link files the programs were designed around,
// so such files can be copied over: an optional "[oledb]" header as the
// first line and ";" comment lines, then the connection string on a line of
// its own; the text is UTF-16 when it starts with a byte-order mark, else
// 8-bit.
#include <QString>

namespace platform {

// The prefix of a setting that names a connection file.
inline constexpr char ConnectionFilePrefix[] = "FILE NAME=";

// Whether a setting names a connection file (the prefix in upper case at
// its very start, as the settings write it).
bool NamesConnectionFile(const QString& setting);
// The path a "FILE NAME=" setting names; empty for any other setting.
QString ConnectionFilePath(const QString& setting);

// The connection string stored in a connection file; empty when the file
// cannot be read or holds none.
QString ReadConnectionFile(const QString& path);

// Writes a connection file in the data link layout: UTF-16 with a
// byte-order mark, the "[oledb]" header line, a comment line, then the
// string. The file is written beside its place and moved there whole, so a
// failed write leaves an existing file as it was. Throws std::runtime_error
// with the reason when the file cannot be written, and writes nothing for a
// string the file would not give back as it is (one with a line break, or
// one that starts with ";" or starts or ends with a blank).
void WriteConnectionFile(const QString& path, const QString& connection);

// The folder where the user keeps connection files:
// $XDG_CONFIG_HOME/Corvane/Data Links.
QString ConnectionFileFolder();

}  // namespace platform
