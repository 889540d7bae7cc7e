// Properties of Tabrix's table window over generated tables, on every
// connection a plant meets: SQLite and PostgreSQL through their own
// libraries, and psqlodbc, SQLite ODBC and MariaDB Connector/ODBC (MariaDB
// with a strict SQL mode and without). A table has a generated key (a
// SQLite row id alias or not, a whole number, a text, a float, a decimal,
// a date-time, two columns, a nullable unique column, none), columns of
// generated types, rows of values at and inside their types' edges, and
// maybe a trigger that refuses, ignores or moves an update, or moves a
// new row's key. Values are generated from the databases' types: texts of
// any length (longer than a cell's line editor holds unless told), with a
// leading byte-order mark, a zero character or characters of planes 15
// and 16, and on each database the values its driver writes otherwise
// (PostgreSQL's bit strings, infinities, dates before the common era and
// composite values; texts in SQLite's BOOLEAN and BLOB columns). Then:
// - every row of the table is shown and exported, and each value shows as
//   the database's own client reads it, or its column is marked inexact,
//   in the grid's title and the export's header (a text the grid cannot
//   draw whole, in its title only);
// - every cell confirmed without typing writes nothing;
// - the CSV export reads back as the rows, and the workbook's sheet is
//   well-formed XML holding them;
// - each edit, delete or new row (values inside, at and beyond their
//   types' edges, texts of any characters of the Basic Multilingual Plane,
//   a key or a unique value another row holds, and no value at all)
//   reaches exactly its own row, or is refused and the table is as it
//   was, whatever SQLite's conflict clause of the key or the unique column
//   says; afterwards the grid shows what the client reads;
// - an edit or a delete of a row another session changed after the grid
//   read it is refused as such, the table keeps the other session's
//   values, the grid shows them and the edit stays to be posted again
//   (unless the change was to a column the grid marks inexact, which may
//   read as before);
// - a write is told stored otherwise exactly where a value is stored
//   otherwise than typed, as a value of its type, as the client compares.
// Each row carries a tag column, never written, by which the test knows
// it whatever happens to its key. Bounded and seeded (Property.h).
#include "ConnectionString.h"
#include "GeneratedTables.h"
#include "GridExport.h"
#include "OdbcDrivers.h"
#include "Property.h"
#include "TabrixWindows.h"
#include "WorkbookSheet.h"

