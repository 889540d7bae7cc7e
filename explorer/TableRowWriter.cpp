#include "TableRowWriter.h"

#include "AdoSchema.h"
#include "ExactStatement.h"
#include "NewRowKey.h"
#include "StoredValues.h"
#include "TableStatements.h"
#include "TabxDataSet.h"
#include "WriteTransaction.h"

#include <QLocale>
#include <QSet>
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

bool IsWholeNumberType(FieldType type)
{
    return type == FieldType::SmallInt || type == FieldType::Integer || type == FieldType::LargeInt;
}

// A typed whole number as a number (unsigned past the signed range);
// nothing where the text is no whole number that fits.
QVariant WholeNumberValue(const QString& text)
{
    bool ok = false;
    const qlonglong number = text.trimmed().toLongLong(&ok);
    if (ok)
        return number;
    const qulonglong unsignedNumber = text.trimmed().toULongLong(&ok);
    return ok ? QVariant(unsignedNumber) : QVariant();
}

QVariant BooleanValue(const QString& text)
{
    const std::optional<bool> flag = ParseBoolean(text);
    return flag ? QVariant(*flag) : QVariant();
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
    key_ = schema.KnownPrimaryKey(table_);
    declared_ = schema.KnownColumns(table_);
    if (key_.isEmpty()) {
        readOnly_ = schema.IsKnownView(table_) ? QStringLiteral("a view, whose rows are not written here")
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

QString TableRowWriter::KeyCondition(const std::vector<ResultColumn>& columns, const ResultRow& original, platform::Bindings& bindings,
                                     bool asRead) const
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
        // stored value with its storage class, compared exactly as the
        // database holds it. A null (which SQLite keeps in most keys) finds
        // the nulls; a write that finds several is undone.
        if (original[index].isNull()) {
            conditions << Quoted(keyColumn) + QStringLiteral(" IS NULL");
            continue;
        }
        const QString mark = QStringLiteral("k%1").arg(bindings.size());
        conditions << connection_.Dialect().HoldsAsRead(Quoted(keyColumn), mark, Declared(columns[index]), asRead ? original[index] : QVariant(),
                                                        true, false);
        bindings.append({mark, original[index]});
    }
    return conditions.join(QStringLiteral(" AND "));
}

platform::ColumnInfo TableRowWriter::Declared(const ResultColumn& column) const
{
    for (const platform::ColumnInfo& info : declared_) {
        if (info.name == column.name)
            return info;
    }
    platform::ColumnInfo info;
    info.name = column.name;
    info.dataType = column.type;
    return info;
}

QString TableRowWriter::RowCondition(const std::vector<ResultColumn>& columns, const ResultRow& original, platform::Bindings& bindings) const
{
    QStringList conditions {KeyCondition(columns, original, bindings, true)};
    for (size_t i = 0; i < columns.size() && i < original.size(); ++i) {
        if (key_.contains(columns[i].name))
            continue;
        if (original[i].isNull()) {
            conditions << Quoted(columns[i].name) + QStringLiteral(" IS NULL");
            continue;
        }
        const QString mark = QStringLiteral("o%1").arg(bindings.size());
        const QString condition = connection_.Dialect().HoldsAsRead(Quoted(columns[i].name), mark, Declared(columns[i]), original[i], false,
                                                                    !columns[i].inexact.isEmpty());
        // A value the database cannot compare as it was read is left out.
        if (condition.isEmpty())
            continue;
        conditions << condition;
        bindings.append({mark, original[i]});
    }
    return conditions.join(QStringLiteral(" AND "));
}

