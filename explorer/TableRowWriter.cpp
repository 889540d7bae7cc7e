#include "TableRowWriter.h"

#include "AdoSchema.h"
#include "ExactStatement.h"
#include "NewRowKey.h"
#include "WriteTransaction.h"

#include <QLocale>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

using platform::EDatabaseError;
using platform::FieldType;
using platform::ResultColumn;
using platform::ResultRow;

namespace {

EDatabaseError ConversionError(const QString& value, const char* what, const QString& field)
{
    return EDatabaseError(QStringLiteral("'%1' is not a valid %2 (field '%3').").arg(value, QLatin1String(what), field));
}

// A number as text, the values a floating-point column holds besides the
// finite ones (NaN, Infinity, -Infinity) included.
std::optional<double> ParseNumber(const QString& text)
{
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("nan"))
        return std::numeric_limits<double>::quiet_NaN();
    for (const char* infinity : {"inf", "infinity"}) {
        const QLatin1String name(infinity);
        if (word == name || word == QLatin1Char('+') + name)
            return std::numeric_limits<double>::infinity();
        if (word == QLatin1Char('-') + name)
            return -std::numeric_limits<double>::infinity();
    }
    bool ok = false;
    double number = word.toDouble(&ok);
    if (!ok)
        number = QLocale().toDouble(word, &ok);
    return ok ? std::optional<double>(number) : std::nullopt;
}

std::optional<bool> ParseBoolean(const QString& text)
{
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("true") || word == QLatin1String("1") || word == QLatin1String("yes"))
        return true;
    if (word == QLatin1String("false") || word == QLatin1String("0") || word == QLatin1String("no"))
        return false;
    return std::nullopt;
}

// SQLite keeps whatever it is given, a word in a number column too: a
// number column takes only a number, and no NaN. A floating-point column gets the
// number itself (SQLite reads no "Infinity"), an exact one a plain finite
// number's text for SQLite's own conversion; any other column the text as typed.
QVariant SqliteValue(const ResultColumn& column, const QString& text)
{
    switch (column.type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt: {
        bool ok = false;
        const qlonglong number = text.trimmed().toLongLong(&ok);
        if (!ok)
            throw ConversionError(text, "integer value", column.name);
        return number;
    }
    case FieldType::Float:
    case FieldType::Numeric: {
        const std::optional<double> number = ParseNumber(text);
        // SQLite keeps no NaN: given one, it would store a null.
        if (!number || std::isnan(*number))
            throw ConversionError(text, "number", column.name);
        // An exact column gets the text SQLite reads as a number itself
        // (every digit it can keep); an infinity or a number written as this
        // PC's locale writes it, which SQLite would keep as a word, the number.
        const QString plain = text.trimmed();
        bool readable = false;
        const double read = plain.toDouble(&readable);
        if (column.type == FieldType::Numeric && readable && std::isfinite(read))
            return plain;
        return *number;
    }
    case FieldType::Boolean: {
        const std::optional<bool> flag = ParseBoolean(text);
        if (!flag)
            throw ConversionError(text, "boolean value", column.name);
        return *flag;
    }
    default:
        return text;
    }
}

// Where the key column `name` is among `columns`: the column of that very
// name, else the only one whose name differs in case alone (PostgreSQL
// keeps "ID" and "id" apart; another column's value would find another
// row); columns.size() where there is none.
size_t KeyIndex(const std::vector<ResultColumn>& columns, const QString& name)
{
    size_t folded = columns.size();
    int foldedCount = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].name == name)
            return i;
        if (columns[i].name.compare(name, Qt::CaseInsensitive) == 0) {
            folded = i;
            ++foldedCount;
        }
    }
    return foldedCount == 1 ? folded : columns.size();
}

// `row` with the fields in `read` taken, in order, from `returned`.
ResultRow WithReturned(ResultRow row, const std::vector<bool>& read, const ResultRow& returned)
{
    size_t next = 0;
    for (size_t i = 0; i < row.size() && next < returned.size(); ++i) {
        if (read[i])
            row[i] = returned[next++];
    }
    return row;
}

}  // namespace

