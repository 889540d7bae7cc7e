// Properties of Tabrix's table window over generated tables, on every
// connection a plant meets: SQLite and PostgreSQL through their own
// libraries, and psqlodbc, SQLite ODBC and MariaDB Connector/ODBC (MariaDB
// with a strict SQL mode and without). A table has a generated key (a
// SQLite row id alias or not, a whole number, a text, a float, a decimal,
// a date-time, two columns, a nullable unique column, none), columns of
// generated types, rows of values at and inside their types' edges, and
// maybe a trigger that refuses, ignores or moves an update. Then:
// - every row of the table is shown and exported, and each value shows as
//   the database's own client reads it, or its column is marked inexact,
//   in the grid's title and the export's header;
// - each edit, delete or new row (values inside, at and beyond their
//   types' edges, and no value at all) reaches exactly its own row, or is
//   refused and the table is as it was; afterwards the grid shows what the
//   client reads.
// Each row carries a tag column, never written, by which the test knows
// it whatever happens to its key. Bounded and seeded (Property.h).
#include "ConnectionString.h"
#include "GeneratedTables.h"
#include "GridExport.h"
#include "OdbcDrivers.h"
#include "Property.h"
#include "TabrixWindows.h"

#include <QMap>
#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace {

using namespace generated;

enum class Target { SqliteNative, PostgresNative, PsqlOdbc, SqliteOdbc, MariaDbStrict, MariaDbLoose };

struct TargetFacts {
    const char* name;
    OdbcDriver driver;  // whose database, client and (through ODBC) driver
    bool native;
    Family family;
    const char* sqlMode;  // MariaDB's, set on each of Tabrix's sessions
};

TargetFacts Facts(Target target)
{
    switch (target) {
    case Target::SqliteNative: return {"SQLite", OdbcDriver::SQLite, true, Family::SQLite, nullptr};
    case Target::PostgresNative: return {"PostgreSQL", OdbcDriver::PostgreSQL, true, Family::PostgreSQL, nullptr};
    case Target::PsqlOdbc: return {"psqlodbc", OdbcDriver::PostgreSQL, false, Family::PostgreSQL, nullptr};
    case Target::SqliteOdbc: return {"SQLiteOdbc", OdbcDriver::SQLite, false, Family::SQLite, nullptr};
    case Target::MariaDbStrict: return {"MariaDBStrict", OdbcDriver::MariaDB, false, Family::MariaDB, "STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION"};
    case Target::MariaDbLoose: return {"MariaDBLoose", OdbcDriver::MariaDB, false, Family::MariaDB, ""};
    }
    return {};
}

std::string TargetName(const testing::TestParamInfo<Target>& info)
{
    return Facts(info.param).name;
}

// Tabrix's connection string for the test's database.
QString ConnectionStringFor(Target target, const OdbcDatabase& database)
{
    const TargetFacts facts = Facts(target);
    if (facts.native && facts.family == Family::SQLite)
        return QStringLiteral("Provider=SQLite;Data Source=%1").arg(database.Name());
    if (facts.native) {
        platform::ConnectionString server(qEnvironmentVariable("CORVANE_TEST_PG"));
        server.SetValue(QStringLiteral("Database"), database.Name());
        return server.ToString();
    }
    platform::ConnectionString odbc(database.ConnectionString());
    if (facts.sqlMode)
        odbc.SetValue(QStringLiteral("InitStmt"), QStringLiteral("SET SESSION sql_mode = '%1'").arg(QLatin1String(facts.sqlMode)));
    return odbc.ToString();
}

class TableWriteProperties : public testing::TestWithParam<Target> {
protected:
    void SetUp() override
    {
        database.emplace(Facts(GetParam()).driver);
        if (!database->Missing().isEmpty())
            GTEST_SKIP() << database->Missing().toStdString();
        family = Facts(GetParam()).family;
        session.start({ConnectionStringFor(GetParam(), *database)}, PressOK);
        ASSERT_TRUE(session.forms.fTabrix->LoggedIn()) << session.messages.join(QLatin1Char('\n')).toStdString();
    }

    void TearDown() override { session.finish(); }

    // Every row as the client reads it, by tag; a null as nothing, as the grid shows it.
    QMap<int, QStringList> ClientRows(const QString& name, const TableCase& table) const
    {
        QStringList printed;
        for (const Column& column : table.columns)
            printed << Printed(family, column.type, column.name);
        QMap<int, QStringList> rows;
        for (QStringList row : database->Query(QStringLiteral("SELECT %1 FROM %2").arg(printed.join(QStringLiteral(", ")), name))) {
            row.replaceInStrings(QRegularExpression(QStringLiteral("^NULL$")), QString());
            rows.insert(row[TagIndex(table)].toInt(), row);
        }
        return rows;
    }