QVariant TableRowWriter::Bindable(const ResultColumn& column, const QVariant& typed) const
{
    const QString text = typed.toString();
    if (typed.isNull())
        return QVariant();
    const bool blank = text.trimmed().isEmpty();
    const bool keepsAnyValue = connection_.Dialect().KeepsAnyValueInAnyColumn();
    // The SQLite ODBC driver gives some declared types (DECIMAL) as text:
    // where the column's type matters, the declaration tells.
    ResultColumn asDeclared = column;
    if (column.type == FieldType::String && (blank || keepsAnyValue)) {
        const FieldType declared = platform::FieldTypeFromDeclared(Declared(column).typeName);
        if (declared != FieldType::Unknown)
            asDeclared.type = declared;
    }
    // A blank is a null but in a text column.
    if (blank && asDeclared.type != FieldType::String)
        return QVariant();
    if (keepsAnyValue)
        return SqliteValue(asDeclared, text);
    // A whole number or a truth value goes as itself: a text would be read
    // as the bytes it is by a column of bits (MariaDB's BIT).
    if (IsWholeNumberType(column.type) || column.type == FieldType::Boolean) {
        const QVariant value = column.type == FieldType::Boolean ? BooleanValue(text) : WholeNumberValue(text);
        if (value.isValid())
            return value;
    }
    // The server reads the text as the column's type: exactly, and a time
    // without a zone in the session's zone, never in this station's.
    return text;
}

platform::ColumnsRead TableRowWriter::ColumnList(const std::vector<ResultColumn>& columns, const std::vector<bool>& read) const
{
    std::vector<platform::DeclaredColumn> listed;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (read[i])
            listed.push_back({Quoted(columns[i].name), Declared(columns[i])});
    }
    return platform::ReadColumns(connection_, listed);
}

qlonglong TableRowWriter::CountRows(platform::AdoConnection& connection, const QString& condition, const platform::Bindings& bindings) const
{
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(quotedTable_, condition);
    return platform::RunExactStatement(connection, sql, bindings).rows.front().front().toLongLong();
}

void TableRowWriter::NoRowWritten(platform::AdoConnection& connection, const std::vector<ResultColumn>& columns, const ResultRow& original,
                                  bool update) const
{
    platform::Bindings keyBindings;
    const QString key = KeyCondition(columns, original, keyBindings, true);
    if (CountRows(connection, key, keyBindings) == 0)
        throw EDatabaseError(QStringLiteral("The row is no longer in table '%1'; another program may have changed or deleted it.").arg(table_));
    platform::Bindings rowBindings;
    const QString row = RowCondition(columns, original, rowBindings);
    if (CountRows(connection, row, rowBindings) == 0) {
        const std::optional<ResultRow> stored = ReadByKey(connection, columns, original, std::vector<bool>(columns.size(), true), true);
        if (!stored)
            throw EDatabaseError(QStringLiteral("The row is no longer in table '%1'; another program may have changed or deleted it.").arg(table_));
        throw ERowChanged(QStringLiteral("The row of table '%1' was not %2: the row was changed by another program. The grid shows it as "
                                         "stored now; %3.")
                              .arg(table_, update ? QStringLiteral("written") : QStringLiteral("deleted"),
                                   update ? QStringLiteral("the edit stays in the row, to be applied again")
                                          : QStringLiteral("delete it again to delete it as it is now")),
                          *stored);
    }
    // A database that counts only the rows a write changed counts none
    // where the row holds the values already, as it stores them (a number
    // it clamped, an ENUM's member given by its number, a float's nearest
    // value): nothing is wrong, and reading the row back tells what it holds.
    if (update && connection.Dialect().CountsOnlyChangedRows())
        return;
    throw EDatabaseError(QStringLiteral("Table '%1' kept the row as it was: a trigger or a rule of the table turned the %2 down; nothing was changed.")
                             .arg(table_, update ? QStringLiteral("change") : QStringLiteral("delete")));
}

platform::ExactResult TableRowWriter::RunOneRowWrite(platform::AdoConnection& connection, const QString& sql, const platform::Bindings& bindings,
                                                     bool returnsRows, const std::function<void()>& noRow, const std::vector<int>& wholeOf)
{
    // A rule or a trigger of the table may make one statement write no row
    // or several: only a write of the one row is kept.
    platform::ExactResult result = platform::RunExactStatement(connection, sql, bindings, wholeOf);
    // What the database said of the values, before another statement clears it.
    warnings_ = connection.Dialect().WriteWarnings(connection);
    const qsizetype written = returnsRows ? qsizetype(result.rows.size()) : result.rowsAffected;
    if (written == 0)
        noRow();
    else if (written != 1)
        throw EDatabaseError(QStringLiteral("The change would have written %1 rows of table '%2' instead of the one row edited; "
                                            "it was undone, and nothing was changed.").arg(written).arg(table_));
    return result;
}