TableRowWriter::TableRowWriter(platform::AdoConnection& connection, const QString& table, const std::vector<ResultColumn>& columns)
    : connection_(connection)
    , table_(table)
{
    const platform::AdoSchema schema(connection_);
    quotedTable_ = schema.QuotedTableName(table_);
    key_ = schema.PrimaryKey(table_);
    if (key_.isEmpty()) {
        readOnly_ = schema.Views().contains(table_) ? QStringLiteral("a view, whose rows are not written here")
                                                    : QStringLiteral("no primary key to find its rows by");
    }
    for (const QString& keyColumn : key_) {
        const size_t index = KeyIndex(columns, keyColumn);
        if (index < columns.size() && !columns[index].inexact.isEmpty()) {
            readOnly_ = QStringLiteral("its key column '%1' cannot be read exactly: %2").arg(keyColumn, columns[index].inexact);
            break;
        }
    }
    // Every name a write may need is quoted now: a name that the database
    // cannot take whole is refused before anything is written.
    QStringList names = key_;
    for (const ResultColumn& column : columns)
        names << column.name;
    for (const QString& name : names) {
        try {
            quoted_.insert(name, schema.QuoteIdentifier(name));
        } catch (const EDatabaseError&) {
            if (readOnly_.isEmpty())
                readOnly_ = QStringLiteral("the column name '%1' cannot be quoted safely for this database").arg(name);
        }
    }
}

QString TableRowWriter::Quoted(const QString& name) const
{
    const auto found = quoted_.constFind(name);
    if (found == quoted_.constEnd())
        throw EDatabaseError(QStringLiteral("Table '%1' has no column '%2' to write.").arg(table_, name));
    return *found;
}

QString TableRowWriter::KeyCondition(const std::vector<ResultColumn>& columns, const ResultRow& original,
                                     platform::Bindings& bindings) const
{
    if (!readOnly_.isEmpty())
        throw EDatabaseError(QStringLiteral("The rows of '%1' cannot be changed here: %2.").arg(table_, readOnly_));
    QStringList conditions;
    for (const QString& keyColumn : key_) {
        const size_t index = KeyIndex(columns, keyColumn);
        if (index == columns.size())
            throw EDatabaseError(QStringLiteral("The row cannot be found: the grid lacks the key column '%1' of table '%2'.").arg(keyColumn, table_));
        // A row read after the table opened may have shown that its key
        // column cannot be read exactly.
        if (!columns[index].inexact.isEmpty())
            throw EDatabaseError(QStringLiteral("The rows of '%1' cannot be changed here: its key column '%2' cannot be read exactly: %3.")
                                     .arg(table_, keyColumn, columns[index].inexact));
        // The key as it was read: the server's text, which a parameter
        // compared with the column reads as the column's type, or SQLite's
        // stored value with its storage class. A null (which SQLite keeps in
        // most keys) finds the nulls; a write that finds several is undone.
        if (original[index].isNull()) {
            conditions << Quoted(keyColumn) + QStringLiteral(" IS NULL");
            continue;
        }
        const QString mark = QStringLiteral("k%1").arg(bindings.size());
        conditions << Quoted(keyColumn) + QStringLiteral(" = :") + mark;
        bindings.append({mark, original[index]});
    }
    return conditions.join(QStringLiteral(" AND "));
}

QVariant TableRowWriter::Bindable(const ResultColumn& column, const QVariant& typed) const
{
    const QString text = typed.toString();
    if (typed.isNull() || (text.trimmed().isEmpty() && column.type != FieldType::String))
        return QVariant();
    if (connection_.Dialect().KeepsAnyValueInAnyColumn())
        return SqliteValue(column, text);
    // The server reads the text as the column's type: exactly, and a time
    // without a zone in the session's zone, never in this station's.
    return text;
}

QString TableRowWriter::ColumnList(const std::vector<ResultColumn>& columns, const std::vector<bool>& read) const
{
    QStringList names;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (read[i])
            names << Quoted(columns[i].name);
    }
    return names.join(QStringLiteral(", "));
}

