#include "NewRowKey.h"

#include "AdoConnection.h"
#include "AdoSchema.h"
#include "AdoStatement.h"
#include "DatabaseError.h"

#include <QSqlRecord>

namespace platform {

namespace {

// The functions of a database for the key of the last row the session
// made: SQLite's, then MariaDB's and MySQL's.
const char* const SessionFunctions[] = {"SELECT last_insert_rowid()", "SELECT LAST_INSERT_ID()"};

// Whether the driver hands the rows an INSERT ... RETURNING writes back:
// asked with an INSERT that writes no row.
bool HandsWrittenRowsBack(const AdoConnection& connection, const QString& table, const QString& key)
{
    const AdoSchema schema(connection);
    const QString quotedTable = schema.QuoteIdentifier(table);
    const QString quotedKey = schema.QuoteIdentifier(key);
    try {
        const Statement query = RunStatement(
            connection, QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %1 WHERE 1 = 0 RETURNING %2").arg(quotedTable, quotedKey));
        const bool handsBack = query->isSelect() && query->record().count() == 1;
        query->finish();
        return handsBack;
    } catch (const EConnectionLost&) {
        throw;
    } catch (const EDatabaseError&) {
        return false;  // the database knows no RETURNING
    }
}

// Whether the statement gives a whole number, as the functions above do.
bool GivesAKey(const AdoConnection& connection, const QString& sql)
{
    try {
        const Statement query = RunStatement(connection, sql);
        bool number = false;
        if (query->next())
            query->value(0).toLongLong(&number);
        query->finish();
        return number;
    } catch (const EConnectionLost&) {
        throw;
    } catch (const EDatabaseError&) {
        return false;  // a function this database does not know
    }
}

NewRowKey AskConnection(const AdoConnection& connection, const QString& table, const QString& key)
{
    if (HandsWrittenRowsBack(connection, table, key))
        return {NewRowKey::Way::ReturnedRow, {}, {}};
    for (const char* function : SessionFunctions) {
        if (GivesAKey(connection, QString::fromLatin1(function)))
            return {NewRowKey::Way::SessionFunction, QString::fromLatin1(function), {}};
    }
    return {NewRowKey::Way::None, {},
            QStringLiteral("the driver hands back no row an INSERT ... RETURNING writes, and the database knows none of "
                           "the functions last_insert_rowid() and LAST_INSERT_ID()")};
}

}  // namespace

NewRowKey NewRowKeyOf(const AdoConnection& connection, const QString& realTable, const QString& key)
{
    if (connection.ReturnsWrittenRows())
        return {NewRowKey::Way::ReturnedRow, {}, {}};
    CatalogCache& cache = connection.Catalog();
    const auto found = cache.newRowKeys.constFind(realTable);
    if (found != cache.newRowKeys.constEnd())
        return *found;
    const NewRowKey way = AskConnection(connection, realTable, key);
    // Asking may have made the connection forget its catalog (a statement
    // it refused): kept from now on.
    connection.Catalog().newRowKeys.insert(realTable, way);
    return way;
}

QString WhyNoNewRowKey(const AdoConnection& connection, const QString& table)
{
    if (connection.ReturnsWrittenRows())
        return {};
    const AdoSchema schema(connection);
    QString realTable;
    try {
        realTable = schema.RealTableName(table);
    } catch (const EConnectionLost&) {
        throw;
    } catch (const EDatabaseError&) {
        return {};
    }
    const QStringList key = schema.KnownPrimaryKey(realTable);
    if (key.size() != 1)
        return QStringLiteral("The table '%1' has no primary key of one column by which a new row is found.").arg(realTable);
    const NewRowKey way = NewRowKeyOf(connection, realTable, key.first());
    if (way.way != NewRowKey::Way::None)
        return {};
    return QStringLiteral("The key of a new row of table '%1' cannot be had: %2.").arg(realTable, way.reason);
}

}  // namespace platform