    static int TagIndex(const TableCase& table)
    {
        for (size_t c = 0; c < table.columns.size(); ++c) {
            if (table.columns[c].name == Tag)
                return int(c);
        }
        return -1;
    }

    bool SameValue(Type type, const QString& shown, const QString& read) const
    {
        if (shown == read)
            return true;
        // Whole numbers by their digits: a double holds no more than 17.
        static const QRegularExpression floating(QStringLiteral("[.eEnN]"));
        if (!ComparedAsNumbers(family, type) || !(shown.contains(floating) || read.contains(floating)))
            return false;
        const std::optional<double> a = Number(shown);
        const std::optional<double> b = Number(read);
        return a && b && (*a == *b || (std::isnan(*a) && std::isnan(*b)));
    }

    // A number's text as C reads it: "Inf", "Infinity" and "NaN" too.
    static std::optional<double> Number(const QString& text)
    {
        const QByteArray bytes = text.toLatin1();
        char* end = nullptr;
        const double number = std::strtod(bytes.constData(), &end);
        return !bytes.isEmpty() && end == bytes.constData() + bytes.size() ? std::optional<double>(number) : std::nullopt;
    }

    // Every row of the table is in the grid, each value as the client
    // reads it unless its column is marked inexact.
    void CheckShown(TfMDITable& window, const QString& name, const TableCase& table, const QMap<int, QStringList>& client) const
    {
        TabxDataSet& grid = *window.DataSet;
        RC_ASSERT(grid.rowCount() == client.size());
        const int tag = TagIndex(table);
        for (int row = 0; row < grid.rowCount(); ++row) {
            const QStringList shown = RowTexts(grid, row);
            const auto read = client.constFind(shown[tag].toInt());
            RC_ASSERT(read != client.constEnd());
            for (size_t c = 0; c < table.columns.size(); ++c) {
                if (Marked(grid, int(c)))
                    continue;
                if (!SameValue(table.columns[c].type, shown[int(c)], (*read)[int(c)])) {
                    RC_FAIL(QStringLiteral("table %1, tag %2, column %3: the grid shows '%4', the client reads '%5'")
                                .arg(name, shown[tag], table.columns[c].name, shown[int(c)], (*read)[int(c)])
                                .toStdString());
                }
            }
        }
    }

    static bool Marked(const TabxDataSet& grid, int column)
    {
        return grid.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().endsWith(QStringLiteral(" (inexact)"));
    }

    // The export holds the grid's rows, its header the grid's marks.
    void CheckExported(TfMDITable& window, const QString& name)
    {
        TabxDataSet& grid = *window.DataSet;
        const QString csv = ExportCsv(session, session.folder.filePath(name + QStringLiteral(".csv")));
        QString expected;
        for (int c = 0; c < grid.columnCount(); ++c)
            expected += QLatin1Char('"') + grid.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() + QStringLiteral("\",");
        expected += QStringLiteral("\r\n");
        for (int row = 0; row < grid.rowCount(); ++row) {
            for (const QString& cell : RowTexts(grid, row))
                expected += CsvField(cell) + QLatin1Char(',');
            expected += QStringLiteral("\r\n");
        }
        RC_ASSERT(csv.toStdString() == expected.toStdString());
        session.messages.clear();
    }

    // The grid's row of a tag; -1 where there is none.
    static int GridRow(const TabxDataSet& grid, int tagIndex, int tag)
    {
        for (int row = 0; row < grid.rowCount(); ++row) {
            if (CellText(grid, row, tagIndex).toInt() == tag)
                return row;
        }
        return -1;
    }

    bool Notice(const QString& message, const QString& name) const
    {
        return message.startsWith(QStringLiteral("Table '%1' stored the row, but not as typed").arg(name));
    }

    // Does the operation in the grid; whether it was written.
    bool Apply(TfMDITable& window, const QString& name, const TableCase& table, const Operation& operation, const QMap<int, QStringList>& before,
               int newTag)
    {
        TabxDataSet& grid = *window.DataSet;
        session.messages.clear();
        const int tagIndex = TagIndex(table);
        if (operation.action == Action::Add) {
            window.actAdd->trigger();
            const int row = grid.rowCount() - 1;
            EnterCell(window, row, tagIndex, QString::number(newTag));
            for (size_t c = 0; c < table.columns.size(); ++c) {
                if (int(c) != tagIndex && operation.added[c])
                    EnterCell(window, row, int(c), operation.added[c]->value_or(QString()));
            }
        } else {
            const int tag = (before.begin() + operation.row % before.size()).key();
            const int row = GridRow(grid, tagIndex, tag);
            RC_ASSERT(row >= 0);
            if (operation.action == Action::Delete) {
                window.grid->setCurrentIndex(grid.index(row, 0));
                window.actDelete->trigger();
            } else {
                RC_ASSERT(bool(grid.flags(grid.index(row, operation.column)) & Qt::ItemIsEditable));
                EnterCell(window, row, operation.column, operation.typed.value_or(QString()));
            }
        }
        const bool posted = window.PostEdits();
        grid.Cancel();
        bool refused = !posted;
        for (const QString& message : session.messages)
            refused = refused || !Notice(message, name);
        return !refused;
    }