void TableRowWriter::NoRowWritten(platform::AdoConnection& connection, const std::vector<ResultColumn>& columns, const ResultRow& original,
                                  const ResultRow* written, const std::vector<bool>* set) const
{
    const auto count = [&](const QString& condition, const platform::Bindings& bindings) {
        const QString sql = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(quotedTable_, condition);
        return platform::RunExactStatement(connection, sql, bindings).rows.front().front().toLongLong();
    };
    platform::Bindings bindings;
    QString condition = KeyCondition(columns, original, bindings);
    if (count(condition, bindings) == 0)
        throw EDatabaseError(QStringLiteral("The row is no longer in table '%1'; another program may have changed or deleted it.").arg(table_));
    if (written) {
        // A database that counts only the rows a write changed counts none
        // where the row held the values already: nothing is wrong then.
        for (size_t i = 0; i < columns.size(); ++i) {
            if (!(*set)[i])
                continue;
            const QVariant& value = (*written)[i];
            if (value.isNull()) {
                condition += QStringLiteral(" AND %1 IS NULL").arg(Quoted(columns[i].name));
                continue;
            }
            const QString mark = QStringLiteral("v%1").arg(bindings.size());
            condition += QStringLiteral(" AND %1 = :%2").arg(Quoted(columns[i].name), mark);
            bindings.append({mark, value});
        }
        if (count(condition, bindings) == 1)
            return;
    }
    throw EDatabaseError(QStringLiteral("Table '%1' kept the row as it was: a trigger or a rule of the table turned the %2 down; nothing was changed.")
                             .arg(table_, written ? QStringLiteral("change") : QStringLiteral("delete")));
}

platform::ExactResult TableRowWriter::WriteOneRow(platform::AdoConnection& connection, const QString& sql, const platform::Bindings& bindings,
                                                  bool returnsRows, const std::function<void()>& noRow) const
{
    // A rule or a trigger of the table may make one statement write no row
    // or several: only a write of the one row is kept.
    platform::WriteTransaction transaction(connection);
    platform::ExactResult result = platform::RunExactStatement(connection, sql, bindings);
    const qsizetype written = returnsRows ? qsizetype(result.rows.size()) : result.rowsAffected;
    if (written == 0)
        noRow();
    else if (written != 1)
        throw EDatabaseError(QStringLiteral("The change would have written %1 rows of table '%2' instead of the one row edited; "
                                            "it was undone, and nothing was changed.").arg(written).arg(table_));
    transaction.Commit();
    return result;
}

ResultRow TableRowWriter::Insert(const std::vector<ResultColumn>& columns, const ResultRow& values, const std::vector<bool>& set)
{
    platform::AdoConnection& connection = Connection();
    QStringList names;
    QStringList marks;
    platform::Bindings bindings;
    ResultRow written(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        if (!set[i])
            continue;
        const QString mark = QStringLiteral("v%1").arg(bindings.size());
        names << Quoted(columns[i].name);
        marks << QLatin1Char(':') + mark;
        written[i] = Bindable(columns[i], values[i]);
        bindings.append({mark, written[i]});
    }
    QString sql = QStringLiteral("INSERT INTO ") + quotedTable_;
    if (names.isEmpty())
        sql += QStringLiteral(" DEFAULT VALUES");
    else
        sql += QStringLiteral(" (%1) VALUES (%2)").arg(names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    // A new row is read back whole: its key and its defaults come from the
    // table. One whose key would stay null, finding no row, is refused.
    std::vector<platform::WrittenValue> writtenValues;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (set[i])
            writtenValues.push_back({columns[i].name, written[i]});
    }
    const platform::NewRowKey way = platform::NewRowKeyOf(connection, table_);
    platform::RefuseNullKey(way, table_, writtenValues);
    const std::vector<bool> all(columns.size(), true);
    if (way.way != platform::NewRowKey::Way::ReturnedRow || !connection.Dialect().ReturnsWrittenRows())
        return InsertFoundByKey(connection, columns, sql, bindings, written, writtenValues);
    const auto noRow = [&] { throw EDatabaseError(QStringLiteral("Table '%1' took no new row; nothing was changed.").arg(table_)); };
    const platform::ExactResult result =
        WriteOneRow(connection, sql + QStringLiteral(" RETURNING ") + ColumnList(columns, all), bindings, true, noRow);
    return WithReturned(written, all, result.rows.front());
}

