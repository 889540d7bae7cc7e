#pragma once
// The values of an ODBC statement's current row, read through the driver
// manager's own interface rather than Qt's: Qt's driver turns a timestamp
// into a millisecond date and time, drops a time's fraction, and keeps a
// date only within the years its structure holds. Here whole numbers come
// as numbers, bytes as bytes, and every other value as the driver's own
// text: every digit and every microsecond the driver gives.
//
// A driver's text of a date, a time or a timestamp that is no such value
// (a year it cannot write, written as month 00) fails the read: the value
// cannot be had exactly through that driver, and a wrong one is never shown
// or exported in its place. A time or timestamp whose type carries a time
// zone that the driver's text lacks is read all the same, but its column is
// marked inexact: its values cannot find their rows again with certainty.
//
// Every failure throws EDatabaseError.
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <vector>

namespace platform {

class OdbcValues {
public:
    // For the result `query` gave, once it has run.
    explicit OdbcValues(const QSqlQuery& query);

    // The current row's values into `row` (as wide as the result); Qt's
    // driver must not have read any of them.
    void Read(const QSqlQuery& query, std::vector<QVariant>& row) const;

    // Why the values of a column cannot be read exactly; empty when they can.
    QString Inexact(int column) const { return columns_[column].inexact; }

private:
    enum class Kind { Integer, Bytes, Text, Date, Time, Timestamp };
    struct Column {
        QString name;
        Kind kind = Kind::Text;
        QString inexact;
    };
    QVariant ReadColumn(void* statement, int column) const;
    static bool Readable(Kind kind, const QString& text);

    std::vector<Column> columns_;
};

}  // namespace platform
