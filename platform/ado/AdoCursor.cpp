/*
 * Runs one statement on a connection and hands its rows out in chunks. Execute, Fetch, Skip and
 * Close pass their work to the connection's Run; Start then picks the reader, sqlite_ or query_,
 * and a statement without rows sets neither. AtEnd is judged by those two alone, so releasing them
 * in LetGo is what ends the result.
 */
#include "AdoCursor.h"

#include "DatabaseError.h"
#include "OdbcStatement.h"

#include <QSqlError>

namespace platform {

void AdoCursor::Execute(const CursorStatement& statement)
{
    Close();
    statement_ = statement;
    // Cleared before Start runs, so a statement that fails leaves no columns or counts of the one
    // before it.
    columns_.clear();
    returnsRows_ = false;
    rowsAffected_.clear();
    connection_.Run([&] { Start(); });
}

void AdoCursor::Start()
{
    const QString& sql = statement_.sql;
    if (connection_.Dialect().Client() != ClientLibrary::Odbc && !statement_.wholeOf.empty())
        throw EDatabaseError(QStringLiteral("Only values read through ODBC are read whole."));
    if (connection_.Dialect().Client() == ClientLibrary::Sqlite) {
        auto rows = std::make_unique<SqliteRows>(connection_, sql);
        returnsRows_ = rows->ReturnsRows();
        if (!returnsRows_) {
            rowsAffected_.push_back(rows->RowsAffected());
            return;
        }
        columns_ = ReadResultColumns(connection_, rows->Record());
        sqlite_ = std::move(rows);
        return;
    }
    QSqlQuery query(connection_.Database());
    // Rows are read once, in order, so the drivers hand them over as they
    // come instead of all at once.
    query.setForwardOnly(true);
    ExactValues::Prepare(query);
    if (!query.exec(sql)) {
        // The driver's own message is preferred, and a lost connection is reported as such even
        // without one; the texts below serve when neither applies.
        if (!DriverMessage(query.lastError()).isEmpty() || connection_.Lost())
            connection_.ThrowFailure(query.lastError(), OdbcFailureCodes(connection_, query));
        throw EDatabaseError(sql.trimmed().isEmpty() ? QStringLiteral("The statement is empty.")
                                                     : QStringLiteral("The statement failed; the database gave no reason."));
    }
    // Each statement's own result in turn, up to the first with rows.
    while (!query.isSelect()) {
        // Two updates changing 3 and 0 rows before a SELECT leave {3, 0} here, and the loop stops
        // at the SELECT.
        rowsAffected_.push_back(query.numRowsAffected());
        if (!query.nextResult()) {
            // nextResult gives false both after the last result and on a failure; the error tells
            // them apart.
            if (query.lastError().isValid())
                connection_.ThrowFailure(query.lastError());
            return;
        }
    }
    returnsRows_ = true;
    values_.emplace(connection_, query, statement_.wholeOf);
    columns_ = ReadResultColumns(connection_, query.record());
    // The columns that give values whole are none of the result's.
    columns_.resize(columns_.size() - statement_.wholeOf.size());
    values_->Describe(columns_);
    // Moved in last: if a step above throws, the cursor still counts as at its end.
    query_ = std::move(query);
}

bool AdoCursor::Fetch(int count, std::vector<ResultRow>& rows)
{
    return AtEnd() ? false : connection_.Run([&] { return Read(count, rows); });
}

// True means the chunk was filled, not that more rows follow: 100 rows read by 50 give true twice,
// then false with nothing added.
bool AdoCursor::Read(int count, std::vector<ResultRow>& rows)
{
    const int width = static_cast<int>(columns_.size());
    if (sqlite_) {
        for (int read = 0; read < count; ++read) {
            ResultRow row(width);
            bool more = false;
            try {
                more = sqlite_->Next(row);
            } catch (const EDatabaseError&) {
                LetGo();
                throw;
            }
            if (!more) {
                LetGo();
                return false;
            }
            rows.push_back(std::move(row));
        }
        return true;
    }
    if (!query_)
        return false;
    for (int read = 0; read < count; ++read) {
        if (!query_->next()) {
            FinishStatements();
            return false;
        }
        ResultRow row(width);
        values_->Read(*query_, row);
        rows.push_back(std::move(row));
        // A value may have shown that its column cannot be read exactly.
        for (int i = 0; i < width; ++i)
            columns_[i].inexact = values_->Inexact(i);
    }
    return true;
}

void AdoCursor::Skip(int& count)
{
    if (!AtEnd())
        connection_.Run([&] { SkipRest(count); });
}

void AdoCursor::SkipRest(int& count)
{
    // No columns: only counted, none of the values is converted.
    ResultRow row;
    while (sqlite_ && sqlite_->Next(row))
        ++count;
    if (query_) {
        while (query_->next())
            ++count;
        FinishStatements();
    }
    LetGo();
}

void AdoCursor::FinishStatements()
{
    bool more = true;
    // next also ends on a failure, so the error is checked before moving to another result.
    while (more && !query_->lastError().isValid())
        more = query_->nextResult();
    // Copied before LetGo destroys the query, and thrown after it, so the cursor is at its end
    // when the caller sees the failure.
    const QSqlError error = query_->lastError();
    LetGo();
    if (error.isValid())
        connection_.ThrowFailure(error);
}

void AdoCursor::Close()
{
    if (AtEnd())
        return;
    try {
        connection_.Run([&] { LetGo(); });
    } catch (const EDatabaseError&) {
        // Letting go fails only where the connection is gone, and the statement with it.
    }
}

// Columns and counts stay readable after this.
void AdoCursor::LetGo()
{
    sqlite_.reset();
    if (query_)
        query_->finish();
    query_.reset();
}

}  // namespace platform
