// The table window's edits change only what the user typed, in the row the
// user edited: values go between the table and the grid as the database's
// own text, checked here with the database's own reading of the table.
//
// The program runs in a zone of its own (UTC-2:30) and the server's
// sessions in another (+05:45), as a plant PC and a central server often do.
#include "DataWindowFixture.h"

#include <QCryptographicHash>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <ctime>

namespace {

class GridEdit : public DataWindowTest {
protected:
    void SetUp() override
    {
        // Before anything reads the zone.
        SetZone("TZ", "TST+2:30", savedZone_);
        SetZone("PGTZ", "Asia/Kathmandu", savedServerZone_);
        DataWindowTest::SetUp();
    }

    void TearDown() override
    {
        DataWindowTest::TearDown();
        RestoreZone("TZ", savedZone_);
        RestoreZone("PGTZ", savedServerZone_);
    }

    // Every row of `table` in the order of `order`, each value as the
    // database itself writes it: PostgreSQL's text of it, SQLite's storage
    // class and quoting of it.
    QList<QStringList> stored(const QString& table, const QStringList& columns, const QString& order)
    {
        const QString cellText = server() ? QStringLiteral("COALESCE(CAST(%1 AS text), 'NULL')") : QStringLiteral("typeof(%1) || ':' || quote(%1)");
        QStringList cells;
        for (const QString& column : columns)
            cells << cellText.arg(column);
        const QString sql = server()
            ? QStringLiteral("SELECT string_agg(concat_ws(' | ', %1), E'\\n' ORDER BY %3) FROM %2").arg(cells.join(QStringLiteral(", ")), table, order)
            : QStringLiteral("SELECT group_concat(r, char(10)) FROM (SELECT %1 AS r FROM %2 ORDER BY %3)")
                  .arg(cells.join(QStringLiteral(" || ' | ' || ")), table, order);
        QList<QStringList> rows;
        for (const QString& line : Scalar(sql).toString().split(QLatin1Char('\n')))
            rows << line.split(QStringLiteral(" | "));
        return rows;
    }

    static void enter(TfMDITable& table, int row, int column, const std::optional<QString>& text = std::nullopt) { EnterCell(table, row, column, text); }

    // Every cell of a row that takes typing (a blob does not) confirmed as it shows.
    static void confirmAll(TfMDITable& table, int row)
    {
        for (int column = 0; column < table.DataSet->columnCount(); ++column) {
            if (table.DataSet->flags(table.DataSet->index(row, column)) & Qt::ItemIsEditable)
                enter(table, row, column);
        }
    }

    QString messages() const { return session.messages.join(QLatin1Char('\n')); }

private:
    static void SetZone(const char* name, const char* zone, std::optional<QByteArray>& saved)
    {
        if (qEnvironmentVariableIsSet(name))
            saved = qgetenv(name);
        qputenv(name, zone);
        tzset();
    }

    static void RestoreZone(const char* name, const std::optional<QByteArray>& saved)
    {
        if (saved)
            qputenv(name, *saved);
        else
            qunsetenv(name);
        tzset();
    }

    std::optional<QByteArray> savedZone_;
    std::optional<QByteArray> savedServerZone_;
};

// A table of the types whose values a double or a millisecond date and
// time cannot hold, with their awkward values.
class GridEditKinds : public GridEdit {
protected:
    void SetUp() override
    {
        GridEdit::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (server()) {
            columns_ = QStringList {"id", "n", "d", "r", "ts", "tz", "tt", "dt", "iv", "tx", "bl", "ar", "js", "b", "u", "m", "bt"};
            Exec(QStringLiteral("CREATE TABLE kinds (id integer PRIMARY KEY, n numeric(38,18), d float8, r real, ts timestamp, "
                                "tz timestamptz, tt timetz, dt date, iv interval, tx text, bl bytea, ar text[], js json, b boolean, "
                                "u uuid, m money, bt varbit)"));
            Exec(QStringLiteral(
                "INSERT INTO kinds VALUES "
                "(1, 12345678901234567890.123456789012345678, '-0', 3.4028235e38, '1969-12-31 23:59:59.999999', "
                "'2024-06-01 06:15:00.123456+00', '12:00:00+05:45', '1969-12-31', '1 year 2 mons 3 days 04:05:06.789', 'Zoë''s', '\\x00ff10', "
                "'{\"a b\",NULL,\"\\\"\"}', '{\"n\":  1.10, \"n\": 1e400}', true, 'A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11', "
                "-92233720368547758.08, B'0010'), "
                "(2, -0.000000000000000001, 'Infinity', '-Infinity', '2100-06-01 12:34:56.789012', '2024-06-01 12:00:00+05:45', "
                "'23:59:59.999999-02:30', '2100-02-28', '-00:00:00.000001', '', NULL, '{}', 'null', false, NULL, 0, B''), "
                "(3, 'NaN', '-Infinity', 'NaN', NULL, '1969-12-31 23:59:59.999999-02:30', NULL, NULL, NULL, NULL, NULL, "
                "NULL, NULL, NULL, NULL, NULL, NULL), "
                "(4, 0.1, 'NaN', 0.1, '2024-02-29 00:00:00', '2024-06-01 12:00:00.123+00', '00:00:00+14', '2024-02-29', '0', E'x\\n\\ty\\r', NULL, "
                "'{{1}}', '[]', NULL, NULL, NULL, NULL)"));
        } else {
            columns_ = QStringList {"id", "n", "d", "i", "ts", "dt", "tx", "bl"};
            Exec(QStringLiteral("CREATE TABLE Kinds (id INTEGER PRIMARY KEY, n NUMERIC(38,18), d REAL, i INTEGER, ts DATETIME, dt DATE, tx TEXT, "
                                "bl BLOB)"));
            Exec(QStringLiteral("INSERT INTO Kinds VALUES "
                                "(1, '12345678901234567890.123456789012345678', -0.0, 9223372036854775807, '1969-12-31 23:59:59.999999', "
                                "'2024-06-01', 'Zoë''s', x'00ff10'), "
                                "(2, 0.1, 9e999, -9223372036854775808, '2024-06-01 12:00:00+05:45', '2024-02-29', '', NULL), "
                                "(3, 'not a number', -9e999, NULL, '2100-06-01 12:34:56.789012', NULL, NULL, NULL), "
                                "(4, NULL, 0.30000000000000004, 1, '2024-06-01T12:00:00.123Z', '1969-12-31', 'x' || char(10, 9) || 'y' || char(13), NULL)"));
        }
    }

