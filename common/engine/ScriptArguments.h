#pragma once
// The arguments of a script line: its fields, a page number, and the
// database assignment of SETDB and WAITDB.
#include <QByteArray>
#include <QString>
#include <cstdint>

// Field n (from 1) of a line split on the delimiter, without the blanks
// and control characters around it.
QByteArray trimmedField(const QByteArray& text, int n, const QByteArray& delimiter);

// A page number argument: its low 16 bits, 0 for an argument with "$".
uint16_t pageArgument(const QByteArray& argument);

// SETDB and WAITDB: "@<table>.<field>=<value>", or "@<field>=<value>"
// for the main table; the value ends at its first "=".
struct DbAssignment {
    QString table;
    QString field;
    QString value;
};
DbAssignment dbAssignment(const QByteArray& line);
