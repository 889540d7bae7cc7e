/*
 * Holds the answers a dialect gives unless it overrides them, mostly the cautious ones: nothing to
 * report, no bound on lock waits, no read-only mode. The statement builders rest on virtual calls,
 * so a dialect that overrides QuoteIdentifier or ConflictRule changes QuoteTable, InsertInto and
 * Update with it.
 */
#include "SqlDialect.h"

#include "DatabaseError.h"

namespace platform {

QString DoubleQuoted(const QString& name)
{
    if (name.isEmpty() || name.contains(QChar(0)))
        throw EDatabaseError(QStringLiteral("The name '%1' cannot be quoted safely for this database.").arg(name));
    // Works on a copy, as replace changes the string in place. The name a"b becomes "a""b".
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

void SqlDialect::SessionOpened(AdoConnection&) const
{
}

int SqlDialect::KeepLockWait(const AdoConnection&, int) const
{
    return -1;
}

bool SqlDialect::WaitedForLock(const QSqlError&, const OdbcCodes&) const
{
    return false;
}

QString SqlDialect::ConnectSetting(const AdoConnection&) const
{
    return {};
}

void SqlDialect::HoldToReading(AdoConnection&, bool) const
{
    throw EDatabaseError(QStringLiteral("%1 cannot be held to reading only.").arg(Name()));
}

QString SqlDialect::QuoteIdentifier(const QString& name) const
{
    return DoubleQuoted(name);
}

QString SqlDialect::QuoteTable(const TableName& table) const
{
    const QString name = QuoteIdentifier(table.name);
    // Schema and name are quoted apart, so the dot between them separates while a dot inside a
    // name does not: main and a.b give "main"."a.b".
    return table.schema.isEmpty() ? name : QuoteIdentifier(table.schema) + QLatin1Char('.') + name;
}

QString SqlDialect::InsertInto() const
{
    const QString rule = ConflictRule();
    // With the rule OR ABORT this gives INSERT OR ABORT INTO, and Update gives UPDATE OR ABORT.
    return rule.isEmpty() ? QStringLiteral("INSERT INTO") : QStringLiteral("INSERT %1 INTO").arg(rule);
}

QString SqlDialect::Update() const
{
    const QString rule = ConflictRule();
    return rule.isEmpty() ? QStringLiteral("UPDATE") : QStringLiteral("UPDATE ") + rule;
}

QString SqlDialect::HoldsValue(const QString& column, const QString& mark, const ColumnInfo&, bool inexact) const
{
    // A value a driver read rounded is no value to compare with.
    return inexact ? QString() : QStringLiteral("%1 = :%2").arg(column, mark);
}

QString SqlDialect::HoldsAsRead(const QString& column, const QString& mark, const ColumnInfo& declared, const QVariant&, bool key,
                                bool inexact) const
{
    // A key column gets its condition even when the value is inexact; for other columns HoldsValue
    // then gives an empty text. Both texts go into one arg call, so a %2 within a column's name is
    // not taken for the placeholder.
    return key ? QStringLiteral("%1 = :%2").arg(column, mark) : HoldsValue(column, mark, declared, inexact);
}

QString SqlDialect::WholeValue(const QString&, const ColumnInfo&) const
{
    return {};
}

QVariant SqlDialect::FromWholeValue(const QString& text) const
{
    return text;
}

QStringList SqlDialect::WriteWarnings(const AdoConnection&) const
{
    return {};
}

void SqlDialect::TypeResultColumns(const AdoConnection&, const QSqlRecord&, std::vector<ResultColumn>&) const
{
}

bool SqlDialect::KeepsInstant(const QString& typeName) const
{
    const QString type = typeName.toLower();
    // Matches timestamptz, "time with time zone" and datetimeoffset, but not "timestamp without
    // time zone".
    return type.endsWith(QLatin1String("tz")) || type.contains(QLatin1String("with time zone")) || type.contains(QLatin1String("offset"));
}

QStringList SqlDialect::Procedures(const AdoConnection&) const
{
    return {};
}

QList<IndexInfo> SqlDialect::Indexes(const AdoConnection&, const TableName&) const
{
    return {};
}

std::optional<QList<ConstraintInfo>> SqlDialect::Constraints(const AdoConnection&, const TableName&) const
{
    // nullopt says that no catalog of constraints is kept, unlike an empty list, which says the
    // table has none.
    return std::nullopt;
}

}  // namespace platform
