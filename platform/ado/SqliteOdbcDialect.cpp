// SQLite behind its ODBC driver: a file, whose driver hands back no row
// an INSERT ... RETURNING writes.
#include "OdbcDialect.h"

#include "AdoConnection.h"
#include "AdoProviders.h"
#include "ConnectionString.h"
#include "DatabaseError.h"
#include "Dialects.h"
#include "SqliteCatalog.h"
#include "ValueText.h"

#include <QSqlError>
#include <algorithm>

namespace platform {

namespace {

class SqliteOdbc final : public OdbcDialect {
public:
    SqliteOdbc() : OdbcDialect(QStringLiteral("SQLite"), QLatin1Char('"')) {}

    DatabaseProduct Product() const override { return DatabaseProduct::SQLite; }
    // The driver's wide interface carries the Basic Multilingual Plane
    // only (U+10FFFD reads as U+FFFD) and ends a bound text at a zero
    // character; its narrow one carries SQLite's UTF-8 whole.
    OdbcText OdbcTexts() const override { return OdbcText::Utf8; }

    // The driver waits for another connection's lock in a loop of its own
    // that no cancel ends, for its "Timeout" (100 s unless the source says;
    // 0 waits for good): a statement waits twice that, and a look into the
    // catalog, which asks the file several times, longer. Unless the
    // connection string sets one, a statement waits half as long as the
    // connection lets it wait for a lock (AdoConnection::SetLockWait), which
    // ends it, and a look into the catalog, before the step's time limit
    // does. The driver takes it only when it connects.
    QString ConnectSetting(const AdoConnection& connection) const override
    {
        bool given = false;
        const int set = ConnectionString(connection.ConnectionString()).Value(QStringLiteral("Timeout")).toInt(&given);
        if (given) {
            connectedWaitMs_ = set > 0 ? 2 * set : -1;
            return {};
        }
        const int wait = connection.ConfiguredLockWait();
        const int timeout = std::max(1, (wait < 0 ? SqliteBusyTimeoutMs : wait) / 4);
        connectedWaitMs_ = 2 * timeout;
        return QStringLiteral("Timeout=%1").arg(timeout);
    }
    // The wait the driver took as it connected, whatever is asked since.
    int KeepLockWait(const AdoConnection&, int) const override { return connectedWaitMs_; }
    // The driver gives SQLite's own number: SQLITE_BUSY.
    bool WaitedForLock(const QSqlError& error, const OdbcCodes& odbc) const override
    {
        const QLatin1String busy("5");
        return odbc.native == busy || error.nativeErrorCode() == busy;
    }
    bool ServedByServer() const override { return false; }
    // As through SQLite's own library: a table's ON CONFLICT REPLACE would
    // have a write delete another row.
    QString ConflictRule() const override { return QStringLiteral("OR ABORT"); }
    bool KeepsAnyValueInAnyColumn() const override { return true; }
    bool KeepsTextLength() const override { return false; }

    // A value the driver read otherwise than SQLite holds it is no value
    // to compare with; a table's rows are read whole (WholeValue).
    QString HoldsAsRead(const QString& column, const QString& mark, const ColumnInfo&, const QVariant& read, bool, bool inexact) const override
    {
        return inexact ? QString() : SqliteHoldsAsRead(column, mark, read);
    }

    // The driver gives a REAL with 15 digits, a text up to its first zero
    // character, a text in a BLOB column as its bytes and one in a BOOLEAN
    // column as a flag: every value is read whole as its storage class's
    // letter and its value in ASCII, a number's every digit (21 of a REAL,
    // which read back as the same double), a text's or a blob's bytes in
    // hexadecimal.
    QString WholeValue(const QString& column, const ColumnInfo&) const override
    {
        return QStringLiteral("CASE typeof(%1) WHEN 'integer' THEN 'i' || %1 WHEN 'real' THEN 'r' || printf('%!.20e', %1) "
                              "WHEN 'text' THEN 't' || hex(%1) WHEN 'blob' THEN 'b' || hex(%1) END")
            .arg(column);
    }
    QVariant FromWholeValue(const QString& text) const override
    {
        const QStringView value = QStringView(text).sliced(std::min<qsizetype>(1, text.size()));
        bool ok = false;
        switch (text.isEmpty() ? u'?' : text.front().unicode()) {
        case u'i':
            if (const qlonglong number = value.toLongLong(&ok); ok)
                return number;
            break;
        case u'r':
            if (const double number = value.toDouble(&ok); ok)
                return number;
            break;
        case u't':
            return Utf8Value(QByteArray::fromHex(value.toLatin1()));
        case u'b':
            return QByteArray::fromHex(value.toLatin1());
        default:
            break;
        }
        throw EDatabaseError(QStringLiteral("SQLite gave the value '%1', which is no value of its kind.").arg(text));
    }

    // A table without a row id is found by the values written: the driver
    // hands back no row an INSERT ... RETURNING writes.
    NewRowKey NewRowKeyOf(const AdoConnection& connection, const TableName& table, const QStringList& key) const override
    {
        return sqlite::NewRowKeyOf(connection, table.name, key, NewRowKey::Way::WrittenValues);
    }

    // SQLite's own key: the driver's catalogue function takes a table's
    // unique indexes, nullable or not, for a key where it has none.
    QStringList PrimaryKey(const AdoConnection& connection, const TableName& table) const override
    {
        return sqlite::PrimaryKey(connection, table.name);
    }

private:
    mutable int connectedWaitMs_ = -1;
};

}  // namespace

std::unique_ptr<SqlDialect> SqliteOdbcDialect()
{
    return std::make_unique<SqliteOdbc>();
}

}  // namespace platform
