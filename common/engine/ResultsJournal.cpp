/*
 * Stores row writes that wait outside the database in a text file, one JSON object to a line. Keep
 * appends a line and forces it to the disk, Kept reads the lines back, and Replace puts a shorter
 * or changed list in their place. Between calls the only state is the path; the file is opened
 * anew each time. Replace writes just the list it is given, so a caller that reads with Kept and
 * then replaces must let no Keep come in between.
 */
#include "engine/ResultsJournal.h"

#include "DatabaseError.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <fcntl.h>
#include <unistd.h>

namespace results {

namespace {

// A value with its type, so that it is bound as it was: [type, text].
QJsonArray ValueToJson(const QVariant& value)
{
    // Null has a type of its own, so it comes back as an invalid QVariant and not as empty text.
    if (value.isNull())
        return {QStringLiteral("null"), QString()};
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        // Whole numbers travel as text because a JSON number may be read as a double, which is
        // exact only up to 2^53: 9007199254740993 would come back as 9007199254740992.
        return {QStringLiteral("int"), value.toString()};
    case QMetaType::Double:
    case QMetaType::Float:
        return {QStringLiteral("real"), value.toString()};
    case QMetaType::QDateTime:
        // This format keeps the milliseconds, which plain Qt::ISODate would drop.
        return {QStringLiteral("time"), value.toDateTime().toString(Qt::ISODateWithMs)};
    default:
        return {QStringLiteral("text"), value.toString()};
    }
}

// The way back is by group, not by exact type: an Int returns as a 64-bit integer and a Float as a
// double. An unknown or missing type falls through to text.
QVariant ValueFromJson(const QJsonArray& typed)
{
    const QString type = typed.at(0).toString();
    const QString text = typed.at(1).toString();
    if (type == QLatin1String("null"))
        return {};
    if (type == QLatin1String("int"))
        return text.toLongLong();
    if (type == QLatin1String("real"))
        return text.toDouble();
    if (type == QLatin1String("time"))
        return QDateTime::fromString(text, Qt::ISODateWithMs);
    return text;
}

}  // namespace

// An array of pairs, such as [["Status",["text","Failed"]]], keeps the columns in their order; a
// JSON object would sort them by name.
QJsonArray ColumnsToJson(const ColumnValues& values)
{
    QJsonArray columns;
    for (const auto& [column, value] : values)
        columns.append(QJsonArray{column, ValueToJson(value)});
    return columns;
}

ColumnValues ColumnsFromJson(const QJsonArray& columns)
{
    ColumnValues values;
    for (const QJsonValue& column : columns)
        values.append({column.toArray().at(0).toString(), ValueFromJson(column.toArray().at(1).toArray())});
    return values;
}

