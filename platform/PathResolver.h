#pragma once
// Names from scripts and configuration files are upper-cased by the script
// reader and use "\" as a separator, while the file system here is
// case-sensitive. These helpers find the file such a name means.
#include <QString>

namespace platform {

// `name` relative to `base` (or absolute), "\" taken as "/", each path
// component matched without regard to case where no exact match exists.
// Returns the path of the existing file or folder, or an empty string.
QString ResolveExisting(const QString& base, const QString& name);

// True when the name has a folder part ("/" or "\" in it).
bool HasFolderPart(const QString& name);

}  // namespace platform
