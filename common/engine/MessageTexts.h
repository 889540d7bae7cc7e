#pragma once
// Texts the script engine puts into its messages and records: the
// programmer's version, the advice after a time-out, a held incremental
// value and the time a cycle took.
#include <QDateTime>
#include <QString>
#include <cstdint>

// "Version 5.04K" from the 4 characters of a version reply.
QString versionText(const uint8_t* reply);

// The hint that a time-out ended an exchange, for a failure message.
QString timeoutAdvice(uint32_t timeoutMs);

// What a line is told when another program holds the incremental value `name`.
QString incrementalBusyMessage(const QString& name);

// The time since `start` as minutes and seconds ("nn:ss").
QString elapsedMinutesSeconds(const QDateTime& start);
