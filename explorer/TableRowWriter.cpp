#include "TableRowWriter.h"

#include "AdoQuery.h"
#include "AdoSchema.h"
#include "DatabaseError.h"

using platform::AdoQuery;
using platform::AdoSchema;
using platform::EDatabaseError;
using platform::ResultColumn;
using platform::ResultRow;

namespace {

// Sets the fields of the appended or edited row from the grid's texts.
void SetFields(AdoQuery& query, const std::vector<ResultColumn>& columns, const ResultRow& values, const std::vector<bool>& set)
{
    for (size_t i = 0; i < columns.size(); ++i) {
        if (!set[i])
            continue;
        platform::AdoField field = query.FieldByName(columns[i].name);
        if (values[i].isNull())
            field.Clear();
        else
            field.SetAsString(values[i].toString());
    }
}

ResultRow RowOf(AdoQuery& query, const std::vector<ResultColumn>& columns)
{
    ResultRow row(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        if (const std::optional<platform::AdoField> field = query.FindField(columns[i].name))
            row[i] = field->Value();
    }
    return row;
}

}  // namespace

TableRowWriter::TableRowWriter(platform::AdoConnection& connection, const QString& table)
    : connection_(connection)
    , table_(table)
{
    const AdoSchema schema(connection_);
    quotedTable_ = schema.QuoteIdentifier(table_);
    key_ = schema.PrimaryKey(table_);
}

QString TableRowWriter::KeyCondition(const std::vector<ResultColumn>& columns, const ResultRow& original, platform::Bindings& bindings) const
{
    if (key_.isEmpty())
        throw EDatabaseError(QStringLiteral("The table '%1' has no primary key, so its rows cannot be changed here.").arg(table_));
    const AdoSchema schema(connection_);
    QStringList conditions;
    for (const QString& keyColumn : key_) {
        size_t index = 0;
        while (index < columns.size() && columns[index].name.compare(keyColumn, Qt::CaseInsensitive) != 0)
            ++index;
        if (index == columns.size())
            throw EDatabaseError(QStringLiteral("The row cannot be found: the grid lacks the key column '%1' of table '%2'.").arg(keyColumn, table_));
        const QString mark = QStringLiteral("k%1").arg(conditions.size());
        conditions << schema.QuoteIdentifier(keyColumn) + QStringLiteral(" = :") + mark;
        bindings.append({mark, original[index]});
    }
    return conditions.join(QStringLiteral(" AND "));
}

ResultRow TableRowWriter::Insert(const std::vector<ResultColumn>& columns, const ResultRow& values, const std::vector<bool>& set)
{
    AdoQuery query(connection_);
    query.SetSQL(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(quotedTable_));
    query.Open();
    query.Append();
    SetFields(query, columns, values, set);
    query.Post();
    return RowOf(query, columns);
}

ResultRow TableRowWriter::Update(const std::vector<ResultColumn>& columns, const ResultRow& original, const ResultRow& values,
                                 const std::vector<bool>& set)
{
    platform::Bindings bindings;
    const QString condition = KeyCondition(columns, original, bindings);
    AdoQuery query(connection_);
    query.SetSQL(QStringLiteral("SELECT * FROM %1 WHERE %2").arg(quotedTable_, condition));
    for (const auto& [name, value] : bindings)
        query.SetParameter(name, value);
    query.Open();
    if (query.RecordCount() != 1)
        throw EDatabaseError(QStringLiteral("The row is no longer in table '%1'; another program may have changed or deleted it.").arg(table_));
    query.Edit();
    SetFields(query, columns, values, set);
    query.Post();
    return RowOf(query, columns);
}

void TableRowWriter::Delete(const std::vector<ResultColumn>& columns, const ResultRow& original)
{
    platform::Bindings bindings;
    const QString condition = KeyCondition(columns, original, bindings);
    AdoQuery query(connection_);
    query.SetSQL(QStringLiteral("DELETE FROM %1 WHERE %2").arg(quotedTable_, condition));
    for (const auto& [name, value] : bindings)
        query.SetParameter(name, value);
    if (query.ExecSQL() == 0)
        throw EDatabaseError(QStringLiteral("The row is no longer in table '%1'; another program may have changed or deleted it.").arg(table_));
}
