#pragma once
// The Western European 8-bit code page that the RTF documents of the SQL
// editor declare (\ansicpg1252): which characters it holds and their bytes.
#include <QChar>

// The byte of a character in the code page; -1 for a character it lacks.
int Cp1252Byte(QChar c);
// The character of a byte; a byte the code page leaves undefined stands for
// the control character of the same number.
QChar Cp1252Char(unsigned char byte);
