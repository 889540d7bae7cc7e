// A name is quoted as one whole name, as the database's description quotes
// names, on every connection: a table and a column named with dots,
// quotes, brackets, blanks and letters beyond ASCII are made, written and
// read under the very names the database's own client then lists.
#include "AdoQuery.h"
#include "AdoSchema.h"
#include "AdoStatement.h"
#include "DialectRoutes.h"
#include "Property.h"

#include <QSet>

namespace {

// Any name the databases take: characters that quoting must keep, in any
// order; MariaDB ends no name with a blank.
rc::Gen<QString> GenName(bool noTrailingBlank)
{
    static const std::vector<char16_t> characters {u'a', u'Z', u'7', u'.', u'"', u'`', u'[', u']', u' ', u';', u'\'', u'-', u'\u00e9', u'\u20ac'};
    return rc::gen::map(rc::gen::container<std::u16string>(rc::gen::elementOf(characters)), [noTrailingBlank](const std::u16string& text) {
        QString name = QString::fromStdU16String(text).left(12);
        if (noTrailingBlank)
            while (name.endsWith(QLatin1Char(' ')))
                name.chop(1);
        return QStringLiteral("n") + name;
    });
}

// Every table and its columns, as the database's own client lists them.
QString CatalogSql(OdbcDriver database)
{
    switch (database) {
    case OdbcDriver::SQLite:
        return QStringLiteral("SELECT m.name, p.name FROM sqlite_master m, pragma_table_info(m.name) p WHERE m.type = 'table'");
    case OdbcDriver::MariaDB:
        return QStringLiteral("SELECT TABLE_NAME, COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE()");
    default:
        return QStringLiteral("SELECT table_name, column_name FROM information_schema.columns WHERE table_schema = 'public'");
    }
}

class NameQuoting : public DialectRouteTest {};

TEST_P(NameQuoting, ATableAndAColumnKeepTheirWholeNames)
{
    int tables = 0;
    corvane::test::CheckProperty(
        [&] {
            const QString name = *GenName(GetParam().database == OdbcDriver::MariaDB);
            RC_LOG() << "name [" << name.toStdString() << "]\n";
            const QString table = QStringLiteral("t%1%2").arg(++tables).arg(name);
            const QString column = name;
            const platform::SqlDialect& dialect = connection.Dialect();
            platform::RunStatement(connection, QStringLiteral("CREATE TABLE %1 (k INTEGER PRIMARY KEY, %2 VARCHAR(20))")
                                                   .arg(dialect.QuoteIdentifier(table), dialect.QuoteIdentifier(column)))
                ->finish();
            // Found in the catalog by its name, written and read so.
            const platform::AdoSchema schema(connection);
            RC_ASSERT(schema.RealTableName(table) == table);
            platform::AdoQuery query(connection);
            query.SetSQL(QStringLiteral("INSERT INTO %1 (k, %2) VALUES (1, :v)").arg(schema.QuotedTableName(table), schema.QuotedColumnName(table, column)));
            query.SetParameter(QStringLiteral("v"), name);
            RC_ASSERT(query.ExecSQL() == 1);
            query.SetSQL(QStringLiteral("SELECT %1 FROM %2").arg(schema.QuotedColumnName(table, column), schema.QuotedTableName(table)));
            query.Open();
            RC_ASSERT(query.Fields(0).AsString() == name);

            QSet<QString> listed;
            for (const QStringList& row : database->Query(CatalogSql(GetParam().database)))
                listed.insert(row.join(QChar(0)));
            RC_ASSERT(listed.contains(table + QChar(0) + column));
        },
        {.cases = 25, .maxSize = 12});
}

INSTANTIATE_TEST_SUITE_P(Connections, NameQuoting, testing::ValuesIn(DialectRoutes), DialectRouteName);

}  // namespace
