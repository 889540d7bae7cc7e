#pragma once
// The message dialogs of a program with windows: every request of the
// platform's dialog functions (platform/Dialogs.h) is shown as a real modal
// message box or input dialog. Installed by the programs at start-up; tests
// keep a recording handler instead.
#include <QString>

// `title` heads every box (the program's name).
void InstallWidgetDialogs(const QString& title);
