/*
 * Runs SQL through a connection and keeps the result as an in-memory dataset with a cursor and an
 * edit buffer. Work on the database goes through RunStep, which hands a step a copy of the dataset
 * and installs that copy once the step has succeeded. Cursor moves, field access, Append and Edit
 * touch only data_. The state goes from Inactive to Browse by Open or OpenEmpty, to Insert or Edit
 * by Append or Edit, and back to Browse by Post; Close leads to Inactive from anywhere.
 */
#include "AdoQuery.h"

#include "AdoSchema.h"
#include "DatabaseError.h"
#include "OdbcStatement.h"
#include "OdbcValues.h"

#include <optional>

#include <QScopeGuard>

namespace platform {

AdoQuery::AdoQuery(AdoConnection& connection)
    : connection_(&connection)
{
    connection_->Attach(this);
}

AdoQuery::~AdoQuery()
{
    // The pointer is null once the connection is gone, and then there is nothing to detach from.
    if (connection_)
        connection_->Detach(this);
}

void AdoQuery::SetSQL(const QString& sql)
{
    // The rows and an unposted change belong to the old text, so they go before it is replaced.
    Close();
    sql_ = sql;
    parameters_.clear();
}

void AdoQuery::SetParameter(const QString& name, const QVariant& value)
{
    // Names are kept without the colon, so ":id" and "id" set the same entry. A second call for a
    // name replaces its value rather than adding a duplicate.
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

// The step gets references to local copies, so an event that calls SetSQL or SetParameter
// meanwhile cannot change the text under it. If Run throws, the guard puts back text, parameters
// and dataset. lastInsertId_ is not covered here; Post looks after it.
void AdoQuery::RunStep(const std::function<void(Dataset&, const QString&, const Bindings&)>& step)
{
    const QString sql = sql_;
    const Bindings parameters = parameters_;
    const Dataset before = data_;
    Dataset data = data_;
    // Whatever the events that ran meanwhile did with this query is over:
    // it is as the step left it, or as it was before a step that failed.
    auto restore = qScopeGuard([&] {
        sql_ = sql;
        parameters_ = parameters;
        data_ = before;
    });
    Connection().Run([&] { step(data, sql, parameters); });
    // Dismissed only after Run has returned, since from here on the step's copy is the one to
    // keep.
    restore.dismiss();
    sql_ = sql;
    parameters_ = parameters;
    data_ = std::move(data);
}

void AdoQuery::Open()
{
    // Closing happens outside the step, so the state RunStep restores after a failure is the
    // closed one: a failed Open does not bring the previous rows back.
    Close();
    RunStep([&](Dataset& data, const QString& sql, const Bindings& parameters) {
        const Statement statement = RunStatement(Connection(), sql, parameters);
        QSqlQuery& query = *statement;
        if (!query.isSelect()) {
            query.finish();
            throw EDatabaseError(QStringLiteral("The statement returns no rows to open; it is run with ExecSQL."));
        }
        data.columns = ReadResultColumns(Connection(), query.record());
        const int count = static_cast<int>(data.columns.size());
        // Through ODBC the names and values are read as the driver wrote them
        // (OdbcValues): Qt's driver takes the lengths it reports, which
        // MariaDB's gets wrong for some texts.
        std::optional<OdbcValues> odbc;
        if (Connection().Dialect().Client() == ClientLibrary::Odbc) {
            odbc.emplace(Connection(), OdbcStatementHandle(query), OdbcValues::Checking::None);
            for (int i = 0; i < count; ++i) {
                data.columns[i].name = odbc->Name(i);
                data.columns[i].table = odbc->Table(i);
            }
        }
        while (query.next()) {
            // A row has exactly one value for each column, because CurrentValue uses the column's
            // index on the row without a further check.
            std::vector<QVariant> row(count);
            if (odbc) {
                odbc->Read(OdbcStatementHandle(query), row);
            } else {
                for (int i = 0; i < count; ++i)
                    row[i] = query.value(i);
            }
            data.rows.push_back(std::move(row));
        }
        query.finish();
        data.current = 0;
        // With no rows, current is 0 but points at nothing; CurrentValue therefore tests for empty
        // rows before it uses the cursor.
        data.eof = data.rows.empty();
        data.state = State::Browse;
    });
}

void AdoQuery::Close()
{
    data_ = Dataset();
}

int AdoQuery::ExecSQL()
{
    Close();
    int changed = 0;
    RunStep([&](Dataset&, const QString& sql, const Bindings& parameters) {
        const Statement statement = RunStatement(Connection(), sql, parameters);
        // Read before finish, because an inactive QSqlQuery reports -1. An active one also gives
        // -1 where the driver cannot tell the number.
        changed = statement->numRowsAffected();
        statement->finish();
    });
    return changed;
}

void AdoQuery::OpenEmpty(const QString& table)
{
    Close();
    RunStep([&](Dataset& data, const QString&, const Bindings&) {
        const AdoSchema schema(Connection());
        const QString realTable = schema.RealTableName(table);
        // The real table name goes into each column, so that UpdateTable can later tell where an
        // appended row belongs.
        for (const ColumnInfo& info : schema.KnownColumns(realTable))
            data.columns.push_back({info.name, realTable, info.dataType, {}});
        data.state = State::Browse;
    });
}

void AdoQuery::CheckActive() const
{
    if (data_.state == State::Inactive)
        throw EDatabaseError(QStringLiteral("The dataset is closed."));
}

// The cursor must stay put during an edit: PostEdit takes the old key from the current row and
// writes the buffer back to that place.
void AdoQuery::CheckBrowsing(const char* operation) const
{
    CheckActive();
    if (data_.state != State::Browse)
        throw EDatabaseError(QStringLiteral("%1 is not possible while a row is being edited or appended; post it first.").arg(QLatin1String(operation)));
}

int AdoQuery::RecordCount() const
{
    CheckActive();
    return static_cast<int>(data_.rows.size());
}

bool AdoQuery::Eof() const
{
    CheckActive();
    return data_.eof;
}

void AdoQuery::First()
{
    CheckBrowsing("First");
    data_.current = 0;
    data_.eof = data_.rows.empty();
}

void AdoQuery::Next()
{
    CheckBrowsing("Next");
    // With three rows, two calls move current from 0 to 2 and the third leaves it at 2 and sets
    // eof. Adding 1 on the left matters: size() - 1 would wrap to a huge number on an empty
    // dataset.
    if (data_.current + 1 < data_.rows.size())
        ++data_.current;
    else
        data_.eof = true;
}

void AdoQuery::Last()
{
    CheckBrowsing("Last");
    data_.current = data_.rows.empty() ? 0 : data_.rows.size() - 1;
    // Standing on the last row is not yet the end; eof follows with the next call of Next.
    data_.eof = data_.rows.empty();
}

int AdoQuery::FieldCount() const
{
    CheckActive();
    return static_cast<int>(data_.columns.size());
}

int AdoQuery::Dataset::ColumnIndex(const QString& name) const
{
    // Where two columns share a name the first one wins; the other is reached by its number
    // through Fields.
    for (size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].name.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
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
    // A closed dataset gives nothing here, where FieldByName throws.
    const int index = Active() ? ColumnIndex(name) : -1;
    if (index < 0)
        return std::nullopt;
    return AdoField(this, index);
}

const AdoQuery::Column& AdoQuery::ColumnAt(int index) const
{
    if (!Active() || index < 0 || static_cast<size_t>(index) >= data_.columns.size())
        throw EDatabaseError(QStringLiteral("The field belongs to a dataset that has been closed."));
    return data_.columns[index];
}

const QVariant& AdoQuery::CurrentValue(int index) const
{
    static const QVariant null;
    // Called for its check alone: it throws for a closed dataset or an index out of range.
    ColumnAt(index);
    // The buffer comes first, so a value just set can be read back before Post.
    if (data_.state == State::Edit || data_.state == State::Insert)
        return data_.buffer[index];
    if (data_.rows.empty())
        return null;
    return data_.rows[data_.current][index];
}

void AdoQuery::SetCurrentValue(int index, const QVariant& value)
{
    // On a closed dataset ColumnAt throws its own error while this message is being built.
    if (data_.state != State::Edit && data_.state != State::Insert)
        throw EDatabaseError(QStringLiteral("Field '%1' cannot be set: the dataset is not in edit or append mode.").arg(ColumnAt(index).name));
    data_.buffer[index] = value;
    // Marked even when the new value equals the old one, so Post writes it all the same.
    data_.changed[index] = true;
}

void AdoQuery::Append()
{
    CheckBrowsing("Append");
    data_.buffer.assign(data_.columns.size(), QVariant());
    // Fields that stay unmarked are left out of the INSERT, which lets the database fill in their
    // defaults.
    data_.changed.assign(data_.columns.size(), false);
    data_.state = State::Insert;
}

void AdoQuery::Edit()
{
    CheckActive();
    if (data_.state != State::Browse)
        return;
    if (data_.rows.empty())
        throw EDatabaseError(QStringLiteral("There is no row to edit."));
    // The buffer is a copy; the row itself keeps the values as read, which PostEdit needs to find
    // it by its old key.
    data_.buffer = data_.rows[data_.current];
    data_.changed.assign(data_.columns.size(), false);
    data_.state = State::Edit;
}

// When the write fails, RunStep restores the dataset with its buffer and state, so the values can
// be corrected and posted again.
void AdoQuery::Post()
{
    CheckActive();
    if (data_.state != State::Insert && data_.state != State::Edit)
        return;
    const bool insert = data_.state == State::Insert;
    // The step works on a local copy, so a failed Post leaves the last known id as it was. An edit
    // hands it back unchanged.
    QVariant lastInsertId = lastInsertId_;
    RunStep([&](Dataset& data, const QString&, const Bindings&) {
        if (insert)
            PostInsert(Connection(), data, lastInsertId);
        else
            PostEdit(Connection(), data);
    });
    lastInsertId_ = lastInsertId;
}

}  // namespace platform
