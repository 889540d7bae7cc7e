// SQLite through its own library: a file in this process.
#include "Dialects.h"

#include "AdoConnection.h"
#include "AdoProviders.h"
#include "AdoSchema.h"
#include "AdoStatement.h"
#include "ResultColumns.h"
#include "SqliteCatalog.h"
#include "StatementCancel.h"

#include <QHash>
#include <QSqlError>
#include <QSqlField>
#include <sqlite3.h>

namespace platform {

namespace {

class Sqlite final : public SqlDialect {
public:
    QString Name() const override { return QStringLiteral("SQLite"); }
    ClientLibrary Client() const override { return ClientLibrary::Sqlite; }
    DatabaseProduct Product() const override { return DatabaseProduct::SQLite; }
    bool ServedByServer() const override { return false; }

    void SessionOpened(AdoConnection& connection) const override
    {
        // SQLite reads the file only now, so this is also where a file that
        // is no database fails. The journal mode, once set, stays with the
        // file: only the program's own database gets one.
        RunStatement(connection, connection.SqliteAccessMode() == SqliteAccess::OwnDatabase
                                     ? QStringLiteral("PRAGMA journal_mode=WAL")
                                     : QStringLiteral("SELECT COUNT(*) FROM sqlite_master"));
    }
    std::unique_ptr<StatementCancel> StatementCanceller(const AdoConnection& connection) const override
    {
        return SqliteInterrupt(connection);
    }
    // The connection's own wait for another connection's lock reads it
    // (StatementCancel.h).
    int KeepLockWait(const AdoConnection&, int ms) const override { return ms < 0 ? SqliteBusyTimeoutMs : ms; }
    bool WaitedForLock(const QSqlError& error, const OdbcCodes&) const override
    {
        return error.nativeErrorCode() == QString::number(SQLITE_BUSY);
    }
    void BeginWrite(const AdoConnection& connection) const override { RunStatement(connection, QStringLiteral("BEGIN"))->finish(); }
    void CommitWrite(const AdoConnection& connection) const override { RunStatement(connection, QStringLiteral("COMMIT"))->finish(); }
    void RollbackWrite(const AdoConnection& connection) const override { RunStatement(connection, QStringLiteral("ROLLBACK"))->finish(); }
    void HoldToReading(AdoConnection& connection, bool readOnly) const override
    {
        RunStatement(connection, readOnly ? QStringLiteral("PRAGMA query_only = ON") : QStringLiteral("PRAGMA query_only = OFF"));
    }

    bool ReturnsWrittenRows() const override { return true; }
    QString HoldsAsRead(const QString& column, const QString& mark, const ColumnInfo&, const QVariant& read, bool, bool) const override
    {
        return SqliteHoldsAsRead(column, mark, read);
    }
    // A key or UNIQUE column declared ON CONFLICT REPLACE (or IGNORE)
    // would have a write delete another row (or do nothing) and report
    // success.
    QString ConflictRule() const override { return QStringLiteral("OR ABORT"); }
    bool KeepsAnyValueInAnyColumn() const override { return true; }
    bool KeepsTextLength() const override { return false; }

    NewRowKey NewRowKeyOf(const AdoConnection& connection, const TableName& table, const QStringList& key) const override
    {
        return sqlite::NewRowKeyOf(connection, table.name, key, NewRowKey::Way::ReturnedRow);
    }

    // SQLite types a result's columns by the values they hold: a column of
    // a table takes the type its table declares.
    void TypeResultColumns(const AdoConnection& connection, const QSqlRecord& record, std::vector<ResultColumn>& columns) const override
    {
        QHash<QString, QHash<QString, FieldType>> declared;
        for (int i = 0; i < record.count(); ++i) {
            ResultColumn& column = columns[i];
            if (column.table.isEmpty())
                continue;
            if (!declared.contains(column.table)) {
                QHash<QString, FieldType>& types = declared[column.table];
                for (const ColumnInfo& info : AdoSchema(connection).KnownColumns(column.table))
                    types.insert(info.name.toLower(), info.dataType);
            }
            column.type = declared[column.table].value(column.name.toLower(), column.type);
        }
    }

    QList<TableName> Tables(const AdoConnection& connection, TableKind kind) const override { return sqlite::Tables(connection, kind); }
    QList<ColumnInfo> Columns(const AdoConnection& connection, const TableName& table) const override
    {
        return sqlite::Columns(connection, table.name);
    }
    QStringList PrimaryKey(const AdoConnection& connection, const TableName& table) const override
    {
        return sqlite::PrimaryKey(connection, table.name);
    }
    QList<IndexInfo> Indexes(const AdoConnection& connection, const TableName& table) const override
    {
        return sqlite::Indexes(connection, table.name);
    }
};

}  // namespace

QString SqliteHoldsAsRead(const QString& column, const QString& mark, const QVariant& read)
{
    // A value not read from the column (a key as written) as a value of
    // its type.
    if (!read.isValid())
        return QStringLiteral("%1 = :%2").arg(column, mark);
    // The column's own comparison first, which an index of it serves (in
    // the column's collation, 'ab' is 'AB' where it folds case, and 1 is
    // 1.0 whatever the collation), then the storage class, and a text by
    // its bytes.
    QString storageClass = QStringLiteral("text");
    switch (read.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        storageClass = QStringLiteral("integer");
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        storageClass = QStringLiteral("real");
        break;
    case QMetaType::QByteArray:
        storageClass = QStringLiteral("blob");
        break;
    default:
        return QStringLiteral("(%1 = :%2 AND typeof(%1) = 'text' AND %1 = :%2 COLLATE BINARY)").arg(column, mark);
    }
    return QStringLiteral("(%1 = :%2 AND typeof(%1) = '%3')").arg(column, mark, storageClass);
}

std::unique_ptr<SqlDialect> SqliteDialect()
{
    return std::make_unique<Sqlite>();
}

}  // namespace platform
