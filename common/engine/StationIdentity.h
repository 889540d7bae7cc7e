#pragma once
// The identity of this station among the stations that share one results
// database, and the runs of the program under it. The engine records both
// with every row it creates or claims, so two stations whose channels
// carry the same names never take each other's rows. A station installed
// from another's disk image carries that station's identity (and a copy
// of its record of rows in work) until it is given its own; its runs are
// its own all the same, since each start of the program makes a new one.
#include <QString>

// Made once (the computer's name and a random part) and kept in the current
// user's registry store, key "Software\Corvane\Station", value "Identity".
QString StationIdentity();
// The file of the registry store that keeps it, for the operator.
QString StationIdentityFile();

// A new run's token: random, so that no copied folder holds it, and of a
// fixed length (RunTokenLength hexadecimal digits).
QString NewRunToken();
constexpr int RunTokenLength = 16;

// What a row made or claimed by a run carries in the main table's
// "Station" column: "<identity>#<run>"; the identity alone for a row of a
// program that knew no runs.
QString StationRunValue(const QString& identity, const QString& run);

// The condition that a (quoted) "Station" column names `identity`, by any
// run or none; the marks name the two parameters that BindSameIdentity
// fills in.
QString SameIdentityCondition(const QString& column, const QString& identityMark, const QString& runsMark);
// The values of those two parameters: the identity, and a LIKE pattern
// (escaped with "!") that takes the identity followed by any one run.
QString SameIdentityPattern(const QString& identity);
