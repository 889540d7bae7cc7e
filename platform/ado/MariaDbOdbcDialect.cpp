// MariaDB (and MySQL, its elder) behind its ODBC driver.
#include "OdbcDialect.h"

#include "AdoStatement.h"
#include "Dialects.h"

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