#include <QMap>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <iterator>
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
        if (const QString types = MakeTypes(family); !types.isEmpty())
            database->Exec(types);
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

    // A value's text as the client prints it: a text's UTF-8 in hexadecimal.
    static QString ClientForm(Type type, const QString& text)
    {
        return PrintedAsBytes(type) ? QString::fromLatin1(text.toUtf8().toHex().toUpper()) : text;
    }

    // A value of the grid as an export writes it (a blob in hexadecimal,
    // where the grid shows "(BLOB)").
    static QString Exported(const TabxDataSet& grid, int row, int column)
    {
        return FieldText(grid.Value(row, column), grid.Columns()[size_t(column)].type, true);
    }

    // Every row of the table is in the grid, each value as the client
    // reads it unless its column is read inexactly (or it is the cell of
    // `edited` whose edit stays in it); a text the grid cannot draw whole
    // (a zero character ends what a cell draws) is marked in its title.
    void CheckShown(TfMDITable& window, const QString& name, const TableCase& table, const QMap<int, QStringList>& client, int edited = -1) const
    {
        TabxDataSet& grid = *window.DataSet;
        RC_ASSERT(grid.rowCount() == client.size());
        const int tag = TagIndex(table);
        for (int row = 0; row < grid.rowCount(); ++row) {
            const QStringList shown = RowTexts(grid, row);
            const auto read = client.constFind(shown[tag].toInt());
            RC_ASSERT(read != client.constEnd());
            for (size_t c = 0; c < table.columns.size(); ++c) {
                if (ReadInexactly(grid, int(c)) || (row == grid.EditedRow() && int(c) == edited))
                    continue;
                const Type type = table.columns[c].type;
                const QVariant held = grid.Value(row, int(c));
                // A blob column shows "(BLOB)": its bytes as exported, a text in it by its bytes.
                const QString value = type != Type::Blob || held.isNull() ? shown[int(c)]
                    : held.typeId() == QMetaType::QByteArray ? Exported(grid, row, int(c))
                                                               : QStringLiteral("TEXT:") + ClientForm(Type::Note, held.toString());
                const QString printed = type == Type::Blob ? value : ClientForm(type, value);
                if (!SameValue(type, printed, (*read)[int(c)])) {
                    RC_FAIL(QStringLiteral("table %1, tag %2, column %3: the grid shows '%4', the client reads '%5'")
                                .arg(name, shown[tag], table.columns[c].name, printed.left(200), (*read)[int(c)].left(200))
                                .toStdString());
                }
                if (value.contains(QChar(0)) && !Marked(grid, int(c)))
                    RC_FAIL(QStringLiteral("table %1, tag %2, column %3: a text with a zero character, unmarked").arg(name, shown[tag], table.columns[c].name)
                                .toStdString());
            }
        }
    }

    // The column's title says its values are not shown exactly.
    static bool Marked(const TabxDataSet& grid, int column)
    {
        return grid.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().endsWith(QStringLiteral(" (inexact)"));
    }

    // The driver cannot give the column's values exactly.
    static bool ReadInexactly(const TabxDataSet& grid, int column) { return !grid.Columns()[size_t(column)].inexact.isEmpty(); }

    // The CSV export holds the grid's rows, its header the columns read
    // inexactly; the workbook's sheet is well-formed XML and holds them too
    // (a value longer than a cell holds, its start).
    void CheckExported(TfMDITable& window, const QString& name)
    {
        TabxDataSet& grid = *window.DataSet;
        const QString csv = ExportCsv(session, session.folder.filePath(name + QStringLiteral(".csv")));
        QString expected;
        QList<QStringList> sheet {QStringList()};
        for (int c = 0; c < grid.columnCount(); ++c) {
            const QString title = grid.Columns()[size_t(c)].name;
            expected += QLatin1Char('"') + title + (ReadInexactly(grid, c) ? QStringLiteral(" (inexact)") : QString()) + QStringLiteral("\",");
            sheet.last() << title;
        }
        expected += QStringLiteral("\r\n");
        for (int row = 0; row < grid.rowCount(); ++row) {
            sheet << QStringList();
            for (int c = 0; c < grid.columnCount(); ++c) {
                expected += CsvField(Exported(grid, row, c)) + QLatin1Char(',');
                sheet.last() << Exported(grid, row, c);
            }
            expected += QStringLiteral("\r\n");
        }
        RC_ASSERT(csv.toStdString() == expected.toStdString());

        const QString workbook = session.folder.filePath(name + QStringLiteral(".xlsx"));
        ExportTo(session, session.forms.fTabrix->actExportToExcel, workbook);
        const WorkbookSheet read = ReadWorkbookSheet(workbook);
        if (!read.error.isEmpty())
            RC_FAIL(read.error.toStdString());
        RC_ASSERT(read.rows.size() == sheet.size());
        for (qsizetype row = 0; row < sheet.size(); ++row) {
            // An empty cell is left out of the sheet's row.
            QStringList cells = read.rows[row];
            RC_ASSERT(cells.size() <= sheet[row].size());
            cells.resize(sheet[row].size());
            for (qsizetype c = 0; c < sheet[row].size(); ++c) {
                const QString& held = sheet[row][c];
                const bool cut = held.size() > 4000;
                if (cut ? !held.startsWith(cells[c].left(1000)) : cells[c] != held)
                    RC_FAIL(QStringLiteral("%1: the workbook's row %2, column %3 reads otherwise").arg(name).arg(row).arg(c).toStdString());
            }
        }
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

    static bool ChangedMeanwhile(const QString& message) { return message.contains(QStringLiteral("the row was changed by another program")); }

    // Whether the row of `tag` holds, in `column`, the value `typed` as a
    // value of the column's type, as the database compares (a text that
    // is no such value, which it read with a warning, is not).
    bool Holds(const QString& name, int tag, const Column& column, const QString& typed) const
    {
        const QString row = QStringLiteral(" FROM %1 WHERE tag = %2").arg(name).arg(tag);
        if (family == Family::SQLite) {
            const QStringList stored = database->Query(QStringLiteral("SELECT %1, typeof(%2)").arg(Printed(family, column.type, column.name), column.name) + row).value(0);
            if (PrintedAsBytes(column.type) || column.type == Type::Date || column.type == Type::Timestamp)
                return stored.value(0) == ClientForm(column.type, typed);
            // A truth value as the number SQLite keeps it as.
            if (column.type == Type::Boolean) {
                const QString word = typed.trimmed().toLower();
                const QString number = QStringList {"1", "true", "yes"}.contains(word) ? QStringLiteral("1") : QStringLiteral("0");
                return stored.value(1) == QLatin1String("integer") && stored.value(0) == number;
            }
            // Numbers as SQLite keeps them: as a double, or a whole number
            // exactly. A whole number it turned into a floating-point one (a
            // trigger's sum past the 64-bit range) is another number, even
            // where the two read as the same double.
            if ((column.type == Type::Integer || column.type == Type::BigInt)
                && (stored.value(1) == QLatin1String("integer") || stored.value(1) == QLatin1String("real")))
                return stored.value(1) == QLatin1String("integer") && stored.value(0) == typed.trimmed();
            const std::optional<double> a = Number(stored.value(0));
            const std::optional<double> b = Number(typed.trimmed());
            return a && b && *a == *b;
        }
        if (family == Family::PostgreSQL) {
            const char* base = column.type == Type::Double ? "double precision" : column.type == Type::Single ? "real" : column.type == Type::Date ? "date"
                : column.type == Type::Timestamp ? "timestamp" : PrintedAsBytes(column.type) ? "text" : column.type == Type::Bits ? "bit(5)"
                : column.type == Type::Pair ? "pair" : "numeric";
            return database->Query(QStringLiteral("SELECT CASE WHEN %1 = CAST(%2 AS %3) THEN 1 ELSE 0 END").arg(column.name, Literal(family, typed), QLatin1String(base)) + row)
                       .value(0).value(0) == QLatin1String("1");
        }
        const QString held = PrintedAsBytes(column.type) ? QStringLiteral("CAST(%1 AS BINARY) = CAST(CONVERT(%2 USING utf8mb4) AS BINARY)").arg(column.name, Literal(family, typed))
            : QStringLiteral("%1 = CAST(%2 AS %3)").arg(column.name, Literal(family, typed), QLatin1String(column.type == Type::Double || column.type == Type::Single ? "DOUBLE"
                : column.type == Type::Date ? "DATE" : column.type == Type::Timestamp ? "DATETIME(6)" : "DECIMAL(65,30)"));
        const QStringList read = database->Query(QStringLiteral("SELECT CASE WHEN %1 THEN 1 ELSE 0 END INTO @held").arg(held) + row
                                                 + QStringLiteral("; SELECT @held, @@warning_count")).value(0);
        return read.value(0) == QLatin1String("1") && read.value(1) == QLatin1String("0");
    }

    // Whether the database holds every value of the written row of `tag` as
    // typed. An empty text is a null but in a text column, and a new row's
    // cell shows nothing: an empty text typed into it is the cell confirmed
    // as shown, which writes nothing.
    bool HeldAsTyped(const QString& name, const TableCase& table, const Operation& operation, int tag) const
    {
        for (size_t c = 0; c < table.columns.size(); ++c) {
            const std::optional<Value> typed = operation.action == Action::Add ? operation.added[c]
                : int(c) == operation.column ? std::optional<Value>(operation.typed) : std::nullopt;
            if (!typed)
                continue;
            // Typed as nothing: the cell emptied.
            const QString text = typed->value_or(QString());
            const Column& column = table.columns[c];
            if (operation.action == Action::Add && text.isEmpty())
                continue;
            if (!PrintedAsBytes(column.type) && text.trimmed().isEmpty()) {
                if (!IsNull(name, tag, column))
                    return false;
                continue;
            }
            if (!Holds(name, tag, column, text))
                return false;
        }
        return true;
    }

    bool IsNull(const QString& name, int tag, const Column& column) const
    {
        return database->Query(QStringLiteral("SELECT CASE WHEN %1 IS NULL THEN 1 ELSE 0 END FROM %2 WHERE tag = %3").arg(column.name, name).arg(tag))
                   .value(0).value(0) == QLatin1String("1");
    }

    // Does the operation in the grid, leaving a refused edit in it; whether it was written.
    bool Apply(TfMDITable& window, const QString& name, const TableCase& table, const Operation& operation, const QMap<int, QStringList>& before,
               int newTag)
    {
        TabxDataSet& grid = *window.DataSet;
        session.messages.clear();
        noEdit = false;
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
            const int tag = std::next(before.begin(), operation.row % before.size()).key();
            const int row = GridRow(grid, tagIndex, tag);
            RC_ASSERT(row >= 0);
            if (operation.action == Action::Delete) {
                window.grid->setCurrentIndex(grid.index(row, 0));
                window.actDelete->trigger();
            } else {
                RC_ASSERT(bool(grid.flags(grid.index(row, operation.column)) & Qt::ItemIsEditable));
                // The text the cell shows, typed again, is no edit.
                noEdit = CellText(grid, row, operation.column) == operation.typed.value_or(QString());
                EnterCell(window, row, operation.column, operation.typed.value_or(QString()));
            }
        }
        return Posted(window, name);
    }

    // Posts what the grid holds; whether it was written.
    bool Posted(TfMDITable& window, const QString& name)
    {
        bool refused = !window.PostEdits();
        for (const QString& message : session.messages)
            refused = refused || !Notice(message, name);
        return !refused;
    }

    // Whether the messages tell a write stored otherwise than typed.
    bool Noticed(const QString& name) const
    {
        for (const QString& message : session.messages) {
            if (Notice(message, name))
                return true;
        }
        return false;
    }

    std::optional<OdbcDatabase> database;
    Family family = Family::SQLite;
    ExplorerSession session;
    // The last edit typed what its cell showed: no edit at all.
    bool noEdit = false;
};