platform::ExactResult TableRowWriter::WriteOneRow(platform::AdoConnection& connection, const QString& sql, const platform::Bindings& bindings,
                                                  bool returnsRows, const std::function<void()>& noRow, const std::vector<int>& wholeOf)
{
    platform::WriteTransaction transaction(connection);
    platform::ExactResult result = RunOneRowWrite(connection, sql, bindings, returnsRows, noRow, wholeOf);
    transaction.Commit();
    return result;
}

std::vector<ResultRow> TableRowWriter::KeyRows(platform::AdoConnection& connection) const
{
    std::vector<platform::DeclaredColumn> keys;
    for (const QString& keyColumn : key_) {
        platform::ResultColumn column;
        column.name = keyColumn;
        keys.push_back({Quoted(keyColumn), Declared(column)});
    }
    const platform::ColumnsRead read = platform::ReadColumns(connection, keys);
    const QString sql = QStringLiteral("SELECT %1 FROM %2").arg(read.list, quotedTable_);
    return platform::RunExactStatement(connection, sql, {}, read.wholeOf).rows;
}

QString TableRowWriter::KeyText(const ResultRow& key)
{
    // Each value with its kind, so that 1 and '1' stay apart.
    QStringList parts;
    for (const QVariant& value : key) {
        if (value.isNull())
            parts << QStringLiteral("null");
        else if (value.typeId() == QMetaType::QByteArray)
            parts << QStringLiteral("bytes:") + QString::fromLatin1(value.toByteArray().toHex());
        else
            parts << QString::fromLatin1(value.typeName()) + QLatin1Char(':') + value.toString();
    }
    return parts.join(QChar(0));
}

bool TableRowWriter::KeyHeldByAnotherRow(platform::AdoConnection& connection, const std::vector<ResultColumn>& columns, const ResultRow& written,
                                         const ResultRow* original) const
{
    bool keyChanged = original == nullptr;
    for (const QString& keyColumn : key_) {
        const size_t index = KeyIndex(columns, keyColumn);
        // A key the database makes, or a null one (which finds no one row
        // anyway), is no key another row may hold.
        if (index == columns.size() || written[index].isNull())
            return false;
        keyChanged = keyChanged || written[index] != (*original)[index];
    }
    if (!keyChanged)
        return false;
    platform::Bindings bindings;
    QString condition = KeyCondition(columns, written, bindings, false);
    if (original)
        condition = QStringLiteral("(%1) AND NOT (%2)").arg(condition, KeyCondition(columns, *original, bindings, true));
    return CountRows(connection, condition, bindings) > 0;
}

ResultRow TableRowWriter::WriteAndFindAgain(platform::AdoConnection& connection, const std::vector<ResultColumn>& columns, const ResultRow& written,
                                            const std::vector<bool>& read, const std::function<ResultRow(platform::AdoConnection&)>& writeFindingKey,
                                            const std::function<void(platform::AdoConnection&)>& write, const ResultRow* original)
{
    {
        platform::WriteTransaction transaction(connection);
        // Where another row held the key the write gives, a write that
        // went through had its key moved (by a trigger), and the row found
        // by that key is the other one. A clash fails the write here, at once.
        const bool keyOfAnother = KeyHeldByAnotherRow(connection, columns, written, original);
        const ResultRow keyed = writeFindingKey(connection);
        if (!keyOfAnother) {
            if (std::optional<ResultRow> stored = ReadByKey(connection, columns, keyed, read, false)) {
                transaction.Commit();
                return *stored;
            }
        }
    }
    // The database stored the key otherwise than it was given (cut,
    // clamped, rounded), or a trigger changed it: the write is done again
    // between two readings of every key, and the one key that came with it
    // is the row's.
    platform::WriteTransaction transaction(connection);
    QSet<QString> before;
    for (const ResultRow& key : KeyRows(connection))
        before.insert(KeyText(key));
    write(connection);
    std::optional<ResultRow> newKey;
    int newKeys = 0;
    for (ResultRow& key : KeyRows(connection)) {
        if (!before.contains(KeyText(key))) {
            newKey = std::move(key);
            ++newKeys;
        }
    }
    std::optional<ResultRow> stored;
    if (newKeys == 1) {
        ResultRow found = written;
        for (int i = 0; i < key_.size(); ++i)
            found[KeyIndex(columns, key_[i])] = (*newKey)[i];
        stored = ReadByKey(connection, columns, found, read, false);
    }
    if (!stored)
        throw EDatabaseError(QStringLiteral("Table '%1' stored the row with a key by which it cannot be found again; "
                                            "the change was undone, and nothing was changed.").arg(table_));
    transaction.Commit();
    return *stored;
}

