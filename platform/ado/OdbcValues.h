#pragma once
// The values of an ODBC statement's current row, read through the driver
// manager's own interface rather than Qt's: Qt's driver turns a timestamp
// into a millisecond date and time, drops a time's fraction, keeps a date
// only within the years its structure holds, reads an unsigned 64-bit
// integer as a signed one, and a whole-number column's other values (which
// SQLite keeps) as whole numbers.
//
// Each column is read in the form that keeps its values, as found for this
// connection's driver and the column's type (OdbcExactness):
// - a whole-number column as the driver's text, handed on as a number
//   (unsigned where it is past the signed range); a value of another kind
//   that the database keeps in it (3.5, 'abc' on SQLite) as that text;
// - a floating-point column as the driver's text where that text keeps
//   every digit, else as the driver's binary double where that does, else
//   as the text, the column marked inexact;
// - bytes as bytes; every other value as the driver's text, a text column
//   marked inexact where the driver gives numbers that it holds rounded.
//
// - a bit (a one-bit column) as the number 0 or 1, not as the byte it is;
//   a field of several bits (MariaDB's BIT(8)), which the driver gives as
//   bytes, as the whole number they hold, its column typed so.
//
// A driver's text of a date, a time or a timestamp that is no such value
// (a zero date a server keeps, an integer SQLite keeps in a date column, a
// year the driver cannot write) is handed on as the driver gives it, never
// as another value, and its column is marked inexact: the row is still
// shown and counted. A time or timestamp whose type keeps an instant
// that the driver's text gives without its zone is read all the same, but
// its column is marked inexact: its values cannot find their rows again
// with certainty.
//
// Every failure throws EDatabaseError.
#include "AdoConnection.h"
#include "FieldType.h"
#include "OdbcExactness.h"

#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

namespace platform {

class OdbcValues {
public:
    // Whether the database is asked which form keeps a column type's
    // values (OdbcExactness), or a floating-point value is taken as the
    // driver's binary double, the columns unmarked.
    enum class Checking { AskDatabase, None };

    // For the result of an ODBC statement (its handle) on `connection`,
    // once it has run. Its last columns, one for each of `wholeOf`, give
    // the value of the column named there whole (SqlDialect::WholeValue):
    // each is read in that column's place, which is then exact, and is
    // not one of the result's columns.
    OdbcValues(const AdoConnection& connection, void* statement, Checking checking = Checking::AskDatabase, const std::vector<int>& wholeOf = {});

    // The current row's values into `row` (as wide as the result); no one
    // else may have read any of them. A value that shows its column cannot
    // be read exactly marks it so.
    void Read(void* statement, std::vector<QVariant>& row);

    int Width() const { return int(columns_.size()); }
    // A column's name, and the table it comes from (empty for a computed
    // one), as the driver wrote them.
    QString Name(int column) const { return columns_[column].name; }
    QString Table(int column) const { return columns_[column].table; }
    // Why the values of a column cannot be read exactly; empty when they can.
    QString Inexact(int column) const { return columns_[column].inexact; }
    // The column's type where its values are read as another than the
    // driver's type says (a bit field's as a whole number).
    std::optional<FieldType> Type(int column) const;

private:
    enum class Kind { Integer, Bit, Bits, Bytes, Text, Float, Date, Time, Timestamp };
    struct Column {
        QString name;
        QString table;
        QString typeName;  // as the driver names it
        Kind kind = Kind::Text;
        OdbcExactForm form = OdbcExactForm::Text;
        QString inexact;
    };
    QVariant ReadColumn(void* statement, int column);
    static bool Readable(Kind kind, const QString& text);

    const SqlDialect& dialect_;
    OdbcText texts_;
    std::vector<int> wholeOf_;
    std::vector<Column> columns_;
    // Per column, whether it is read whole (`wholeOf_`: those, in the
    // order the statement gives them after the result's own).
    std::vector<bool> whole_;
};

}  // namespace platform
