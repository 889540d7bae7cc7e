#pragma once
#include <QString>

// "Version A.B (Build C.D)" from the version a program file carries, or
// "Unable to determine version".
QString GetFileVersionText(const QString& path);
