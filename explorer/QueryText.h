#pragma once
// The texts of the query window: its SQL split into batches at "GO" lines,
// and its lines as one entry of the query history (comma text: the lines
// joined by ",", a line with a blank, a control character, a comma or a
// double quote in double quotes with inner quotes doubled; one empty line
// is written as two double quotes).
#include <QList>
#include <QString>
#include <QStringList>

// The batches in order. A line that reads "GO" (any case, blanks around)
// ends a batch and belongs to none; a "GO" with nothing before it gives an
// empty batch. After the last line the batch gathered since the last "GO"
// comes only when one of its lines is not blank.
QList<QStringList> SplitBatches(const QStringList& lines);

// The text a batch runs as: each line followed by CR LF.
QString BatchText(const QStringList& lines);

QString HistoryEntry(const QStringList& lines);
QStringList HistoryLines(const QString& entry);
// An entry as the history menu lists it: cut to 50 characters and "...",
// and without the double quotes around a one-line query.
QString HistoryCaption(const QString& entry);
