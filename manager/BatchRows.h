#pragma once
// The rows a channel's batch report lists: those its figures count.
#include "AdoQuery.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class TQVRScript;

// Opens `rows` on the rows of the programmer `programmer` and the batch id
// `batch` that passed or failed (a cycle under way, cut short or cut off by
// a lost line counts as neither), written since `start` (where it is
// valid), by the runs `runs` of this station ("Station" values), or by its
// identity alone (rows of a program that knew no runs), where the main
// table records stations. Database errors throw.
void OpenBatchRows(platform::AdoQuery& rows, TQVRScript& engine, const QString& programmer, const QString& batch,
                   const QDateTime& start, const QStringList& runs);
