// MariaDB (and MySQL, its elder) behind its ODBC driver.
#include "OdbcDialect.h"

#include "AdoStatement.h"
#include "DatabaseError.h"
#include "Dialects.h"
#include "ExactStatement.h"

namespace platform {

namespace {

// Whether the column is numbered by the database.
const char* const AutoIncrementSql =
    "SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = :table "
    "AND COLUMN_NAME = :column AND EXTRA LIKE '%auto_increment%'";

class MariaDbOdbc final : public OdbcDialect {
public:
    // Backticks quote a name whatever the session's SQL mode.
    explicit MariaDbOdbc(const QString& databaseName) : OdbcDialect(databaseName, QLatin1Char('`')) {}

    DatabaseProduct Product() const override { return DatabaseProduct::MariaDB; }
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
        if (HandsWrittenRowsBack(connection, table, key)) {
            way.way = NewRowKey::Way::ReturnedRow;
        } else if (key.size() == 1 && AutoNumbered(connection, table, key.first())) {
            way.way = NewRowKey::Way::SessionFunction;
            way.statement = QStringLiteral("SELECT LAST_INSERT_ID()");
            way.onlyUngivenKey = true;
        }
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

    // A TIMESTAMP keeps an instant and is written in the session's time
    // zone: an hour of the autumn's change of clocks reads the same twice.
    bool KeepsInstant(const QString& typeName) const override
    {
        return typeName.compare(QLatin1String("timestamp"), Qt::CaseInsensitive) == 0 || OdbcDialect::KeepsInstant(typeName);
    }

private:
    static bool AutoNumbered(const AdoConnection& connection, const TableName& table, const QString& column)
    {
        const Statement query =
            RunStatement(connection, QString::fromLatin1(AutoIncrementSql), {{QStringLiteral("table"), table.name}, {QStringLiteral("column"), column}});
        const bool numbered = query->next() && query->value(0).toInt() > 0;
        query->finish();
        return numbered;
    }
};

}  // namespace

std::unique_ptr<SqlDialect> MariaDbOdbcDialect(const QString& databaseName)
{
    return std::make_unique<MariaDbOdbc>(databaseName);
}

}  // namespace platform