namespace {

// The position of each name is the number of its KeptWrite::Row value, used in both directions, so
// the two orders must change together. The names also stand in files already written: renaming one
// makes Kept skip those lines.
const QString RowNames[] = {QStringLiteral("cycle"), QStringLiteral("new"), QStringLiteral("first"), QStringLiteral("project")};

QByteArray Line(const KeptWrite& write)
{
    QJsonObject object{{QStringLiteral("id"), write.id},
                       {QStringLiteral("table"), write.table},
                       {QStringLiteral("main"), write.mainRow},
                       {QStringLiteral("values"), ColumnsToJson(write.values)},
                       {QStringLiteral("board"), ColumnsToJson(write.board)},
                       {QStringLiteral("whileStatus"), write.whileStatus},
                       {QStringLiteral("lostInsert"), write.lostInsert}};
    // Written only where they say more than a file kept before them did.
    if (write.row != KeptWrite::Row::Cycle)
        object.insert(QStringLiteral("row"), RowNames[int(write.row)]);
    if (!write.optional.isEmpty())
        object.insert(QStringLiteral("optional"), QJsonArray::fromStringList(write.optional));
    if (write.mayBeMade)
        object.insert(QStringLiteral("mayBeMade"), true);
    if (!write.reason.isEmpty())
        object.insert(QStringLiteral("reason"), write.reason);
    // Compact output has no line breaks, and those inside values are escaped, so one write is
    // exactly one line. Kept depends on this as it reads line by line.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

[[noreturn]] void ThrowCannotKeep(const QString& path)
{
    throw platform::EDatabaseError(
        QStringLiteral("Cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
}

// Writes all of `bytes` to a new or appended file and, with `toDisk`,
// forces it to the disk.
void WriteFile(const QString& path, const QByteArray& bytes, int flags, bool toDisk = true)
{
    const QByteArray native = QFile::encodeName(path);
    // The caller's flags decide what happens to old content: O_APPEND adds to it, O_TRUNC clears
    // it. O_CLOEXEC keeps the descriptor from programs started meanwhile.
    const int file = ::open(native.constData(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0)
        ThrowCannotKeep(path);
    qsizetype done = 0;
    // One call may take only part of the bytes. If 60 of 100 are taken, the next call starts at
    // offset 60 with the other 40. An interrupted call is simply repeated.
    while (done < bytes.size()) {
        const ssize_t written = ::write(file, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        // Zero bytes written counts as a failure too, or the loop could run on without progress.
        if (written <= 0) {
            ::close(file);
            ThrowCannotKeep(path);
        }
        done += written;
    }
    // Until fsync succeeds the bytes may exist only in memory, so its failure is thrown like a
    // failed write.
    if (toDisk && ::fsync(file) != 0) {
        ::close(file);
        ThrowCannotKeep(path);
    }
    ::close(file);
}

// The name of a new or renamed file belongs to its folder, which has to be flushed separately from
// the file. This is an extra effort: failures are not reported to the caller.
void SyncFolder(const QString& path)
{
    const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

}  // namespace

// Returning normally means the line was written and fsync accepted it; a missing path or a failed
// write throws, so the caller can tell that nothing is promised.
void ResultsJournal::Keep(const KeptWrite& write) const
{
    if (path_.isEmpty())
        throw platform::EDatabaseError(QStringLiteral("No file is set to keep results in."));
    // Has to be asked before WriteFile, which creates the file. Only a new file needs its folder
    // flushed; later lines do not change the folder's entry.
    const bool created = !QFileInfo::exists(path_);
    WriteFile(path_, Line(write), O_APPEND);
    if (created)
        SyncFolder(path_);
}

// An unset path or a file that cannot be opened gives an empty list, the same as nothing kept.
QList<KeptWrite> ResultsJournal::Kept() const
{
    QList<KeptWrite> kept;
    QFile file(path_);
    if (path_.isEmpty() || !file.open(QIODevice::ReadOnly))
        return kept;
    while (!file.atEnd()) {
        // A line that does not parse, such as one cut short by a crash, gives an empty object and
        // is skipped; the lines after it are still read.
        const QJsonObject object = QJsonDocument::fromJson(file.readLine()).object();
        if (object.isEmpty())
            continue;
        KeptWrite write;
        write.id = object.value(QStringLiteral("id")).toInt();
        write.table = object.value(QStringLiteral("table")).toString();
        write.mainRow = object.value(QStringLiteral("main")).toBool();
        write.values = ColumnsFromJson(object.value(QStringLiteral("values")).toArray());
        write.board = ColumnsFromJson(object.value(QStringLiteral("board")).toArray());
        write.whileStatus = object.value(QStringLiteral("whileStatus")).toString();
        write.lostInsert = object.value(QStringLiteral("lostInsert")).toBool();
        // A kind of write this program does not know is not guessed at.
        const QString row = object.value(QStringLiteral("row")).toString(RowNames[0]);
        // A line without "row" has been given the first name, "cycle", matching Line, which leaves
        // that kind out.
        const auto known = std::find(std::begin(RowNames), std::end(RowNames), row);
        if (known == std::end(RowNames))
            continue;
        // The index is the enum value: "first" is found at 2 and becomes Row(2).
        write.row = KeptWrite::Row(known - std::begin(RowNames));
        for (const QJsonValue& column : object.value(QStringLiteral("optional")).toArray())
            write.optional.append(column.toString());
        write.mayBeMade = object.value(QStringLiteral("mayBeMade")).toBool();
        write.reason = object.value(QStringLiteral("reason")).toString();
        kept.append(write);
    }
    return kept;
}

// An empty list removes the file instead of leaving an empty one, and the next Keep creates it
// again.
void ResultsJournal::Replace(const QList<KeptWrite>& remaining) const
{
    if (remaining.isEmpty()) {
        QFile::remove(path_);
        SyncFolder(path_);
        return;
    }
    QByteArray bytes;
    for (const KeptWrite& write : remaining)
        bytes += Line(write);
    ReplaceFile(path_, bytes, true);
}

// Until the rename the old file stays untouched, so an error while writing leaves its content in
// force.
void ReplaceFile(const QString& path, const QByteArray& bytes, bool toDisk)
{
    // A new file, renamed over the old one: a crash leaves one or the other.
    const QString next = path + QStringLiteral(".new");
    // With toDisk the bytes reach the disk before the rename, or a crash could leave the final
    // name on a file without its content. O_TRUNC clears a ".new" left from an interrupted
    // attempt.
    WriteFile(next, bytes, O_TRUNC, toDisk);
    if (::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData()) != 0)
        ThrowCannotKeep(path);
    if (toDisk)
        SyncFolder(path);
}

}  // namespace results