ResultRow TableRowWriter::Update(const std::vector<ResultColumn>& columns, const ResultRow& original, const ResultRow& values,
                                 const std::vector<bool>& set)
{
    platform::AdoConnection& connection = Connection();
    QStringList assignments;
    platform::Bindings bindings;
    ResultRow written = original;
    // Every field is read back but a blob: the edit does not touch one, and
    // carrying it would cost its whole size again.
    std::vector<bool> read(columns.size(), false);
    for (size_t i = 0; i < columns.size(); ++i) {
        read[i] = columns[i].type != FieldType::Blob && original[i].typeId() != QMetaType::QByteArray;
        if (!set[i])
            continue;
        const QString mark = QStringLiteral("v%1").arg(bindings.size());
        assignments << Quoted(columns[i].name) + QStringLiteral(" = :") + mark;
        written[i] = Bindable(columns[i], values[i]);
        bindings.append({mark, written[i]});
    }
    if (assignments.isEmpty())
        return original;
    const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                            .arg(quotedTable_, assignments.join(QStringLiteral(", ")), KeyCondition(columns, original, bindings));
    const auto noRow = [&] { NoRowWritten(connection, columns, original, &written, &set); };
    // Where a round trip is dear, the update hands the row back itself.
    if (connection.Dialect().ReturnsWrittenRows() && connection.Dialect().ServedByServer()) {
        const platform::ExactResult result =
            WriteOneRow(connection, sql + QStringLiteral(" RETURNING ") + ColumnList(columns, read), bindings, true, noRow);
        return result.rows.empty() ? written : WithReturned(original, read, result.rows.front());
    }
    WriteOneRow(connection, sql, bindings, false, noRow);
    // Without RETURNING (and on SQLite, which would hold the whole row once
    // more for it, a blob beside the edit three times over) the row is read
    // again by its key as now written, which the database compares as it
    // stored it; where the key as typed finds no row, the row is as written.
    const std::optional<ResultRow> stored = ReadByKey(connection, columns, written, read);
    return stored ? WithReturned(original, read, *stored) : written;
}

ResultRow TableRowWriter::InsertFoundByKey(platform::AdoConnection& connection, const std::vector<ResultColumn>& columns, const QString& sql,
                                           const platform::Bindings& bindings, const ResultRow& written,
                                           const std::vector<platform::WrittenValue>& writtenValues) const
{
    // The key comes back as the database made it: without it the new row
    // could not be found for its next edit, and another row might.
    platform::WriteTransaction transaction(connection);
    const std::vector<QVariant> key = platform::InsertFindingKey(connection, table_, sql, bindings, writtenValues);
    transaction.Commit();
    ResultRow keyed = written;
    for (qsizetype k = 0; k < key_.size() && k < qsizetype(key.size()); ++k) {
        const size_t index = KeyIndex(columns, key_[k]);
        if (index < columns.size())
            keyed[index] = key[k];
    }
    // The row is written: a failure to read it again loses nothing, and the
    // grid keeps it as it was typed.
    try {
        const std::vector<bool> all(columns.size(), true);
        const std::optional<ResultRow> stored = ReadByKey(connection, columns, keyed, all);
        return stored ? WithReturned(keyed, all, *stored) : keyed;
    } catch (const EDatabaseError&) {
        return keyed;
    }
}

std::optional<ResultRow> TableRowWriter::ReadByKey(platform::AdoConnection& connection, const std::vector<ResultColumn>& columns,
                                                   const ResultRow& row, const std::vector<bool>& read) const
{
    platform::Bindings keyBindings;
    const QString select = QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(ColumnList(columns, read), quotedTable_, KeyCondition(columns, row, keyBindings));
    platform::ExactResult result = platform::RunExactStatement(connection, select, keyBindings);
    if (result.rows.size() != 1)
        return std::nullopt;
    return std::move(result.rows.front());
}

void TableRowWriter::Delete(const std::vector<ResultColumn>& columns, const ResultRow& original)
{
    platform::AdoConnection& connection = Connection();
    platform::Bindings bindings;
    const QString sql = QStringLiteral("DELETE FROM %1 WHERE %2").arg(quotedTable_, KeyCondition(columns, original, bindings));
    WriteOneRow(connection, sql, bindings, false, [&] { NoRowWritten(connection, columns, original, nullptr, nullptr); });
}
