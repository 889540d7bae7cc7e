#pragma once
// The values of a statement's current row as exactly as the database keeps
// them. Qt's PostgreSQL driver turns numbers into doubles and times into
// millisecond date-times in local time, which loses digits, microseconds
// and the offset; so from PostgreSQL every value but a boolean or a byte
// string is taken as the server writes it. Through ODBC every value is read
// as OdbcValues reads it. On SQLite exact numbers come as text where the
// driver can give them so (numerical precision "high").
#include "AdoConnection.h"
#include "OdbcValues.h"
#include "ResultColumns.h"

#include <QSqlQuery>
#include <QVariant>
#include <optional>
#include <vector>

namespace platform {

class ExactValues {
public:
    // Sets up `query` (before it runs) to give exact values.
    static void Prepare(QSqlQuery& query);

    // For the result `query` gave on `connection`, once it has run; its
    // last columns give earlier ones' values whole, as OdbcValues reads
    // them (`wholeOf`: only through ODBC).
    ExactValues(const AdoConnection& connection, const QSqlQuery& query, const std::vector<int>& wholeOf = {});

    // The current row's values into `row` (as wide as the result).
    void Read(const QSqlQuery& query, std::vector<QVariant>& row);

    // Puts into `columns` (the result's, as wide) what reading them says:
    // through ODBC each column's name and table as the driver wrote them
    // (Qt's driver takes the lengths it reports, which MariaDB's gets
    // wrong for some names), why its values cannot be read exactly, and
    // the type they are read as.
    void Describe(std::vector<ResultColumn>& columns) const;

    // Why the values of a column cannot be read exactly (through a driver
    // that cannot give them so); empty when they can. A value read may
    // show it (see OdbcValues).
    QString Inexact(int column) const { return odbc_ ? odbc_->Inexact(column) : QString(); }
    // The column's type where its values are read as another than the
    // driver's type says (see OdbcValues).
    std::optional<FieldType> Type(int column) const { return odbc_ ? odbc_->Type(column) : std::nullopt; }

private:
    // Per column: taken as the server's text.
    std::vector<bool> asText_;
    std::optional<OdbcValues> odbc_;
};

}  // namespace platform
