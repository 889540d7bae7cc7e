#pragma once
// Script archives: a (possibly password-protected) zip file unpacked into a
// folder in this process, so the password never appears on a command line.
#include <QByteArray>
#include <QString>

namespace platform {

// Unpacks every file of `archive` into `targetFolder`, overwriting files of
// the same name. All or nothing: the entries are written to a hidden folder
// inside the target and moved into place only when every one was written,
// so a wrong password, a damaged entry or a file that cannot be written
// leaves the folder as it was. An entry whose path would leave the folder
// (absolute, "..", a drive name), an entry over 64 MiB or an archive
// unpacking to more than 256 MiB in all refuses the whole archive before
// anything is written. False with the reason in `error`.
bool ExtractArchive(const QString& archive, const QByteArray& password, const QString& targetFolder, QString& error);

}  // namespace platform
