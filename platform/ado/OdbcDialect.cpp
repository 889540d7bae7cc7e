// Any database behind an ODBC driver, and what every such one shares.
#include "OdbcDialect.h"

#include "AdoConnection.h"
#include "AdoStatement.h"
#include "DatabaseError.h"
#include "Dialects.h"
#include "OdbcCatalog.h"
#include "OdbcStatement.h"
#include "StatementCancel.h"

#include <QSqlDriver>
#include <QSqlRecord>

namespace platform {

QString OdbcDialect::Name() const
{
    return databaseName_.isEmpty() ? QStringLiteral("the ODBC data source") : QStringLiteral("%1 through ODBC").arg(databaseName_);
}

std::unique_ptr<StatementCancel> OdbcDialect::StatementCanceller(const AdoConnection& connection) const
{
    return OdbcConnectionCancel(connection);
}

void OdbcDialect::BeginWrite(const AdoConnection& connection) const
{
    // ODBC has no statement for it: the driver leaves its automatic commit.
    QSqlDatabase database = connection.Database();
    // Refused before anything is written: a new row whose key does not come back is undone by the
    // transaction's end, which needs a driver that can roll back.
    if (!database.driver()->hasFeature(QSqlDriver::Transactions))
        throw EDatabaseError(QStringLiteral("The ODBC data source cannot undo a write, so no row is written through it here."));
    // Qt tells of a failure only by returning false, so the driver's last error is read from the
    // same database handle and thrown from there.
    if (!connection.RoundTrip([&] { return database.transaction(); }))
        connection.ThrowFailure(database.lastError());
}

void OdbcDialect::CommitWrite(const AdoConnection& connection) const
{
    QSqlDatabase database = connection.Database();
    if (!connection.RoundTrip([&] { return database.commit(); }))
        connection.ThrowFailure(database.lastError());
}

void OdbcDialect::RollbackWrite(const AdoConnection& connection) const
{
    QSqlDatabase database = connection.Database();
    if (!connection.RoundTrip([&] { return database.rollback(); }))
        connection.ThrowFailure(database.lastError());
}

// Throws rather than give a name back unquoted, so callers can put the result straight into a
// statement.
QString OdbcDialect::QuoteIdentifier(const QString& name) const
{
    // A driver without a quote character for names takes none whole.
    if (quote_.isSpace() || quote_.isNull() || name.isEmpty() || name.contains(QChar(0)))
        throw EDatabaseError(QStringLiteral("The name '%1' cannot be quoted safely for this database.").arg(name));
    // A quote character inside the name is doubled, so that it cannot end the name early: with "
    // as the quote, a"b becomes "a""b".
    return quote_ + QString(name).replace(quote_, QString(2, quote_)) + quote_;
}

// Finds out by trying. The names are quoted before the try block, so one that cannot be quoted
// throws to the caller instead of counting as a driver without RETURNING.
bool OdbcDialect::HandsWrittenRowsBack(const AdoConnection& connection, const TableName& table, const QStringList& key) const
{
    QStringList columns;
    for (const QString& column : key)
        columns << QuoteIdentifier(column);
    const QString quotedTable = QuoteTable(table);
    const QString list = columns.join(QStringLiteral(", "));
    try {
        // For key (a, b) of table t this runs INSERT INTO "t" ("a", "b") SELECT "a", "b" FROM "t"
        // WHERE 1 = 0 RETURNING "a", "b". The condition is never true, so no row is written. One
        // arg call fills in both places, so a name that itself holds %2 is not replaced again.
        const Statement query = RunStatement(
            connection, QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %1 WHERE 1 = 0 RETURNING %2").arg(quotedTable, list));
        // A driver may accept the statement and yet give no result set; it counts only when the
        // result has one column for each key column.
        const bool handsBack = query->isSelect() && query->record().count() == key.size();
        query->finish();
        return handsBack;
    } catch (const EConnectionLost&) {
        // Caught ahead of EDatabaseError, since a lost connection says nothing about RETURNING and
        // must not be taken for a no.
        throw;
    } catch (const EDatabaseError&) {
        return false;  // the database knows no RETURNING
    }
}

NewRowKey OdbcDialect::NewRowKeyOf(const AdoConnection& connection, const TableName& table, const QStringList& key) const
{
    NewRowKey way;
    // The empty key is tested first: without columns the trial INSERT would have empty lists and
    // prove nothing.
    way.way = !key.isEmpty() && HandsWrittenRowsBack(connection, table, key) ? NewRowKey::Way::ReturnedRow : NewRowKey::Way::WrittenValues;
    return way;
}

QList<TableName> OdbcDialect::Tables(const AdoConnection& connection, TableKind kind) const
{
    const QString types = kind == TableKind::View ? QStringLiteral("VIEW") : kind == TableKind::SystemTable ? QStringLiteral("SYSTEM TABLE")
                                                                                                           : QStringLiteral("TABLE");
    QList<TableName> tables;
    // The schema stays empty because the names come alone; for such a table OdbcColumns compares
    // just the table's name.
    for (const QString& name : OdbcTableNames(connection, types))
        tables.append({QString(), name, name});
    return tables;
}

QList<ColumnInfo> OdbcDialect::Columns(const AdoConnection& connection, const TableName& table) const
{
    return OdbcColumns(connection, table);
}

QStringList OdbcDialect::PrimaryKey(const AdoConnection& connection, const TableName& table) const
{
    return OdbcPrimaryKey(connection, table);
}

std::unique_ptr<SqlDialect> OtherOdbcDialect(const AdoConnection& connection, const QString& databaseName)
{
    // The driver is asked for its quote character here, once, and the dialect keeps it for every
    // name it quotes.
    return std::make_unique<OdbcDialect>(databaseName, OdbcIdentifierQuote(connection));
}

}  // namespace platform