ResultRow TableRowWriter::Insert(const std::vector<ResultColumn>& columns, const ResultRow& values, const std::vector<bool>& set)
{
    platform::AdoConnection& connection = Connection();
    notice_.clear();
    warnings_.clear();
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
    QString sql = connection.Dialect().InsertInto() + QLatin1Char(' ') + quotedTable_;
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
    const auto noRow = [&] { throw EDatabaseError(QStringLiteral("Table '%1' took no new row; nothing was changed.").arg(table_)); };
    ResultRow stored;
    if (way.way != platform::NewRowKey::Way::ReturnedRow || !connection.Dialect().ReturnsWrittenRows()) {
        stored = InsertFoundByKey(connection, columns, sql, bindings, written, writtenValues, noRow);
    } else {
        const platform::ColumnsRead returning = ColumnList(columns, all);
        const platform::ExactResult result =
            WriteOneRow(connection, sql + QStringLiteral(" RETURNING ") + returning.list, bindings, true, noRow, returning.wholeOf);
        stored = WithReturned(written, all, result.rows.front());
    }
    notice_ = NoticeOf(connection, columns, values, written, stored, set);
    return stored;
}

ResultRow TableRowWriter::Update(const std::vector<ResultColumn>& columns, const ResultRow& original, const ResultRow& values,
                                 const std::vector<bool>& set)
{
    platform::AdoConnection& connection = Connection();
    notice_.clear();
    warnings_.clear();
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
    const QString sql = connection.Dialect().Update() + QStringLiteral(" %1 SET %2 WHERE %3")
                            .arg(quotedTable_, assignments.join(QStringLiteral(", ")), RowCondition(columns, original, bindings));
    const auto noRow = [&] { NoRowWritten(connection, columns, original, true); };
    ResultRow stored;
    if (connection.Dialect().ReadsUpdatedRowByReturning()) {
        const platform::ColumnsRead returning = ColumnList(columns, read);
        const platform::ExactResult result =
            WriteOneRow(connection, sql + QStringLiteral(" RETURNING ") + returning.list, bindings, true, noRow, returning.wholeOf);
        stored = result.rows.empty() ? written : WithReturned(original, read, result.rows.front());
    } else {
        // Without RETURNING (and on SQLite, which would hold the whole row
        // once more for it, a blob beside the edit three times over) the row
        // is read again by its key as now written, which the database
        // compares as it stored it, before the write is kept.
        const auto update = [&](platform::AdoConnection& on) { return RunOneRowWrite(on, sql, bindings, false, noRow).rowsAffected; };
        // An update that changed nothing left the row at its key as read.
        const auto updateKeyed = [&](platform::AdoConnection& on) { return update(on) == 0 ? original : written; };
        stored = WithReturned(original, read, WriteAndFindAgain(connection, columns, written, read, updateKeyed, update, &original));
    }
    notice_ = NoticeOf(connection, columns, values, written, stored, set);
    return stored;
}

