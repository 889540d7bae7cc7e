#pragma once
// Where a script keeps the values an incremental source gives its boards:
// the fields of the results database into which it reads back, from the
// target, what it wrote of the source there (the same memory at the same
// address).
#include "engine/ResultsRows.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The <table>.<field> references of `script` (its lines as the file gives
// them) that read back the values of `source` ("INC1").
QList<results::Reference> SourceReadBacks(const QList<QByteArray>& script, const QString& source);
