/*
 * Keeps a JSON record of the rows a run has in work, so that a later run can settle those left
 * behind. Take locks a record file and reads its rows into left_, while rows_ holds this run's
 * own, one to a channel. A row is noted first by the values it can be found with, then by its id,
 * until Closed drops it or Leave moves it to left_. Each change rewrites the whole file, and
 * nothing is written before Take has succeeded.
 */
#include "engine/RowsRecord.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace results {

namespace {

// More records than programs that run at once from one folder.
constexpr int MostRecords = 64;

// The first record has no number: 1 gives RowsInWork, 2 gives RowsInWork-2.
QString recordName(int n)
{
    return n == 1 ? QStringLiteral("RowsInWork") : QStringLiteral("RowsInWork-%1").arg(n);
}

platform::RunningProcess holderFromJson(const QJsonObject& object)
{
    platform::RunningProcess holder;
    holder.machine = object.value(QStringLiteral("machine")).toString();
    holder.boot = object.value(QStringLiteral("boot")).toString();
    holder.id = object.value(QStringLiteral("process")).toInteger();
    holder.started = object.value(QStringLiteral("started")).toString();
    return holder;
}

QJsonObject holderToJson(const platform::RunningProcess& holder)
{
    return {{QStringLiteral("machine"), holder.machine},
            {QStringLiteral("boot"), holder.boot},
            {QStringLiteral("process"), qint64(holder.id)},
            {QStringLiteral("started"), holder.started}};
}

// Keys that rowToJson leaves out read back as empty, zero or false, so the two must agree on what
// an absent key means.
RowsRecord::Row rowFromJson(const QJsonObject& object)
{
    RowsRecord::Row row;
    row.channel = object.value(QStringLiteral("channel")).toInt();
    row.id = object.value(QStringLiteral("id")).toInt();
    row.made = ColumnsFromJson(object.value(QStringLiteral("made")).toArray());
    row.identity = object.value(QStringLiteral("identity")).toString();
    row.run = object.value(QStringLiteral("run")).toString();
    row.holder = holderFromJson(object.value(QStringLiteral("holder")).toObject());
    row.claimed = object.value(QStringLiteral("claimed")).toBool();
    row.restore = ColumnsFromJson(object.value(QStringLiteral("restore")).toArray());
    row.status = object.value(QStringLiteral("status")).toString();
    row.message = object.value(QStringLiteral("message")).toString();
    // A negative interval would wrap to a huge one in the cast (-1 to 4294967295), so it is raised
    // to 0 first.
    row.beatMs = uint32_t(std::max<qint64>(0, object.value(QStringLiteral("beat")).toInteger()));
    row.reached = object.value(QStringLiteral("reached")).toBool();
    row.drawn = ColumnsFromJson(object.value(QStringLiteral("drawn")).toArray());
    row.copied = object.value(QStringLiteral("copied")).toBool();
    return row;
}

QJsonObject rowToJson(const RowsRecord::Row& row)
{
    QJsonObject object{{QStringLiteral("channel"), row.channel}};
    // Once the id is known it alone names the row; the values it was made with are written only
    // until then.
    if (row.id > 0)
        object.insert(QStringLiteral("id"), row.id);
    else
        object.insert(QStringLiteral("made"), ColumnsToJson(row.made));
    for (const auto& [name, text] : {std::pair{"identity", &row.identity}, std::pair{"run", &row.run},
                                     std::pair{"status", &row.status}, std::pair{"message", &row.message}}) {
        if (!text->isEmpty())
            object.insert(QLatin1String(name), *text);
    }
    if (!row.holder.IsEmpty())
        object.insert(QStringLiteral("holder"), holderToJson(row.holder));
    if (row.claimed) {
        object.insert(QStringLiteral("claimed"), true);
        object.insert(QStringLiteral("restore"), ColumnsToJson(row.restore));
    }
    if (row.beatMs > 0)
        object.insert(QStringLiteral("beat"), qint64(row.beatMs));
    if (row.reached)
        object.insert(QStringLiteral("reached"), true);
    if (!row.drawn.isEmpty())
        object.insert(QStringLiteral("drawn"), ColumnsToJson(row.drawn));
    if (row.copied)
        object.insert(QStringLiteral("copied"), true);
    return object;
}

// The rows a record holds; those of a record written elsewhere (it names
// another file: copied from another folder, or of an older program) are
// known for copies.
QList<RowsRecord::Row> readRows(const QString& path)
{
    QList<RowsRecord::Row> rows;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    const QJsonObject record = QJsonDocument::fromJson(file.readAll()).object();
    const bool copied = record.value(QStringLiteral("file")).toString() != path;
    for (const QJsonValue& value : record.value(QStringLiteral("rows")).toArray()) {
        RowsRecord::Row row = rowFromJson(value.toObject());
        // The mark stays once set: the next write names this file as the record's own, and the
        // rows would otherwise pass for originals.
        row.copied = row.copied || copied;
        // A row with neither an id nor values to find it by could not be looked up in the table,
        // so it is dropped.
        if (row.id > 0 || !row.made.isEmpty())
            rows.append(row);
    }
    return rows;
}

}  // namespace

