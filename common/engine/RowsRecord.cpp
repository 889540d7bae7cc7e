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

QString recordName(int n)
{
    return n == 1 ? QStringLiteral("RowsInWork") : QStringLiteral("RowsInWork-%1").arg(n);
}

QList<RowsRecord::Row> readRows(const QString& path)
{
    QList<RowsRecord::Row> rows;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("rows")).toArray()) {
        const QJsonObject object = value.toObject();
        RowsRecord::Row row;
        row.channel = object.value(QStringLiteral("channel")).toInt();
        row.id = object.value(QStringLiteral("id")).toInt();
        row.made = ColumnsFromJson(object.value(QStringLiteral("made")).toArray());
        if (row.id > 0 || !row.made.isEmpty())
            rows.append(row);
    }
    return rows;
}

}  // namespace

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
        // The record lists older rows first: a channel's last one counts.
        for (const Row& row : std::as_const(left_)) {
            if (row.id > 0)
                lastOpened_.insert(row.channel, row.id);
        }
        return true;
    }
    return false;
}

void RowsRecord::ForgetLeft()
{
    if (left_.isEmpty())
        return;
    left_.clear();
    write();
}

void RowsRecord::Opening(int channel, const ColumnValues& made)
{
    replace({channel, 0, made});
}

void RowsRecord::Opened(int channel, int id)
{
    lastOpened_.insert(channel, id);
    replace({channel, id, {}});
}

void RowsRecord::Closed(int channel)
{
    const qsizetype removed = rows_.removeIf([channel](const Row& row) { return row.channel == channel; });
    if (removed > 0)
        write();
}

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
    for (const QList<Row>* list : {&left_, &rows_}) {
        for (const Row& row : *list) {
            QJsonObject object{{QStringLiteral("channel"), row.channel}};
            if (row.id > 0)
                object.insert(QStringLiteral("id"), row.id);
            else
                object.insert(QStringLiteral("made"), ColumnsToJson(row.made));
            rows.append(object);
        }
    }
    // Not forced to the disk: it is written three times a cycle, and what
    // a crash of the system may take back leaves at worst a row WAITING.
    ReplaceFile(path_, QJsonDocument(QJsonObject{{QStringLiteral("rows"), rows}}).toJson(QJsonDocument::Compact), false);
}

}  // namespace results
