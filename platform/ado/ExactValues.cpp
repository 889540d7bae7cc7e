/*
 * Reads a result's current row in a way settled once, in the constructor: through OdbcValues, as
 * the server's text taken from libpq's result, or as Qt's driver converts it. Prepare has to come
 * before the query runs and the constructor after it, since the constructor goes by the result's
 * record. Read then serves row after row, and Describe changes column descriptions for ODBC alone.
 */
#include "ExactValues.h"

#include "DatabaseError.h"
#include "OdbcStatement.h"
#include "ValueText.h"

#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>
#include <libpq-fe.h>

// As the driver names the handle of its results.
Q_DECLARE_OPAQUE_POINTER(PGresult*)

namespace platform {

namespace {

// PostgreSQL type oids whose values the driver keeps exactly.
constexpr int BoolOid = 16;
constexpr int ByteaOid = 17;

// The driver's result of the current row: in forward-only reading each
// row comes as a result of its own, otherwise the row is at its position.
const PGresult* PostgresResult(const QSqlQuery& query, int& row)
{
    const QVariant handle = query.result()->handle();
    // The cast below holds only for a PGresult handle, so the type is checked by name first; null
    // sends Read back to the driver's own value.
    if (qstrcmp(handle.typeName(), QMetaType::fromType<PGresult*>().name()) != 0)
        return nullptr;
    row = query.isForwardOnly() ? 0 : query.at();
    return *static_cast<PGresult* const*>(handle.constData());
}

}  // namespace

void ExactValues::Prepare(QSqlQuery& query)
{
    query.setNumericalPrecisionPolicy(QSql::HighPrecision);
}

ExactValues::ExactValues(const AdoConnection& connection, const QSqlQuery& query, const std::vector<int>& wholeOf)
{
    const QSqlRecord record = query.record();
    // Stays false throughout for SQLite and ODBC; only PostgreSQL columns are marked below.
    asText_.assign(record.count(), false);
    const ClientLibrary client = connection.Dialect().Client();
    if (client == ClientLibrary::Odbc)
        odbc_.emplace(connection, OdbcStatementHandle(query), OdbcValues::Checking::AskDatabase, wholeOf);
    else if (!wholeOf.empty())
        throw EDatabaseError(QStringLiteral("Only values read through ODBC are read whole."));
    if (client != ClientLibrary::Postgres)
        return;
    for (int i = 0; i < record.count(); ++i) {
        const int oid = record.field(i).typeID();
        // A type that is not known here is taken as text too, so numeric (oid 1700) keeps its
        // digits.
        asText_[i] = oid != BoolOid && oid != ByteaOid;
    }
}

void ExactValues::Describe(std::vector<ResultColumn>& columns) const
{
    if (!odbc_)
        return;
    for (size_t i = 0; i < columns.size(); ++i) {
        const int column = static_cast<int>(i);
        columns[i].name = odbc_->Name(column);
        columns[i].table = odbc_->Table(column);
        columns[i].inexact = odbc_->Inexact(column);
        if (const std::optional<FieldType> type = odbc_->Type(column))
            columns[i].type = *type;
    }
}

void ExactValues::Read(const QSqlQuery& query, std::vector<QVariant>& row)
{
    if (odbc_) {
        odbc_->Read(OdbcStatementHandle(query), row);
        return;
    }
    int at = 0;
    const PGresult* result = nullptr;
    for (size_t i = 0; i < row.size(); ++i) {
        const int column = static_cast<int>(i);
        // The libpq result is fetched at the first text column and reused for the rest of the row.
        if (asText_[i] && (result || (result = PostgresResult(query, at)))) {
            if (PQgetisnull(result, at, column))
                row[i] = QVariant();
            else
                row[i] = Utf8Value(PQgetvalue(result, at, column), PQgetlength(result, at, column));
        } else {
            row[i] = query.value(column);
        }
    }
}

}  // namespace platform