// Takes the first record whose lock is free, without waiting, so programs sharing a folder each
// get their own file. The rows are read only once the lock is held. A second call returns at once
// and reads nothing again. Call it before noting any row, since rows_ is emptied here; it returns
// false when none of the records can be locked.
bool RowsRecord::Take(const QString& folder)
{
    if (lock_)
        return true;
    QDir().mkpath(folder);
    for (int n = 1; n <= MostRecords; ++n) {
        const QString base = QDir(folder).filePath(recordName(n));
        auto lock = std::make_unique<platform::FileLock>(base + QStringLiteral(".lock"));
        if (!lock->tryLock(0))
            continue;
        lock_ = std::move(lock);
        path_ = base + QStringLiteral(".json");
        left_ = readRows(path_);
        rows_.clear();
        return true;
    }
    return false;
}

// Rows are matched whole, by Row's own comparison, so pass them as they were read from Left().
void RowsRecord::Forget(const QList<Row>& settled)
{
    const qsizetype removed = left_.removeIf([&settled](const Row& row) { return settled.contains(row); });
    if (removed > 0)
        write();
}

void RowsRecord::Opening(int channel, const ColumnValues& made, const QString& identity, const QString& run)
{
    replace(taking(channel, made, identity, run, false));
}

// Holder and interval are those of the moment the row is taken; SetInterval later raises the
// interval where needed.
RowsRecord::Row RowsRecord::taking(int channel, const ColumnValues& made, const QString& identity, const QString& run,
                                   bool claimed) const
{
    Row row;
    row.channel = channel;
    row.made = made;
    row.identity = identity;
    row.run = run;
    row.holder = holder_;
    row.claimed = claimed;
    row.beatMs = interval_;
    return row;
}

// A held row's interval only grows, because other runs judge from it when the hold has expired.
// With a row at 5000, setting 2000 leaves it so and only new rows get 2000, while 8000 raises it.
// The file is written once, after the loop.
void RowsRecord::SetInterval(uint32_t beatMs)
{
    interval_ = beatMs;
    bool longer = false;
    for (Row& row : rows_) {
        if (row.beatMs < beatMs) {
            row.beatMs = beatMs;
            longer = true;
        }
    }
    if (longer)
        write();
}

// Keeps the identity, run and holder that Opening noted, and puts the id in place of the values.
void RowsRecord::Opened(int channel, int id)
{
    Row row = InWork(channel).value_or(Row{});
    row.channel = channel;
    row.id = id;
    row.made.clear();
    replace(row);
}

void RowsRecord::Claiming(int channel, const ColumnValues& made, const QString& identity, const QString& run)
{
    replace(taking(channel, made, identity, run, true));
}

// Built anew rather than from the Claiming entry, so nothing noted as reached or drawn carries
// over. The restore values are what EndRow puts back when it hands the row back.
void RowsRecord::Claimed(int channel, int id, const QString& identity, const QString& run, const ColumnValues& restore)
{
    Row row = taking(channel, {}, identity, run, true);
    row.id = id;
    row.restore = restore;
    replace(row);
}

// Once set, this keeps EndRow from handing a claimed row back as untouched. Repeated calls return
// early and spare a write of the file.
void RowsRecord::Reached(int channel)
{
    std::optional<Row> row = InWork(channel);
    if (!row || row->reached)
        return;
    row->reached = true;
    replace(*row);
}

// The new values replace the earlier ones whole; they are not added to them.
void RowsRecord::Drawn(int channel, const ColumnValues& values)
{
    std::optional<Row> row = InWork(channel);
    if (!row || row->drawn == values)
        return;
    row->drawn = values;
    replace(*row);
}

void RowsRecord::Closed(int channel)
{
    const qsizetype removed = rows_.removeIf([channel](const Row& row) { return row.channel == channel; });
    if (removed > 0)
        write();
}

// Frees the channel for its next row while the end that could not be written waits in left_.
// SettleLeft then uses this status and message in place of its own, unless the status is empty.
// Both lists change before the single write, so the file does not lose the row in between.
void RowsRecord::Leave(int channel, const QString& status, const QString& message)
{
    std::optional<Row> row = InWork(channel);
    if (!row)
        return;
    row->status = status;
    row->message = message;
    rows_.removeIf([channel](const Row& held) { return held.channel == channel; });
    left_.append(*row);
    write();
}

// Gives a copy: a change to it counts only once it goes back through replace().
std::optional<RowsRecord::Row> RowsRecord::InWork(int channel) const
{
    const auto found = std::find_if(rows_.begin(), rows_.end(), [channel](const Row& row) { return row.channel == channel; });
    return found == rows_.end() ? std::nullopt : std::optional<Row>(*found);
}

// Removing by channel first is what keeps one row to a channel; an earlier row of that channel is
// forgotten. The argument must not refer into rows_, as the removal would destroy it before it is
// appended.
void RowsRecord::replace(const Row& row)
{
    rows_.removeIf([&row](const Row& held) { return held.channel == row.channel; });
    rows_.append(row);
    write();
}

void RowsRecord::write() const
{
    if (!lock_)
        return;
    QJsonArray rows;
    // Rows still to settle are written along with this run's own, so they outlast this run too;
    // whoever takes the record next reads both lists as left.
    for (const QList<Row>* list : {&left_, &rows_}) {
        for (const Row& row : *list)
            rows.append(rowToJson(row));
    }
    // Not forced to the disk: it is written three times a cycle, and what
    // a crash of the system may take back leaves at worst a row in work.
    // The record names the file it was written as: a copy of it in another
    // folder is known for one.
    ReplaceFile(path_, QJsonDocument(QJsonObject{{QStringLiteral("file"), path_}, {QStringLiteral("rows"), rows}}).toJson(QJsonDocument::Compact),
                false);
}

}  // namespace results
