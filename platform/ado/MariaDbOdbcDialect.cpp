// MariaDB (and MySQL, its elder) behind its ODBC driver.
#include "OdbcDialect.h"

#include "AdoStatement.h"
#include "DatabaseError.h"
#include "Dialects.h"
#include "ExactStatement.h"
#include "OdbcStatement.h"
#include "StatementCancel.h"

#include <QSqlError>

namespace platform {

namespace {

// Whether the column is numbered by the database, and whether it gets a
// value of its own otherwise (a default, a generated value).
const char* const AutoIncrementSql =
    "SELECT EXTRA LIKE '%auto_increment%', COLUMN_DEFAULT IS NOT NULL OR EXTRA LIKE '%GENERATED%' "
    "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = :table AND COLUMN_NAME = :column";
const char* const PrimaryKeySql =
    "SELECT COLUMN_NAME FROM information_schema.KEY_COLUMN_USAGE WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = :table "
    "AND CONSTRAINT_NAME = 'PRIMARY' ORDER BY ORDINAL_POSITION";
// The session's connection id, and the character sets it reads and writes
// texts in: one round trip for what the session needs as it opens.
const char* const SessionSql = "SELECT CONNECTION_ID(), @@character_set_client, @@character_set_connection, @@character_set_results";

class MariaDbOdbc final : public OdbcDialect {
public:
    // Backticks quote a name whatever the session's SQL mode.
    explicit MariaDbOdbc(const QString& databaseName) : OdbcDialect(databaseName, QLatin1Char('`')) {}

    DatabaseProduct Product() const override { return DatabaseProduct::MariaDB; }
    // The driver's wide interface takes a UTF-16 unit whose low byte is
    // 0xD8 to 0xDB (Ø, Ù, ט, ヘ, 付 ...) for the first of a pair: a value
    // bound so is written with one character more, and a text read so is
    // reported one character short. Its narrow interface carries the
    // session's UTF-8 whole.
    OdbcText OdbcTexts() const override { return OdbcText::Utf8; }

    // Values travel as UTF-8, which the session must then read and write:
    // one that a connection string's CHARSET (or an InitStmt) set to
    // another character set could not carry every text. A statement is
    // ended by the server, asked on a connection of its own.
    std::unique_ptr<StatementCancel> StatementCanceller(const AdoConnection& connection) const override
    {
        // Read as plain texts: reading a result's values as OdbcValues does
        // may ask the database about their types on a connection of its
        // own, which would open a session again.
        OdbcStatement statement(connection);
        statement.Execute(QString::fromLatin1(SessionSql));
        if (!statement.Next())
            throw EDatabaseError(QStringLiteral("The MariaDB server does not name its session."));
        for (int column = 2; column <= 4; ++column) {
            const QString set = statement.Text(column).value_or(QString());
            if (!set.startsWith(QLatin1String("utf8"), Qt::CaseInsensitive))
                throw EDatabaseError(QStringLiteral("The MariaDB session reads and writes texts as %1, which cannot carry every text: "
                                                    "leave CHARSET out of the connection string, or set it to utf8mb4.")
                                         .arg(set));
        }
        return MariaDbKillQuery(connection, statement.Text(1).value_or(QString()).toLongLong());
    }
    // A row's lock (InnoDB's wait) and a table's (LOCK TABLES, the
    // server's wait for a table's metadata), each kept in whole seconds.
    int KeepLockWait(const AdoConnection& connection, int ms) const override
    {
        const QString seconds = ms < 0 ? QStringLiteral("DEFAULT") : QString::number(ms / 1000);
        RunStatement(connection, QStringLiteral("SET SESSION innodb_lock_wait_timeout = %1, lock_wait_timeout = %1").arg(seconds))->finish();
        return ms < 0 ? -1 : ms / 1000 * 1000;
    }
    // Either wait ends with the server's error 1205.
    bool WaitedForLock(const QSqlError& error, const OdbcCodes& odbc) const override
    {
        const QLatin1String lockWaitTimeout("1205");
        return odbc.native == lockWaitTimeout || error.nativeErrorCode() == lockWaitTimeout;
    }

    // As its driver counts unless told to count the rows found.
    bool CountsOnlyChangedRows() const override { return true; }

