#pragma once
#include <QString>

namespace platform {

// The folder that holds everything the programs keep "beside the program":
// their INI files, logs, pictures, scripts and the default database.
// CORVANE_HOME names it when set (tests and the demo), else the program's folder.
QString BaseFolder();

}  // namespace platform
