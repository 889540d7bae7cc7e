/*
 * Splits the query window's lines into batches, and turns lines into a history entry, back again
 * and into a menu caption.
 */
#include "QueryText.h"

#include "files/CommaText.h"

namespace {

// The longest history entry the menu shows whole.
constexpr int CaptionLength = 50;

}  // namespace

QList<QStringList> SplitBatches(const QStringList& lines)
{
    QList<QStringList> batches;
    QStringList batch;
    for (const QString& line : lines) {
        // The whole trimmed line must be GO, so "GO 5" or "go;" stays part of the batch.
        if (line.trimmed().toUpper() == QLatin1String("GO")) {
            batches << batch;
            batch.clear();
        } else {
            batch << line;
        }
    }
    for (const QString& line : batch) {
        if (!line.trimmed().isEmpty()) {
            batches << batch;
            break;
        }
    }
    return batches;
}

QString BatchText(const QStringList& lines)
{
    QString text;
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

QString HistoryEntry(const QStringList& lines)
{
    // The comma text functions work on bytes, so lines pass through them as UTF-8 in both
    // directions.
    QList<QByteArray> items;
    for (const QString& line : lines)
        items << line.toUtf8();
    return QString::fromUtf8(WriteCommaText(items));
}

QStringList HistoryLines(const QString& entry)
{
    QStringList lines;
    for (const QByteArray& item : ReadCommaText(entry.toUtf8()))
        lines << QString::fromUtf8(item);
    return lines;
}

QString HistoryCaption(const QString& entry)
{
    // Cut before the quotes are looked at: a shortened entry ends in dots and so keeps its opening
    // quote.
    QString caption = entry.size() > CaptionLength ? entry.left(CaptionLength) + QStringLiteral("...") : entry;
    // The size check keeps a lone quote from counting as both ends.
    if (caption.size() > 1 && caption.startsWith(QLatin1Char('"')) && caption.endsWith(QLatin1Char('"')))
        caption = caption.mid(1, caption.size() - 2);
    return caption;
}