    QList<QStringList> storedKinds() { return stored(name("Kinds"), columns_, QStringLiteral("id")); }

    QStringList columns_;
};

TEST_P(GridEditKinds, EveryCellConfirmedAsItShowsLeavesEveryStoredTextAsItWas)
{
    const QList<QStringList> before = storedKinds();
    TfMDITable* table = open(name("Kinds"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->DataSet->rowCount(), 4);
    for (int row = 0; row < 4; ++row)
        confirmAll(*table, row);
    EXPECT_EQ(table->DataSet->EditedRow(), -1);
    EXPECT_TRUE(table->close());
    EXPECT_TRUE(session.messages.isEmpty()) << messages().toStdString();
    EXPECT_EQ(storedKinds(), before);
}

TEST_P(GridEditKinds, OneEditedCellChangesThatCellAloneAndTheRowReadBackShowsAsBefore)
{
    const QList<QStringList> before = storedKinds();
    TfMDITable* table = open(name("Kinds"));
    ASSERT_NE(table, nullptr);
    QStringList shown;
    for (int column = 0; column < table->DataSet->columnCount(); ++column)
        shown << cell(*table->DataSet, 0, column);

    const int text = static_cast<int>(columns_.indexOf(QStringLiteral("tx")));
    enter(*table, 0, text, QStringLiteral("changed"));
    EXPECT_TRUE(table->PostEdits());
    QList<QStringList> expected = before;
    expected[0][text] = server() ? QStringLiteral("changed") : QStringLiteral("text:'changed'");
    EXPECT_EQ(storedKinds(), expected);

    // The row as the table now holds it, read as exactly as at first: the
    // same texts, the blob beside the edit still held, and confirming them
    // writes nothing.
    shown[text] = QStringLiteral("changed");
    for (int column = 0; column < table->DataSet->columnCount(); ++column)
        EXPECT_EQ(cell(*table->DataSet, 0, column), shown[column]) << columns_[column].toStdString();
    EXPECT_EQ(table->DataSet->Value(0, static_cast<int>(columns_.indexOf(QStringLiteral("bl")))).toByteArray(), QByteArray("\x00\xff\x10", 3));
    confirmAll(*table, 0);
    EXPECT_TRUE(table->PostEdits());
    EXPECT_EQ(storedKinds(), expected);
    EXPECT_TRUE(session.messages.isEmpty()) << messages().toStdString();
}

// What is typed reaches the table as the database reads the text: an
// instant with its offset whatever this PC's zone, every digit, and on
// SQLite the text itself.
TEST_P(GridEditKinds, TypedValuesAreStoredAsTheDatabaseReadsTheirText)
{
    struct Typed {
        const char* column;
        const char* text;
        const char* stored;  // as `stored` gives it
    };
    const std::vector<Typed> cases = server() ? std::vector<Typed> {
        {"tz", "2024-06-01 12:00:00+05:45", "2024-06-01 12:00:00+05:45"},
        {"ts", "2024-06-01 12:00:00.000001", "2024-06-01 12:00:00.000001"},
        {"n", "-98765432109876543210.987654321098765432", "-98765432109876543210.987654321098765432"},
        {"d", "-0", "-0"},
        {"r", "Infinity", "Infinity"},
        {"tt", "06:30:00.5-02:30", "06:30:00.5-02:30"},
        {"iv", "1 day 00:00:00.000001", "1 day 00:00:00.000001"},
        {"tx", "it's C:\\temp\\n", "it's C:\\temp\\n"},
    } : std::vector<Typed> {
        {"ts", "2024-06-01 12:00:00+05:45", "text:'2024-06-01 12:00:00+05:45'"},
        {"dt", "2024-06-01 12:00:00.123456", "text:'2024-06-01 12:00:00.123456'"},
        {"i", "-9223372036854775807", "integer:-9223372036854775807"},
        {"d", "0.1", "real:0.1"},
        // SQLite reads no "Infinity" from a text: a word would be kept as text.
        {"n", "-Infinity", "real:-Inf"},
        {"tx", " 42 ", "text:' 42 '"},
    };
    TfMDITable* table = open(name("Kinds"));
    ASSERT_NE(table, nullptr);
    QList<QStringList> expected = storedKinds();
    for (const Typed& typed : cases) {
        const int column = static_cast<int>(columns_.indexOf(QLatin1String(typed.column)));
        enter(*table, 1, column, QString::fromUtf8(typed.text));
        expected[1][column] = QString::fromUtf8(typed.stored);
    }
    EXPECT_TRUE(table->PostEdits());
    EXPECT_TRUE(session.messages.isEmpty()) << messages().toStdString();
    EXPECT_EQ(storedKinds(), expected);
    if (server()) {
        EXPECT_TRUE(Scalar(QStringLiteral("SELECT tz = CAST('2024-06-01 06:15:00+00' AS timestamptz) FROM kinds WHERE id = 2")).toBool());
    }
}

// A floating-point column holds Infinity: shown, confirmed and typed like
// any number; a text that is no number is refused, and Esc leaves it.
TEST_P(GridEditKinds, InfinityIsConfirmedAndTypedAndEscLeavesARefusedText)
{
    TfMDITable* table = open(name("Kinds"));
    ASSERT_NE(table, nullptr);
    const int d = static_cast<int>(columns_.indexOf(QStringLiteral("d")));
    const QList<QStringList> before = storedKinds();

    // Row 2 holds Infinity.
    enter(*table, 1, d);
    table->grid->setCurrentIndex(table->DataSet->index(2, d));
    EXPECT_TRUE(session.messages.isEmpty()) << messages().toStdString();
    EXPECT_EQ(table->DataSet->EditedRow(), -1);

    enter(*table, 1, d, QStringLiteral("-Infinity"));
    table->grid->setCurrentIndex(table->DataSet->index(2, d));
    EXPECT_TRUE(session.messages.isEmpty()) << messages().toStdString();
    QList<QStringList> expected = before;
    expected[1][d] = server() ? QStringLiteral("-Infinity") : before[2][d];
    EXPECT_EQ(storedKinds(), expected);

    // SQLite keeps no NaN (it would store a null): refused there too.
    const QStringList refused = server() ? QStringList {"lots"} : QStringList {"lots", "NaN"};
    for (const QString& text : refused) {
        SCOPED_TRACE(text.toStdString());
        const qsizetype reported = session.messages.size();
        enter(*table, 1, d, text);
        table->grid->setCurrentIndex(table->DataSet->index(2, d));
        ASSERT_EQ(session.messages.size(), reported + 1);
        EXPECT_TRUE(session.messages.last().contains(text)) << messages().toStdString();
        EXPECT_EQ(table->grid->currentIndex().row(), 1);
        EXPECT_EQ(table->DataSet->EditedRow(), 1);

        QTest::keyClick(table->grid, Qt::Key_Escape);
        EXPECT_EQ(table->DataSet->EditedRow(), -1);
        EXPECT_EQ(cell(*table->DataSet, 1, d), QStringLiteral("-Infinity"));
        table->grid->setCurrentIndex(table->DataSet->index(2, d));
        EXPECT_EQ(table->grid->currentIndex().row(), 2);
    }
    EXPECT_TRUE(table->close());
    EXPECT_EQ(session.messages.size(), refused.size()) << messages().toStdString();
    EXPECT_EQ(storedKinds(), expected);
}

// Each edit and delete reaches its own row alone, where keys differ only
// past a double's digits or past a millisecond (on PostgreSQL numeric and
// timestamptz keys; on SQLite whole numbers past 2^53 and date-time texts),
// by a unit in the last place of a double or a real (on PostgreSQL in a
// database that rounds floats when it writes them, as servers before 12 did
// by default), in trailing blanks, in bytes, in storage class, or where a
// column beside the key has the key's name in another case.
TEST_P(GridEditKinds, EachEditAndDeleteReachesItsOwnRowAlone)
{
    if (server()) {
        Exec(QStringLiteral("ALTER DATABASE %1 SET extra_float_digits = 0").arg(Scalar(QStringLiteral("SELECT current_database()")).toString()));
        session.answers.push_back(PressOK);
        window().actConnect->trigger();
        ASSERT_TRUE(window().LoggedIn());
    }
    struct CloseKeys {
        const char* name;
        const char* postgres;
        const char* sqlite;
        // The columns before `v`, as a statement names them; the rows are in their order.
        QStringList key;
        QStringList sqliteKey = key;
    };
    const CloseKeys cases[] = {
        {"numbers", "CREATE TABLE numbers (k numeric PRIMARY KEY, v text); INSERT INTO numbers VALUES "
                    "(0.1, 'r1'), (0.10000000000000000001, 'r2'), (0.1000000000000000000100000001, 'r3')",
         "CREATE TABLE numbers (k INTEGER PRIMARY KEY, v TEXT); INSERT INTO numbers VALUES "
         "(9007199254740992, 'r1'), (9007199254740993, 'r2'), (9007199254740994, 'r3')",
         {"k"}},
        {"times", "CREATE TABLE times (k timestamptz PRIMARY KEY, v text); INSERT INTO times VALUES "
                  "('2024-06-01 12:00:00.123+00', 'r1'), ('2024-06-01 12:00:00.123456+00', 'r2'), ('2024-06-01 12:00:00.123457+00', 'r3')",
         "CREATE TABLE times (k DATETIME PRIMARY KEY, v TEXT); INSERT INTO times VALUES "
         "('2024-06-01 12:00:00.123', 'r1'), ('2024-06-01 12:00:00.123456', 'r2'), ('2024-06-01 12:00:00.123457', 'r3')",
         {"k"}},
        {"pairs", "CREATE TABLE pairs (a numeric, b timestamptz, v text, PRIMARY KEY (a, b)); INSERT INTO pairs VALUES "
                  "(0.1, '2024-06-01 12:00:00.123+00', 'r1'), (0.1, '2024-06-01 12:00:00.123456+00', 'r2'), "
                  "(0.10000000000000000001, '2024-06-01 12:00:00.123+00', 'r3'), (0.10000000000000000001, '2024-06-01 12:00:00.123456+00', 'r4')",
         "CREATE TABLE pairs (a INTEGER, b DATETIME, v TEXT, PRIMARY KEY (a, b)); INSERT INTO pairs VALUES "
         "(9007199254740992, '2024-06-01 12:00:00.123', 'r1'), (9007199254740992, '2024-06-01 12:00:00.123456', 'r2'), "
         "(9007199254740993, '2024-06-01 12:00:00.123', 'r3'), (9007199254740993, '2024-06-01 12:00:00.123456', 'r4')",
         {"a", "b"}},
        {"doubles", "CREATE TABLE doubles (k float8 PRIMARY KEY, v text); INSERT INTO doubles VALUES "
                    "(0.1, 'r1'), (0.10000000000000002, 'r2'), (0.10000000000000003, 'r3')",
         "CREATE TABLE doubles (k REAL PRIMARY KEY, v TEXT); INSERT INTO doubles VALUES "
         "(0.1, 'r1'), (0.10000000000000002, 'r2'), (0.10000000000000003, 'r3')",
         {"k"}},
        {"reals", "CREATE TABLE reals (k real PRIMARY KEY, v text); INSERT INTO reals VALUES (1, 'r1'), (1.0000001, 'r2'), (1.0000002, 'r3')",
         "CREATE TABLE reals (k REAL PRIMARY KEY, v TEXT); INSERT INTO reals VALUES (1, 'r1'), (1.0000001, 'r2'), (1.0000002, 'r3')",
         {"k"}},
        {"blanks", "CREATE TABLE blanks (k text PRIMARY KEY, v text); INSERT INTO blanks VALUES ('a', 'r1'), ('a ', 'r2'), ('a  ', 'r3')",
         "CREATE TABLE blanks (k TEXT PRIMARY KEY, v TEXT) WITHOUT ROWID; INSERT INTO blanks VALUES ('a', 'r1'), ('a ', 'r2'), ('a  ', 'r3')",
         {"k"}},
        {"bytes", "CREATE TABLE bytes (k bytea PRIMARY KEY, v text); INSERT INTO bytes VALUES ('\\x00', 'r1'), ('\\x0000', 'r2'), ('\\x00ff', 'r3')",
         "CREATE TABLE bytes (k BLOB PRIMARY KEY, v TEXT); INSERT INTO bytes VALUES (x'00', 'r1'), (x'0000', 'r2'), (x'00ff', 'r3')",
         {"k"}},
        {"padded", "CREATE TABLE padded (k char(5) PRIMARY KEY, v text); INSERT INTO padded VALUES ('a', 'r1'), ('a b', 'r2'), ('a bc', 'r3')",
         // A column without a type keeps each value's own storage class.
         "CREATE TABLE padded (k PRIMARY KEY, v TEXT); INSERT INTO padded VALUES (1, 'r1'), ('1', 'r2'), (x'31', 'r3')",
         {"k"}},
        // Names that need quoting; on PostgreSQL the key's name differs
        // from the column before it in case alone.
        {"cased", "CREATE TABLE cased (\"Key \"\"K\"\" no\" integer, \"Key \"\"k\"\" no\" integer PRIMARY KEY, v text); "
                  "INSERT INTO cased VALUES (2, 1, 'r1'), (3, 2, 'r2'), (4, 3, 'r3')",
         "CREATE TABLE cased (\"Key \"\"K\"\" no\" INTEGER, \"Key \"\"k\"\" 2\" INTEGER PRIMARY KEY, v TEXT); "
         "INSERT INTO cased VALUES (2, 1, 'r1'), (3, 2, 'r2'), (4, 3, 'r3')",
         {"\"Key \"\"K\"\" no\"", "\"Key \"\"k\"\" no\""}, {"\"Key \"\"K\"\" no\"", "\"Key \"\"k\"\" 2\""}},
    };
    for (const CloseKeys& keys : cases) {
        SCOPED_TRACE(keys.name);
        for (const QString& statement : QString::fromUtf8(server() ? keys.postgres : keys.sqlite).split(QStringLiteral("; ")))
            Exec(statement);
        const QString table = QString::fromLatin1(keys.name);
        const QStringList& key = server() ? keys.key : keys.sqliteKey;
        const QStringList columns = key + QStringList {QStringLiteral("v")};
        const QString order = key.join(QStringLiteral(", "));
        QList<QStringList> expected = stored(table, columns, order);
        TfMDITable* window = open(table);
        ASSERT_NE(window, nullptr);
        const int v = static_cast<int>(key.size());
        ASSERT_EQ(window->DataSet->rowCount(), expected.size()) << messages().toStdString();

        // Each row but the first gets a new text, one after the other.
        for (int row = 1; row < window->DataSet->rowCount(); ++row) {
            ASSERT_EQ(cell(*window->DataSet, row, v), QStringLiteral("r%1").arg(row + 1));
            enter(*window, row, v, QStringLiteral("edited %1").arg(row + 1));
            EXPECT_TRUE(window->PostEdits());
            expected[row][v] = server() ? QStringLiteral("edited %1").arg(row + 1) : QStringLiteral("text:'edited %1'").arg(row + 1);
            EXPECT_EQ(stored(table, columns, order), expected);
        }
        // Then the second and the first deleted.
        for (int row : {1, 0}) {
            window->grid->setCurrentIndex(window->DataSet->index(row, v));
            window->actDelete->trigger();
            expected.removeAt(row);
            EXPECT_EQ(stored(table, columns, order), expected);
        }
        EXPECT_TRUE(window->close());
        EXPECT_TRUE(session.messages.isEmpty()) << messages().toStdString();
    }
}

// A rule or a trigger of the table makes one statement write several rows
// (of another table, that the rule writes instead), or none: the write is
// undone, the user told what happened, and every row stays as it was.
// (SQLite has no rules, and counts only the rows the statement itself
// writes; its triggers can turn a write down.)
TEST_P(GridEditKinds, AWriteThatChangesOtherThanTheOneRowIsUndoneAndTold)
{
    struct Ruled {
        const char* name;
        const char* postgres;
        const char* sqlite;  // null where SQLite has no such thing
        const char* action;  // "edit", "delete" or "add", on the second row
        const char* told;
    };
    const Ruled cases[] = {
        {"an update everywhere", "CREATE RULE everywhere AS ON UPDATE TO ruled DO INSTEAD UPDATE other SET v = NEW.v RETURNING other.*", nullptr,
         "edit", "would have written 3 rows"},
        {"a delete everywhere", "CREATE RULE everywhere AS ON DELETE TO ruled DO INSTEAD DELETE FROM other", nullptr, "delete",
         "would have written 3 rows"},
        {"an insert twice", "CREATE RULE twice AS ON INSERT TO ruled DO INSTEAD INSERT INTO other "
                            "SELECT NEW.k + n, NEW.v FROM generate_series(0, 1) AS n RETURNING other.*", nullptr, "add", "would have written 2 rows"},
        {"an update a trigger drops", "CREATE TRIGGER dropped BEFORE UPDATE ON ruled FOR EACH ROW EXECUTE FUNCTION drop_row()",
         "CREATE TRIGGER dropped BEFORE UPDATE ON ruled BEGIN SELECT RAISE(IGNORE); END", "edit",
         "Table 'ruled' kept the row as it was: a trigger or a rule of the table turned the change down; nothing was changed."},
        {"a delete a trigger drops", "CREATE TRIGGER dropped BEFORE DELETE ON ruled FOR EACH ROW EXECUTE FUNCTION drop_row()",
         "CREATE TRIGGER dropped BEFORE DELETE ON ruled BEGIN SELECT RAISE(IGNORE); END", "delete",
         "Table 'ruled' kept the row as it was: a trigger or a rule of the table turned the delete down; nothing was changed."},
    };
    if (server())
        Exec(QStringLiteral("CREATE FUNCTION drop_row() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RETURN NULL; END$$"));
    for (const Ruled& ruled : cases) {
        SCOPED_TRACE(ruled.name);
        const char* rule = server() ? ruled.postgres : ruled.sqlite;
        if (!rule)
            continue;
        for (const QString& table : {QStringLiteral("ruled"), QStringLiteral("other")}) {
            Exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table));
            Exec(QStringLiteral("CREATE TABLE %1 (k integer PRIMARY KEY, v text)").arg(table));
            Exec(QStringLiteral("INSERT INTO %1 VALUES (1, 'r1'), (2, 'r2'), (3, 'r3')").arg(table));
        }
        Exec(QString::fromLatin1(rule));
        const QStringList columns {QStringLiteral("k"), QStringLiteral("v")};
        const auto both = [&] { return stored(QStringLiteral("ruled"), columns, QStringLiteral("k")) + stored(QStringLiteral("other"), columns, QStringLiteral("k")); };
        const QList<QStringList> before = both();
        session.messages.clear();
        TfMDITable* table = open(QStringLiteral("ruled"));
        ASSERT_NE(table, nullptr);
        const QString action = QString::fromLatin1(ruled.action);
        if (action == QLatin1String("delete")) {
            table->grid->setCurrentIndex(table->DataSet->index(1, 1));
            table->actDelete->trigger();
        } else {
            int row = 1;
            if (action == QLatin1String("add")) {
                table->actAdd->trigger();
                row = 3;
                enter(*table, row, 0, QStringLiteral("4"));
            }
            enter(*table, row, 1, QStringLiteral("written"));
            EXPECT_FALSE(table->PostEdits());
        }
        ASSERT_EQ(session.messages.size(), 1);
        EXPECT_TRUE(session.messages[0].contains(QLatin1String(ruled.told))) << messages().toStdString();
        EXPECT_EQ(both(), before);
        // The user's typing stays to be dropped.
        table->DataSet->Cancel();
        EXPECT_TRUE(table->close());
    }
}

