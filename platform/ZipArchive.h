#pragma once
// Script archives: a (possibly password-protected) zip file unpacked into a
// folder in this process, so the password never appears on a command line.
#include <QByteArray>
#include <QString>

namespace platform {

// Unpacks every file of `archive` into `targetFolder`, overwriting files of
// the same name. Nothing is written unless every entry could be read: a
// wrong password or a damaged entry leaves the folder as it was. An entry
// whose path would leave the folder (absolute, "..", a drive name) refuses
// the whole archive. False with the reason in `error`.
bool ExtractArchive(const QString& archive, const QByteArray& password, const QString& targetFolder, QString& error);

}  // namespace platform