    std::optional<OdbcDatabase> database;
    Family family = Family::SQLite;
    ExplorerSession session;
};

TEST_P(TableWriteProperties, EachWriteReachesItsOwnRowOrNoneAndTheGridShowsWhatTheClientReads)
{
    int made = 0;
    int written = 0;
    int refused = 0;
    corvane::test::CheckProperty(
        [&] {
            const TableCase table = *GenTable();
            const std::vector<Operation> operations = *rc::gen::resize(3, rc::gen::nonEmpty(rc::gen::container<std::vector<Operation>>(GenOperation(table))));
            const QString name = QStringLiteral("t%1").arg(++made);
            QStringList statements {CreateTable(family, name, table)};
            if (!table.rows.empty())
                statements << InsertRows(name, table);
            if (const QString trigger = CreateTrigger(family, name, table); !trigger.isEmpty())
                statements << trigger;
            database->Exec(statements.join(QStringLiteral("; ")));

            session.messages.clear();
            TfMDITable* window = OpenTableWindow(*session.forms.fTabrix, name);
            RC_ASSERT(window != nullptr);
            // Closed however the case ends, its edits dropped, so that no
            // later case meets it.
            const std::unique_ptr<TfMDITable, void (*)(TfMDITable*)> closing(window, [](TfMDITable* open) {
                open->DataSet->Cancel();
                open->close();
            });
            QMap<int, QStringList> before = ClientRows(name, table);
            RC_ASSERT(before.size() == qsizetype(table.rows.size()));
            CheckShown(*window, name, table, before);
            if (!session.messages.isEmpty())
                RC_FAIL(("opening " + name + ": " + session.messages.join(QLatin1Char('\n'))).toStdString());
            CheckExported(*window, name);

            TabxDataSet& grid = *window->DataSet;
            if (!grid.Editable()) {
                // Nothing can be typed, and the caption says why.
                RC_ASSERT(window->windowTitle().contains(QStringLiteral("(read-only: ")));
                RC_ASSERT(!(grid.flags(grid.index(0, 0)) & Qt::ItemIsEditable));
                RC_ASSERT(!window->actAdd->isEnabled());
                return;
            }
            int newTag = 100;
            const int tagIndex = TagIndex(table);
            for (const Operation& operation : operations) {
                if (before.isEmpty() && operation.action != Action::Add)
                    continue;
                const int tag = operation.action == Action::Add ? ++newTag : (before.begin() + operation.row % before.size()).key();
                const bool wrote = Apply(*window, name, table, operation, before, newTag);
                const QMap<int, QStringList> after = ClientRows(name, table);
                QMap<int, QStringList> others = after;
                QMap<int, QStringList> othersBefore = before;
                others.remove(tag);
                othersBefore.remove(tag);
                if (!wrote) {
                    // Refused before anything was written.
                    ++refused;
                    RC_ASSERT(after == before);
                } else {
                    ++written;
                    // Exactly its own row.
                    RC_ASSERT(others == othersBefore);
                    RC_ASSERT(after.contains(tag) == (operation.action != Action::Delete));
                    // A value stored as typed is not told otherwise.
                    if (operation.action == Action::Edit && operation.typed && after[tag][operation.column] == *operation.typed && !session.messages.isEmpty())
                        RC_FAIL(("typed as stored, yet told: " + session.messages.join(QLatin1Char('\n'))).toStdString());
                }
                CheckShown(*window, name, table, after);
                RC_ASSERT((GridRow(grid, tagIndex, tag) >= 0) == after.contains(tag));
                before = after;
            }
        },
        // A server costs a round trip a statement: fewer of its cases fit the time.
        {.cases = family == Family::SQLite ? 8 : 5, .maxSize = 20});
    // The cases wrote rows, and had rows refused: the property held over both.
    EXPECT_GT(written, 0);
    EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(Connections, TableWriteProperties,
                         testing::Values(Target::SqliteNative, Target::PostgresNative, Target::PsqlOdbc, Target::SqliteOdbc, Target::MariaDbStrict,
                                         Target::MariaDbLoose),
                         TargetName);

}  // namespace