QString TableRowWriter::NoticeOf(platform::AdoConnection& connection, const std::vector<ResultColumn>& columns, const ResultRow& typed,
                                 const ResultRow& written, const ResultRow& stored, const std::vector<bool>& set) const
{
    // What the texts tell first; the database is asked only of a value
    // whose text is not the one written, whether it is that value of its
    // type all the same (1 day as 24:00:00, a jsonb's keys in another
    // order).
    std::vector<size_t> asked;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (set[i] && !StoredAsTyped(columns[i], Declared(columns[i]).typeName, written[i], stored[i]))
            asked.push_back(i);
    }
    std::vector<bool> held(columns.size(), false);
    for (const size_t i : asked) {
        const QString column = Quoted(columns[i].name);
        const QString mark = QStringLiteral("t%1").arg(i);
        platform::Bindings bindings;
        const QString holds =
            written[i].isNull() || stored[i].isNull() ? QString() : connection.Dialect().HoldsValue(column, mark, Declared(columns[i]), false);
        if (!holds.isEmpty())
            bindings.append({mark, written[i]});
        const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                                .arg(holds.isEmpty() ? QStringLiteral("0") : QStringLiteral("CASE WHEN %1 THEN 1 ELSE 0 END").arg(holds), quotedTable_,
                                     KeyCondition(columns, stored, bindings, true));
        try {
            const platform::ExactResult result = platform::RunExactStatement(connection, sql, bindings);
            if (result.rows.size() == 1) {
                // A typed text the database read only with a warning (no
                // number, a date past the month's end) is no value of the type.
                held[i] = result.rows.front()[0].toLongLong() == 1 && connection.Dialect().WriteWarnings(connection).isEmpty();
            }
        } catch (const platform::EConnectionLost&) {
            throw;
        } catch (const EDatabaseError&) {
            // Told by their texts, where the database cannot compare them.
        }
    }
    std::vector<StoredValue> changed;
    for (const size_t i : asked) {
        if (held[i])
            continue;
        changed.push_back({columns[i].name, FieldText(typed[i], columns[i].type, true), FieldText(stored[i], columns[i].type, true)});
    }
    return StoredOtherwiseText(table_, changed, warnings_);
}

ResultRow TableRowWriter::InsertFoundByKey(platform::AdoConnection& connection, const std::vector<ResultColumn>& columns, const QString& sql,
                                           const platform::Bindings& bindings, const ResultRow& written,
                                           const std::vector<platform::WrittenValue>& writtenValues, const std::function<void()>& noRow)
{
    // The key comes back as the database made it (without it the new row
    // could not be found for its next edit, and another row might), and the
    // row is read again by it before the write is kept; where a trigger
    // moved the key after, the row is followed to the one key it brought.
    const auto insertFindingKey = [&](platform::AdoConnection& on) {
        const std::vector<QVariant> key =
            platform::InsertFindingKey(on, table_, sql, bindings, writtenValues, [&] { warnings_ = on.Dialect().WriteWarnings(on); });
        ResultRow keyed = written;
        for (qsizetype k = 0; k < key_.size() && k < qsizetype(key.size()); ++k) {
            const size_t index = KeyIndex(columns, key_[k]);
            if (index < columns.size())
                keyed[index] = key[k];
        }
        return keyed;
    };
    const auto insert = [&](platform::AdoConnection& on) { RunOneRowWrite(on, sql, bindings, false, noRow); };
    const std::vector<bool> all(columns.size(), true);
    return WithReturned(written, all, WriteAndFindAgain(connection, columns, written, all, insertFindingKey, insert, nullptr));
}

std::optional<ResultRow> TableRowWriter::ReadByKey(platform::AdoConnection& connection, const std::vector<ResultColumn>& columns,
                                                   const ResultRow& row, const std::vector<bool>& read, bool asRead) const
{
    platform::Bindings keyBindings;
    const platform::ColumnsRead list = ColumnList(columns, read);
    const QString select = QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(list.list, quotedTable_, KeyCondition(columns, row, keyBindings, asRead));
    platform::ExactResult result = platform::RunExactStatement(connection, select, keyBindings, list.wholeOf);
    if (result.rows.size() != 1)
        return std::nullopt;
    return std::move(result.rows.front());
}

void TableRowWriter::Delete(const std::vector<ResultColumn>& columns, const ResultRow& original)
{
    platform::AdoConnection& connection = Connection();
    platform::Bindings bindings;
    const QString sql = QStringLiteral("DELETE FROM %1 WHERE %2").arg(quotedTable_, RowCondition(columns, original, bindings));
    WriteOneRow(connection, sql, bindings, false, [&] { NoRowWritten(connection, columns, original, false); });
}
