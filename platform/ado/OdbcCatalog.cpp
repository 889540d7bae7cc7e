/*
 * Reads a data source's structure by running one catalogue function per question on an
 * OdbcStatement and walking its rows. Each result is read by fixed column numbers, and values are
 * turned from the driver's text into names, field types and sizes. Missing numbers fall back to
 * defaults the callers choose, so an incomplete row still gives an entry.
 */
#include "OdbcCatalog.h"

#include "OdbcStatement.h"

#include <map>
#include <sql.h>
#include <sqlext.h>

namespace platform {

namespace {

// The columns of the catalogue functions' results, as ODBC numbers them.
constexpr int SchemaColumn = 2;
constexpr int TableColumn = 3;
// Column 4 is the column's name in the primary key's result as well as in the columns' one. The
// numbers below it hold for the columns' result, except KeySequence, which shares 5 with
// ColumnDataType because it belongs to the primary key's.
constexpr int ColumnName = 4;
constexpr int ColumnDataType = 5;
constexpr int ColumnTypeName = 6;
constexpr int ColumnSize = 7;
constexpr int ColumnDecimalDigits = 9;
constexpr int ColumnNullable = 11;
constexpr int KeySequence = 5;

// Dates and times come under two codes each, ODBC 3's SQL_TYPE_ ones and ODBC 2's, as a driver may
// give either.
FieldType FieldTypeFromOdbc(int sqlType)
{
    switch (sqlType) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR: case SQL_WCHAR: case SQL_WVARCHAR: case SQL_WLONGVARCHAR: case SQL_GUID:
        return FieldType::String;
    case SQL_TINYINT: case SQL_SMALLINT: return FieldType::SmallInt;
    case SQL_INTEGER: return FieldType::Integer;
    case SQL_BIGINT: return FieldType::LargeInt;
    case SQL_BIT: return FieldType::Boolean;
    case SQL_REAL: case SQL_FLOAT: case SQL_DOUBLE: return FieldType::Float;
    case SQL_NUMERIC: case SQL_DECIMAL: return FieldType::Numeric;
    case SQL_TYPE_DATE: case SQL_DATE: return FieldType::Date;
    case SQL_TYPE_TIME: case SQL_TIME: return FieldType::Time;
    case SQL_TYPE_TIMESTAMP: case SQL_TIMESTAMP: return FieldType::DateTime;
    case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY: return FieldType::Blob;
    default: return FieldType::Unknown;
    }
}

// A null text leaves `ok` false, so it gives `none` just as text that is no number does.
int Number(const std::optional<QString>& text, int none)
{
    bool ok = false;
    const int number = text ? text->toInt(&ok) : none;
    return ok ? number : none;
}

}  // namespace

QStringList OdbcTableNames(const AdoConnection& connection, const QString& types)
{
    OdbcStatement statement(connection);
    statement.Tables(types);
    QStringList names;
    while (statement.Next())
        names << statement.Text(TableColumn).value_or(QString());
    return names;
}

QList<ColumnInfo> OdbcColumns(const AdoConnection& connection, const TableName& table)
{
    OdbcStatement statement(connection);
    statement.Columns(table.schema, table.name);
    QList<ColumnInfo> columns;
    while (statement.Next()) {
        // In column order: a driver need not give an earlier column after a later one.
        const bool thisTable = (table.schema.isEmpty() || statement.Text(SchemaColumn) == table.schema) && statement.Text(TableColumn) == table.name;
        // A row of another table is read like the rest and left out only at the end. ODBC takes
        // the table's name as a search pattern, where an underscore stands for any one character,
        // so a question about A_B could also bring AXB.
        ColumnInfo column;
        column.name = statement.Text(ColumnName).value_or(QString());
        column.dataType = FieldTypeFromOdbc(Number(statement.Text(ColumnDataType), SQL_UNKNOWN_TYPE));
        column.typeName = statement.Text(ColumnTypeName).value_or(QString());
        const int size = Number(statement.Text(ColumnSize), -1);
        const int digits = Number(statement.Text(ColumnDecimalDigits), -1);
        // ODBC gives a text's length, a number's precision, as the column's size.
        const bool text = column.dataType == FieldType::String;
        // VARCHAR(20) gives length 20 with precision and scale -1; DECIMAL(10,2) gives length -1,
        // precision 10, scale 2.
        column.length = text ? size : -1;
        column.precision = text ? -1 : size;
        column.scale = text ? -1 : digits;
        // A column counts as nullable unless the driver says outright that it takes no nulls; an
        // unknown or missing answer is nullable too.
        column.nullable = Number(statement.Text(ColumnNullable), SQL_NULLABLE) != SQL_NO_NULLS;
        if (thisTable)
            columns << column;
    }
    return columns;
}

QStringList OdbcPrimaryKey(const AdoConnection& connection, const TableName& table)
{
    OdbcStatement statement(connection);
    statement.PrimaryKeys(table.schema, table.name);
    std::map<int, QString> bySequence;
    while (statement.Next()) {
        const QString name = statement.Text(ColumnName).value_or(QString());
        // The map puts the columns in key order whatever order the rows come in. A row without a
        // readable sequence takes the next place by count: after two columns it becomes 3.
        bySequence.emplace(Number(statement.Text(KeySequence), int(bySequence.size()) + 1), name);
    }
    QStringList key;
    for (const auto& [sequence, name] : bySequence)
        key << name;
    return key;
}

}  // namespace platform