    // MariaDB 10.5 and later hand back the rows an INSERT ... RETURNING
    // writes; before that, and on MySQL, LAST_INSERT_ID() is the value the
    // database gave an auto-numbered key; any other key is found by the
    // values written. A primary key keeps no null.
    NewRowKey NewRowKeyOf(const AdoConnection& connection, const TableName& table, const QStringList& key) const override
    {
        NewRowKey way;
        way.way = NewRowKey::Way::WrittenValues;
        if (key.isEmpty())
            return way;
        const Numbering numbering = key.size() == 1 ? NumberingOf(connection, table, key.first()) : Numbering{};
        if (HandsWrittenRowsBack(connection, table, key)) {
            way.way = NewRowKey::Way::ReturnedRow;
        } else if (numbering.autoIncrement) {
            way.way = NewRowKey::Way::SessionFunction;
            way.statement = QStringLiteral("SELECT LAST_INSERT_ID()");
            way.onlyUngivenKey = true;
        }
        // Without a value of its own, a new row that gives the key none is
        // refused in a strict mode, and given the column's zero otherwise:
        // once, then refused as a second row of that key.
        if (key.size() == 1 && !numbering.autoIncrement && !numbering.ownValue)
            way.unnumberedKey = QStringLiteral("MariaDB gives the key column '%1' of a new row no value of its own (it is not AUTO_INCREMENT "
                                               "and has no default): a new row without one is refused, or given 0 where the server is not strict")
                                    .arg(key.first());
        return way;
    }

    // Without a strict SQL mode the server stores a value it had to change
    // (cut, clamped, made a zero date) and warns of it: the warnings of the
    // session's last statement, each as "Level Code: Message". In a strict
    // mode it refuses such a value with an error whose SQL state is a
    // warning's (01000, a value cut), which the driver reports as a write
    // done: that error is thrown.
    QStringList WriteWarnings(const AdoConnection& connection) const override
    {
        QStringList warnings;
        QStringList errors;
        for (const std::vector<QVariant>& row : RunExactStatement(connection, QStringLiteral("SHOW WARNINGS"), {}).rows) {
            if (row.size() < 3)
                continue;
            warnings << QStringLiteral("%1 %2: %3").arg(row[0].toString(), row[1].toString(), row[2].toString());
            if (row[0].toString().compare(QLatin1String("Error"), Qt::CaseInsensitive) == 0)
                errors << row[2].toString();
        }
        if (!errors.isEmpty())
            throw EDatabaseError(errors.join(QLatin1Char('\n')));
        return warnings;
    }

    // A text by its characters, case and all (the column's own collation
    // may fold case, and accents), a CHAR's padding aside; any other value
    // by the type's comparison, which reads a TIMESTAMP given without its
    // zone in the session's zone, as the driver wrote it.
    QString HoldsValue(const QString& column, const QString& mark, const ColumnInfo& declared, bool) const override
    {
        if (declared.dataType != FieldType::String)
            return OdbcDialect::HoldsValue(column, mark, declared, false);
        const bool padded = declared.typeName.trimmed().compare(QLatin1String("char"), Qt::CaseInsensitive) == 0;
        return QStringLiteral("CONVERT(%1 USING utf8mb4) COLLATE %2 = :%3")
            .arg(column, padded ? QStringLiteral("utf8mb4_bin") : QStringLiteral("utf8mb4_nopad_bin"), mark);
    }

    // A TIMESTAMP keeps an instant and is written in the session's time
    // zone: an hour of the autumn's change of clocks reads the same twice.
    bool KeepsInstant(const QString& typeName) const override
    {
        return typeName.compare(QLatin1String("timestamp"), Qt::CaseInsensitive) == 0 || OdbcDialect::KeepsInstant(typeName);
    }

    // The key as MariaDB's own catalog lists it: the driver's catalogue
    // function takes a table's name through its wide interface, which
    // misreads some names (PRØVE).
    QStringList PrimaryKey(const AdoConnection& connection, const TableName& table) const override
    {
        QStringList key;
        for (const ResultRow& row : RunExactStatement(connection, QString::fromLatin1(PrimaryKeySql), {{QStringLiteral("table"), table.name}}).rows)
            key << row.front().toString();
        return key;
    }

private:
    struct Numbering {
        bool autoIncrement = false;
        bool ownValue = false;
    };
    static Numbering NumberingOf(const AdoConnection& connection, const TableName& table, const QString& column)
    {
        const Statement query =
            RunStatement(connection, QString::fromLatin1(AutoIncrementSql), {{QStringLiteral("table"), table.name}, {QStringLiteral("column"), column}});
        Numbering numbering;
        // A column the catalog does not name is left to the INSERT to tell.
        if (!query->next())
            numbering.ownValue = true;
        else
            numbering = {query->value(0).toInt() > 0, query->value(1).toInt() > 0};
        query->finish();
        return numbering;
    }
};

}  // namespace

std::unique_ptr<SqlDialect> MariaDbOdbcDialect(const QString& databaseName)
{
    return std::make_unique<MariaDbOdbc>(databaseName);
}

}  // namespace platform
