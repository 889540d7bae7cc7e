#include "TableRowWriter.h"

#include "AdoQuery.h"
#include "AdoSchema.h"
#include "AdoStatement.h"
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

void TableRowWriter::SetKeyedSQL(AdoQuery& query, const QString& statement, const std::vector<ResultColumn>& columns,
                                 const ResultRow& original) const
{
    if (key_.isEmpty())
        throw EDatabaseError(QStringLiteral("The table '%1' has no primary key, so its rows cannot be changed here.").arg(table_));
    const AdoSchema schema(connection_);
    QStringList conditions;
    platform::Bindings bindings;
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
    // Setting the text clears the parameters: they are bound after it.
    query.SetSQL(statement.arg(quotedTable_, conditions.join(QStringLiteral(" AND "))));
    for (const auto& [name, value] : bindings)
        query.SetParameter(name, value);
}

EDatabaseError TableRowWriter::RowGone() const
{
    return EDatabaseError(QStringLiteral("The row is no longer in table '%1'; another program may have changed or deleted it.").arg(table_));
}

ResultRow TableRowWriter::Insert(const std::vector<ResultColumn>& columns, const ResultRow& values, const std::vector<bool>& set)
{
    AdoQuery query(Connection());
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
    AdoQuery query(Connection());
    SetKeyedSQL(query, QStringLiteral("SELECT * FROM %1 WHERE %2"), columns, original);
    query.Open();
    if (query.RecordCount() != 1)
        throw RowGone();
    query.Edit();
    SetFields(query, columns, values, set);
    query.Post();
    return RowOf(query, columns);
}

void TableRowWriter::Delete(const std::vector<ResultColumn>& columns, const ResultRow& original)
{
    AdoQuery query(Connection());
    SetKeyedSQL(query, QStringLiteral("DELETE FROM %1 WHERE %2"), columns, original);
    if (query.ExecSQL() == 0)
        throw RowGone();
}
