#pragma once
#include <QString>

class QWidget;
namespace platform {
class SingleInstance;
}

// The name a running Fendrel answers under; a second start raises it.
inline const QString FendrelInstanceName = QStringLiteral("TfFendrel");

// "FendrelErrors.log" in the program's folder, or in the temporary folder
// when the program's folder cannot be written.
QString FendrelCrashLogFile();

// A second start of the program brings `window` up maximised.
void RaiseOnRequest(platform::SingleInstance& instance, QWidget& window);