// An edit or a delete of a row that another program changed after the
// grid read it (every kind of value in the row, a json, a NaN and a blob
// among them) is refused, saying so: the table keeps the other program's
// values, the grid shows them, and the edit stays in its cell to be
// applied again, as the delete is done again.
TEST_P(GridEditKinds, AWriteOfARowAnotherProgramChangedIsRefusedAndTheEditStays)
{
    TfMDITable* table = open(name("Kinds"));
    ASSERT_NE(table, nullptr);
    const int tx = static_cast<int>(columns_.indexOf(QStringLiteral("tx")));
    const int d = static_cast<int>(columns_.indexOf(QStringLiteral("d")));
    // The rows as read write as ever: no value of them is taken for another's change.
    for (int row = 0; row < 4; ++row) {
        enter(*table, row, tx, QStringLiteral("read %1").arg(row));
        EXPECT_TRUE(table->PostEdits()) << messages().toStdString();
    }
    enter(*table, 0, tx, QStringLiteral("mine"));
    Exec(QStringLiteral("UPDATE %1 SET d = 2.5 WHERE id = 1").arg(name("Kinds")));
    QList<QStringList> expected = storedKinds();
    EXPECT_FALSE(table->PostEdits());
    ASSERT_EQ(session.messages.size(), 1);
    EXPECT_TRUE(session.messages[0].contains(QStringLiteral("the row was changed by another program"))) << messages().toStdString();
    EXPECT_EQ(storedKinds(), expected);
    EXPECT_EQ(table->DataSet->EditedRow(), 0);
    EXPECT_EQ(cell(*table->DataSet, 0, tx), QStringLiteral("mine"));
    EXPECT_EQ(cell(*table->DataSet, 0, d), QStringLiteral("2.5"));
    session.messages.clear();
    EXPECT_TRUE(table->PostEdits()) << messages().toStdString();
    expected[0][tx] = server() ? QStringLiteral("mine") : QStringLiteral("text:'mine'");
    EXPECT_EQ(storedKinds(), expected);

    Exec(QStringLiteral("UPDATE %1 SET tx = 'theirs' WHERE id = 2").arg(name("Kinds")));
    expected = storedKinds();
    table->grid->setCurrentIndex(table->DataSet->index(1, 0));
    table->actDelete->trigger();
    ASSERT_EQ(session.messages.size(), 1);
    EXPECT_TRUE(session.messages[0].contains(QStringLiteral("the row was changed by another program"))) << messages().toStdString();
    EXPECT_EQ(storedKinds(), expected);
    EXPECT_EQ(cell(*table->DataSet, 1, tx), QStringLiteral("theirs"));
    session.messages.clear();
    table->actDelete->trigger();
    EXPECT_TRUE(session.messages.isEmpty()) << messages().toStdString();
    expected.removeAt(1);
    EXPECT_EQ(storedKinds(), expected);
}