TEST_P(TableWriteProperties, EachWriteReachesItsOwnRowOrNoneAndTheGridShowsWhatTheClientReads)
{
    int made = 0;
    int written = 0;
    int refused = 0;
    int refusedMeanwhile = 0;
    corvane::test::CheckProperty(
        [&] {
            const TableCase table = *GenTable(family);
            const std::vector<Operation> operations =
                *rc::gen::resize(3, rc::gen::nonEmpty(rc::gen::container<std::vector<Operation>>(GenOperation(table, family))));
            const QString name = QStringLiteral("t%1").arg(++made);
            QStringList statements {CreateTable(family, name, table)};
            if (!table.rows.empty())
                statements << InsertRows(family, name, table);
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
            // Every cell confirmed as it shows is no edit.
            if (grid.Editable()) {
                for (int row = 0; row < grid.rowCount(); ++row) {
                    for (int c = 0; c < grid.columnCount(); ++c) {
                        if (grid.flags(grid.index(row, c)) & Qt::ItemIsEditable)
                            EnterCell(*window, row, c);
                    }
                }
                RC_ASSERT(grid.EditedRow() == -1);
                RC_ASSERT(window->PostEdits());
                RC_ASSERT(session.messages.isEmpty());
                RC_ASSERT(ClientRows(name, table) == before);
            }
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
                const int tag = operation.action == Action::Add ? ++newTag : std::next(before.begin(), operation.row % before.size()).key();
                // Another session changes the row after the grid read it.
                bool changed = false;
                if (operation.meanwhile) {
                    // Past the table's trigger: rewritten whole where it
                    // turns down, ignores or moves an update, updated where
                    // it moves a new row's key.
                    const Column& column = table.columns[operation.meanwhile->column];
                    const QString value = Literal(family, operation.meanwhile->value);
                    if (table.trigger == Trigger::MoveKeyOnInsert) {
                        database->Exec(QStringLiteral("UPDATE %1 SET %2 = %3 WHERE tag = %4").arg(name, column.name, value).arg(tag));
                    } else {
                        const QString temporary = family == Family::MariaDB ? QStringLiteral("TEMPORARY") : QStringLiteral("TEMP");
                        database->Exec(QStringLiteral("CREATE %1 TABLE x AS SELECT * FROM %2 WHERE tag = %3; UPDATE x SET %4 = %5; DELETE FROM %2 WHERE tag = %3; "
                                                      "INSERT INTO %2 SELECT * FROM x; DROP TABLE x")
                                           .arg(temporary, name, QString::number(tag), column.name, value));
                    }
                    const QMap<int, QStringList> meanwhile = ClientRows(name, table);
                    changed = meanwhile != before;
                    before = meanwhile;
                }
                bool wrote = Apply(*window, name, table, operation, before, newTag);
                if (changed) {
                    const bool told = std::any_of(session.messages.begin(), session.messages.end(), ChangedMeanwhile);
                    // Refused as changed, or for a reason of its own, or
                    // an edit that was none; a change to a value the grid
                    // reads inexactly may read as before.
                        RC_ASSERT(told || !wrote || noEdit || ReadInexactly(grid, operation.meanwhile->column));
                    // A write that never reached the table left the grid
                    // as it read the row; read again, it shows the change.
                    if (!told && (!wrote || noEdit)) {
                        grid.Cancel();
                        window->actRefresh->trigger();
                    }
                    if (told) {
                        ++refusedMeanwhile;
                        RC_ASSERT(!wrote);
                        RC_ASSERT(ClientRows(name, table) == before);
                        // The grid shows the row as the other session left it,
                        // the edit still in its cell, and the edit posted again
                        // is a write of its own.
                        CheckShown(*window, name, table, before, operation.action == Action::Edit ? operation.column : -1);
                        if (operation.action == Action::Edit) {
                            const int row = GridRow(grid, tagIndex, tag);
                            RC_ASSERT(grid.EditedRow() == row);
                            RC_ASSERT(CellText(grid, row, operation.column) == operation.typed.value_or(QString()));
                            session.messages.clear();
                            wrote = Posted(*window, name);
                        } else {
                            session.messages.clear();
                            window->grid->setCurrentIndex(grid.index(GridRow(grid, tagIndex, tag), 0));
                            window->actDelete->trigger();
                            wrote = Posted(*window, name);
                        }
                    }
                }
                grid.Cancel();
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
                    // Told stored otherwise exactly where a value is not the one typed.
                    if (operation.action != Action::Delete && !noEdit && Noticed(name) == HeldAsTyped(name, table, operation, tag))
                        RC_FAIL(QStringLiteral("table %1, tag %2: %3").arg(name).arg(tag)
                                    .arg(Noticed(name) ? QStringLiteral("stored as typed, yet told: ") + session.messages.join(QLatin1Char('\n'))
                                                       : QStringLiteral("stored otherwise than typed, and not told"))
                                    .toStdString());
                }
                CheckShown(*window, name, table, after);
                RC_ASSERT((GridRow(grid, tagIndex, tag) >= 0) == after.contains(tag));
                before = after;
            }
        },
        // A server costs a round trip a statement: fewer of its cases fit the time.
        {.cases = family == Family::SQLite ? 16 : 8, .maxSize = 20});
    // The cases wrote rows, and had rows refused, for a change meanwhile
    // too: the property held over each.
    EXPECT_GT(written, 0);
    EXPECT_GT(refused, 0);
    EXPECT_GT(refusedMeanwhile, 0);
}

INSTANTIATE_TEST_SUITE_P(Connections, TableWriteProperties,
                         testing::Values(Target::SqliteNative, Target::PostgresNative, Target::PsqlOdbc, Target::SqliteOdbc, Target::MariaDbStrict,
                                         Target::MariaDbLoose),
                         TargetName);

}  // namespace
