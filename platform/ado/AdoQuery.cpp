#include "AdoQuery.h"

#include "AdoSchema.h"
#include "DatabaseError.h"
#include "OdbcStatement.h"
#include "OdbcValues.h"

#include <optional>

namespace platform {

AdoQuery::AdoQuery(AdoConnection& connection)
    : connection_(&connection)
{
    connection_->Attach(this);
}

AdoQuery::~AdoQuery()
{
    if (connection_)
        connection_->Detach(this);
}

void AdoQuery::SetSQL(const QString& sql)
{
    Close();
    sql_ = sql;
    parameters_.clear();
}

void AdoQuery::SetParameter(const QString& name, const QVariant& value)
{
    const QString key = name.startsWith(QLatin1Char(':')) ? name.mid(1) : name;
    for (auto& [existing, existingValue] : parameters_) {
        if (existing == key) {
            existingValue = value;
            return;
        }
    }
    parameters_.append({key, value});
}

AdoConnection& AdoQuery::Connection() const
{
    if (!connection_)
        throw EDatabaseError(QStringLiteral("The query's connection no longer exists."));
    return *connection_;
}

void AdoQuery::Open()
{
    Close();
    const Statement statement = RunStatement(Connection(), sql_, parameters_);
    QSqlQuery& query = *statement;
    if (!query.isSelect()) {
        query.finish();
        throw EDatabaseError(QStringLiteral("The statement returns no rows to open; it is run with ExecSQL."));
    }
    columns_ = ReadResultColumns(Connection(), query.record());
    const int count = static_cast<int>(columns_.size());
    // Through ODBC the names and values are read as the driver wrote them
    // (OdbcValues): Qt's driver takes the lengths it reports, which
    // MariaDB's gets wrong for some texts.
    std::optional<OdbcValues> odbc;
    if (Connection().Dialect().Client() == ClientLibrary::Odbc) {
        odbc.emplace(Connection(), OdbcStatementHandle(query), OdbcValues::Checking::None);
        for (int i = 0; i < count; ++i) {
            columns_[i].name = odbc->Name(i);
            columns_[i].table = odbc->Table(i);
        }
    }
    while (query.next()) {
        std::vector<QVariant> row(count);
        if (odbc) {
            odbc->Read(OdbcStatementHandle(query), row);
        } else {
            for (int i = 0; i < count; ++i)
                row[i] = query.value(i);
        }
        rows_.push_back(std::move(row));
    }
    query.finish();
    current_ = 0;
    eof_ = rows_.empty();
    state_ = State::Browse;
}

void AdoQuery::Close()
{
    state_ = State::Inactive;
    columns_.clear();
    rows_.clear();
    buffer_.clear();
    changed_.clear();
    current_ = 0;
    eof_ = true;
}

int AdoQuery::ExecSQL()
{
    Close();
    const Statement statement = RunStatement(Connection(), sql_, parameters_);
    const int changed = statement->numRowsAffected();
    statement->finish();
    return changed;
}

void AdoQuery::OpenEmpty(const QString& table)
{
    Close();
    const AdoSchema schema(Connection());
    const QString realTable = schema.RealTableName(table);
    for (const ColumnInfo& info : schema.KnownColumns(realTable))
        columns_.push_back({info.name, realTable, info.dataType, {}});
    state_ = State::Browse;
}

void AdoQuery::CheckActive() const
{
    if (state_ == State::Inactive)
        throw EDatabaseError(QStringLiteral("The dataset is closed."));
}

void AdoQuery::CheckBrowsing(const char* operation) const
{
    CheckActive();
    if (state_ != State::Browse)
        throw EDatabaseError(QStringLiteral("%1 is not possible while a row is being edited or appended; post it first.").arg(QLatin1String(operation)));
}

int AdoQuery::RecordCount() const
{
    CheckActive();
    return static_cast<int>(rows_.size());
}

bool AdoQuery::Eof() const
{
    CheckActive();
    return eof_;
}

void AdoQuery::First()
{
    CheckBrowsing("First");
    current_ = 0;
    eof_ = rows_.empty();
}

void AdoQuery::Next()
{
    CheckBrowsing("Next");
    if (current_ + 1 < rows_.size())
        ++current_;
    else
        eof_ = true;
}

void AdoQuery::Last()
{
    CheckBrowsing("Last");
    current_ = rows_.empty() ? 0 : rows_.size() - 1;
    eof_ = rows_.empty();
}

int AdoQuery::FieldCount() const
{
    CheckActive();
    return static_cast<int>(columns_.size());
}

int AdoQuery::ColumnIndex(const QString& name) const
{
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (columns_[i].name.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

AdoField AdoQuery::Fields(int index)
{
    CheckActive();
    if (index < 0 || index >= FieldCount())
        throw EDatabaseError(QStringLiteral("The dataset has no field number %1.").arg(index));
    return AdoField(this, index);
}

AdoField AdoQuery::FieldByName(const QString& name)
{
    CheckActive();
    const int index = ColumnIndex(name);
    if (index < 0)
        throw EDatabaseError(QStringLiteral("Field '%1' not found.").arg(name));
    return AdoField(this, index);
}

std::optional<AdoField> AdoQuery::FindField(const QString& name)
{
    const int index = Active() ? ColumnIndex(name) : -1;
    if (index < 0)
        return std::nullopt;
    return AdoField(this, index);
}

const AdoQuery::Column& AdoQuery::ColumnAt(int index) const
{
    if (!Active() || index < 0 || static_cast<size_t>(index) >= columns_.size())
        throw EDatabaseError(QStringLiteral("The field belongs to a dataset that has been closed."));
    return columns_[index];
}

const QVariant& AdoQuery::CurrentValue(int index) const
{
    static const QVariant null;
    ColumnAt(index);
    if (state_ == State::Edit || state_ == State::Insert)
        return buffer_[index];
    if (rows_.empty())
        return null;
    return rows_[current_][index];
}

void AdoQuery::SetCurrentValue(int index, const QVariant& value)
{
    if (state_ != State::Edit && state_ != State::Insert)
        throw EDatabaseError(QStringLiteral("Field '%1' cannot be set: the dataset is not in edit or append mode.").arg(ColumnAt(index).name));
    buffer_[index] = value;
    changed_[index] = true;
}

void AdoQuery::Append()
{
    CheckBrowsing("Append");
    buffer_.assign(columns_.size(), QVariant());
    changed_.assign(columns_.size(), false);
    state_ = State::Insert;
}

void AdoQuery::Edit()
{
    CheckActive();
    if (state_ != State::Browse)
        return;
    if (rows_.empty())
        throw EDatabaseError(QStringLiteral("There is no row to edit."));
    buffer_ = rows_[current_];
    changed_.assign(columns_.size(), false);
    state_ = State::Edit;
}

void AdoQuery::Post()
{
    CheckActive();
    if (state_ == State::Insert)
        PostInsert();
    else if (state_ == State::Edit)
        PostEdit();
}

}  // namespace platform