INSTANTIATE_TEST_SUITE_P(Backends, GridEditKinds, testing::Values(Backend::SQLite, Backend::PostgreSQL), BackendName);

// Texts, each as the database writes its bytes: hexadecimal UTF-8 (MD5 of
// it on the server, for long ones), by key order.
class GridEditTexts : public GridEdit {
protected:
    QString bytesOf(const QString& column) const
    {
        return server() ? QStringLiteral("md5(%1)").arg(column) : QStringLiteral("lower(hex(%1))").arg(column);
    }
    QString bytesOf(const QString& text, bool) const
    {
        const QByteArray utf8 = text.toUtf8();
        return QString::fromLatin1(server() ? QCryptographicHash::hash(utf8, QCryptographicHash::Md5).toHex() : utf8.toHex());
    }
    QStringList storedBytes(const QString& table, const QString& column)
    {
        const QString list = server() ? QStringLiteral("SELECT string_agg(%1, ',' ORDER BY id) FROM %2")
                                      : QStringLiteral("SELECT group_concat(b, ',') FROM (SELECT %1 AS b FROM %2 ORDER BY id)");
        return Scalar(list.arg(bytesOf(column), table)).toString().split(QLatin1Char(','));
    }
};

// A text longer than a cell's line editor holds unless told (32,767
// characters), one whose cut would fall inside a character beyond the
// Basic Multilingual Plane among them: its editor opened and confirmed
// without typing (F2 and Enter; opened, then a click on another cell)
// writes nothing, and one typed into is written whole.
TEST_P(GridEditTexts, ALongTextConfirmedAsItShowsIsNoEditAndOneTypedIntoIsWrittenWhole)
{
    const QStringList texts {QStringLiteral("note ").repeated(8000) + QStringLiteral("end"),
                             QString(32766, QLatin1Char('a')) + QStringLiteral("\U0001F642tail")};
    Exec(QStringLiteral("CREATE TABLE notes (id INTEGER PRIMARY KEY, note TEXT)"));
    for (int i = 0; i < texts.size(); ++i)
        Exec(QStringLiteral("INSERT INTO notes VALUES (:id, :note)"), {{"id", i + 1}, {"note", texts[i]}});
    QStringList expected;
    for (const QString& text : texts)
        expected << bytesOf(text, true);
    ASSERT_EQ(storedBytes(QStringLiteral("notes"), QStringLiteral("note")), expected);

    TfMDITable* table = open(QStringLiteral("notes"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->DataSet->rowCount(), 2);
    QTableView& grid = *table->grid;
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        const QModelIndex note = table->DataSet->index(row, 1);
        grid.setCurrentIndex(note);
        QTest::keyClick(&grid, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(grid.indexWidget(note));
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->text(), texts[row]);
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_EQ(table->DataSet->EditedRow(), -1);

        // Opened as a double-click opens it, then a click on another cell.
        grid.edit(note);
        ASSERT_NE(grid.indexWidget(note), nullptr);
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(table->DataSet->index(row, 0)).center());
        EXPECT_EQ(grid.indexWidget(note), nullptr);
        EXPECT_EQ(table->DataSet->EditedRow(), -1);
    }
    EXPECT_TRUE(table->PostEdits());
    EXPECT_EQ(storedBytes(QStringLiteral("notes"), QStringLiteral("note")), expected);

    for (int row = 0; row < 2; ++row) {
        const QModelIndex note = table->DataSet->index(row, 1);
        grid.setCurrentIndex(note);
        QTest::keyClick(&grid, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(grid.indexWidget(note));
        ASSERT_NE(editor, nullptr);
        editor->end(false);
        QTest::keyClicks(editor, QStringLiteral("!"));
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_TRUE(table->PostEdits());
        expected[row] = bytesOf(texts[row] + QStringLiteral("!"), true);
    }
    EXPECT_EQ(storedBytes(QStringLiteral("notes"), QStringLiteral("note")), expected);
    EXPECT_TRUE(session.messages.isEmpty()) << messages().toStdString();
}

