#pragma once
// The crash log: when the program dies of an exception nobody caught or of
// a fatal signal (segmentation fault, bus error, illegal instruction,
// arithmetic fault, abort), a report is appended to a log file before the
// program ends: the title, the date and time (UTC), what happened and the
// call stack. The program still ends as it would have without the log.
#include <QString>

namespace platform {

// Installs the handlers; a later call replaces the file and the title.
void InstallCrashLog(const QString& logFile, const QString& title);

}  // namespace platform
