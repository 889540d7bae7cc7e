#pragma once
// For the demonstration (scripts/demo): a program's window saved as a PNG
// file once some seconds have passed, when an environment variable names
// the file. Nothing else reads these variables.
#include <QWidget>

// `fileVariable` names the file; `fileVariable` + "_AFTER" the seconds,
// `defaultSeconds` when it is unset or no number.
void ScheduleScreenshot(QWidget& window, const char* fileVariable, int defaultSeconds);