// Texts that begin with a byte-order mark, or hold a character beyond the
// Basic Multilingual Plane, are shown and exported whole, and the rows
// they key are each edited and deleted alone, beside a row keyed by the
// same text without the mark.
TEST_P(GridEditTexts, ALeadingByteOrderMarkIsReadWholeAndItsRowFoundByIt)
{
    const QStringList keys {QStringLiteral("\uFEFFab"), QStringLiteral("ab"), QStringLiteral("a\U0010FFFDb"), QStringLiteral("\uFEFF")};
    // Written by character codes: SQLite drops a leading mark of a UTF-16
    // text bound to it, as Qt's own driver binds texts.
    const QString code = server() ? QStringLiteral("chr(%1)") : QStringLiteral("char(%1)");
    const QStringList literals {code.arg(0xFEFF) + QStringLiteral(" || 'ab'"), QStringLiteral("'ab'"),
                                QStringLiteral("'a' || ") + code.arg(0x10FFFD) + QStringLiteral(" || 'b'"), code.arg(0xFEFF)};
    Exec(QStringLiteral("CREATE TABLE marks (id INTEGER NOT NULL, k VARCHAR(10) PRIMARY KEY, v TEXT)"));
    for (int i = 0; i < keys.size(); ++i)
        Exec(QStringLiteral("INSERT INTO marks VALUES (%1, %2, %2)").arg(i + 1).arg(literals[i]));
    TfMDITable* table = open(QStringLiteral("marks"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->DataSet->rowCount(), keys.size());
    // The grid's row of each key, as the database orders them.
    QList<int> rowOf;
    for (const QString& key : keys) {
        int found = -1;
        for (int row = 0; row < table->DataSet->rowCount(); ++row) {
            if (CellText(*table->DataSet, row, 1) == key)
                found = row;
        }
        ASSERT_GE(found, 0) << bytesOf(key, true).toStdString();
        EXPECT_EQ(CellText(*table->DataSet, found, 2), key);
        rowOf << found;
    }
    const QString csv = ExportCsv(session, session.folder.filePath(QStringLiteral("marks.csv")));
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_TRUE(csv.contains(QStringLiteral("\r\n%1,%2,%2,\r\n").arg(i + 1).arg(keys[i]))) << i;
    session.messages.clear();

    QStringList values = keys;
    for (int i : {0, 2, 3}) {
        EnterCell(*table, rowOf[i], 2, QStringLiteral("edited %1").arg(i));
        EXPECT_TRUE(table->PostEdits()) << messages().toStdString();
        values[i] = QStringLiteral("edited %1").arg(i);
    }
    QStringList expected;
    for (const QString& value : values)
        expected << bytesOf(value, true);
    EXPECT_EQ(storedBytes(QStringLiteral("marks"), QStringLiteral("v")), expected);
    table->grid->setCurrentIndex(table->DataSet->index(rowOf[0], 0));
    table->actDelete->trigger();
    expected.removeFirst();
    EXPECT_EQ(storedBytes(QStringLiteral("marks"), QStringLiteral("v")), expected);
    EXPECT_TRUE(session.messages.isEmpty()) << messages().toStdString();
}

// A column of a composite type, and a key of one: each row is edited
// (its composite value too) and deleted alone, as the server compares
// such a value by its text.
TEST_P(GridEditTexts, RowsWithCompositeValuesAreEditedAndDeleted)
{
    if (!server())
        GTEST_SKIP() << "SQLite has no composite types";
    Exec(QStringLiteral("CREATE TYPE pair AS (a integer, b text)"));
    Exec(QStringLiteral("CREATE TABLE pairs (id integer PRIMARY KEY, p pair, v text)"));
    Exec(QStringLiteral("INSERT INTO pairs VALUES (1, ROW(1, '\u00d8'), 'a'), (2, ROW(NULL, 'x,\"y'), 'b'), (3, NULL, 'c')"));
    Exec(QStringLiteral("CREATE TABLE keyed (id integer NOT NULL, p pair PRIMARY KEY, v text)"));
    Exec(QStringLiteral("INSERT INTO keyed VALUES (1, ROW(1, 'a'), 'a'), (2, ROW(1, 'b'), 'b'), (3, ROW(2, NULL), 'c')"));
    for (const QString& name : {QStringLiteral("pairs"), QStringLiteral("keyed")}) {
        SCOPED_TRACE(name.toStdString());
        TfMDITable* table = open(name);
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->DataSet->rowCount(), 3);
        ASSERT_TRUE(table->DataSet->Editable()) << table->windowTitle().toStdString();
        for (int row = 0; row < 3; ++row) {
            EnterCell(*table, row, 2, QStringLiteral("edited %1").arg(row + 1));
            EXPECT_TRUE(table->PostEdits()) << messages().toStdString();
        }
        EnterCell(*table, 1, 1, QStringLiteral("(7,seven)"));
        EXPECT_TRUE(table->PostEdits()) << messages().toStdString();
        table->grid->setCurrentIndex(table->DataSet->index(2, 0));
        table->actDelete->trigger();
        EXPECT_EQ(Scalar(QStringLiteral("SELECT string_agg(concat_ws(' ', id, p, v), ', ' ORDER BY id) FROM %1").arg(name)).toString(),
                  name == QLatin1String("pairs") ? QStringLiteral("1 (1,\u00d8) edited 1, 2 (7,seven) edited 2")
                                                 : QStringLiteral("1 (1,a) edited 1, 2 (7,seven) edited 2"));
        EXPECT_TRUE(session.messages.isEmpty()) << messages().toStdString();
        EXPECT_TRUE(table->close());
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, GridEditTexts, testing::Values(Backend::SQLite, Backend::PostgreSQL), BackendName);

}  // namespace
