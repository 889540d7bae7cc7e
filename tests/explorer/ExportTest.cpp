// Exports of a data window to CSV and to a workbook: tricky values read
// back (the workbook by reading its sheet's XML out of the archive), every
// row of the result streamed from the query, a statement that changes data
// never run again.
#include "DataWindowFixture.h"

#include "GridExport.h"
#include "TabxTables.h"
#include "WorkbookSheet.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <cmath>
#include <cstdlib>
#include <sys/stat.h>

namespace {

using Records = QList<QStringList>;

// RFC 4180: fields separated by commas, records by CR LF, a quoted field
// may hold commas, quotes (doubled) and line breaks. Outside quotes a lone
// CR or LF ends the record too, as the spreadsheet programs read it.
Records ParseCsv(const QString& text)
{
    Records records;
    QStringList record;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            record << field;
            field.clear();
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            record << field;
            records << record;
            record.clear();
            field.clear();
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
        } else {
            field += c;
        }
    }
    return records;
}

// The cells of the first sheet of a workbook, by row; a sheet that is no
// well-formed XML fails the test.
Records ReadSheet(const QString& workbook)
{
    const WorkbookSheet sheet = ReadWorkbookSheet(workbook);
    if (!sheet.error.isEmpty())
        ADD_FAILURE() << sheet.error.toStdString();
    return sheet.rows;
}

class Export : public DataWindowTest {
protected:
    void SetUp() override
    {
        DataWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Exec(server() ? QStringLiteral("CREATE TABLE tricky (id integer PRIMARY KEY, txt text, num double precision, bin bytea)")
                      : QStringLiteral("CREATE TABLE tricky (id INTEGER PRIMARY KEY, txt TEXT, num REAL, bin BLOB)"));
        const QStringList texts = {
            "plain", "a,b", "say \"hi\"", "line1\r\nline2", " lead and trail ", "_x0041_ stays", "\u00e9\u20ac\u4e2d", "", "tab\there",
            "cr\ronly", "lf\nonly",
        };
        for (int i = 0; i < texts.size(); ++i)
            Exec(QStringLiteral("INSERT INTO tricky (id, txt, num, bin) VALUES (:id, :txt, :num, :bin)"),
                 {{"id", i + 1}, {"txt", texts[i]}, {"num", 1.5 * i}, {"bin", QByteArray("\0\xFF", 2)}});
        Exec(QStringLiteral("INSERT INTO tricky (id) VALUES (100)"));
        expected = {{"id", "txt", "num", "bin"}};
        for (int i = 0; i < texts.size(); ++i)
            expected << QStringList({QString::number(i + 1), texts[i], QString::number(1.5 * i), "00FF"});
        expected << QStringList({"100", "", "", ""});
    }

    // Exports the active window through the main window's action.
    void exportTo(QAction* action, const QString& path)
    {
        session.answers.push_back([path](QDialog& dialog) {
            qobject_cast<QFileDialog*>(&dialog)->selectFile(path);
            return int(QDialog::Accepted);
        });
        action->trigger();
    }

    QString file(const QString& name) const { return session.folder.filePath(name); }

    static QString read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    Records expected;
};

TEST_P(Export, CsvValuesAreQuotedWhereTheyMustBeAndReadBack)
{
    run(QStringLiteral("SELECT id, txt, num, bin FROM tricky ORDER BY id"));
    window().mdi->setActiveSubWindow(query);
    exportTo(window().actExportToCSV, file(QStringLiteral("out.csv")));
    ASSERT_EQ(session.messages.size(), 1);
    EXPECT_EQ(session.messages[0], QStringLiteral("12 row(s) exported to %1.").arg(file(QStringLiteral("out.csv"))));
    const QString text = read(file(QStringLiteral("out.csv")));
    EXPECT_TRUE(text.startsWith(QLatin1String("\"id\",\"txt\",\"num\",\"bin\",\r\n1,plain,0,00FF,\r\n2,\"a,b\",1.5,00FF,\r\n")))
        << text.left(80).toStdString();
    Records records = ParseCsv(text);
    // Every record ends with a comma: an empty last field.
    for (QStringList& record : records) {
        EXPECT_EQ(record.takeLast(), QString());
    }
    EXPECT_EQ(records, expected);
}

TEST_P(Export, WorkbookCellsHoldEveryValueAsText)
{
    auto* table = new TfMDITable(window());
    table->SetTableName(QStringLiteral("tricky"));
    table->show();
    window().mdi->setActiveSubWindow(table);
    exportTo(window().actExportToExcel, file(QStringLiteral("out.xlsx")));
    ASSERT_EQ(session.messages.size(), 1);
    EXPECT_EQ(session.messages[0], QStringLiteral("12 row(s) exported to %1.").arg(file(QStringLiteral("out.xlsx"))));
    Records rows = ReadSheet(file(QStringLiteral("out.xlsx")));
    // Empty cells at a row's end are not written.
    for (QStringList& row : rows) {
        while (row.size() < 4)
            row << QString();
    }
    EXPECT_EQ(rows, expected);
}

// Exact numbers keep every digit, doubles read back as the very same
// number, times keep their offset and every fractional digit, intervals
// stay as the database writes them: in the grid, the CSV file and the
// workbook alike.
TEST_P(Export, NumbersAndTimesKeepEveryDigit)
{
    // Without a declared type SQLite keeps a decimal as the text it was given.
    Exec(server() ? QStringLiteral("CREATE TABLE exact (id integer PRIMARY KEY, dec numeric(30,10), num numeric, dbl double precision, "
                                   "flt real, stamp timestamptz, span interval, big bigint)")
                  : QStringLiteral("CREATE TABLE exact (id INTEGER PRIMARY KEY, dec, num DECIMAL(10,2), dbl DOUBLE, flt REAL, stamp TIMESTAMP, "
                                   "span TEXT, big BIGINT)"));
    Exec(QStringLiteral("INSERT INTO exact VALUES (1, '12345678901234567890.0123456789', 1234.5, 0.30000000000000004, 0.1, "
                        "'2024-06-01 12:00:00+02', '1 year 2 mons 3 days 04:05:06.789012', 9223372036854775807)"));
    Exec(QStringLiteral("INSERT INTO exact VALUES (2, '-0.0000000001', -0.25, 1.7976931348623157e308, 3.4028235e38, "
                        "'2024-06-01 12:00:59.123456+05:30', '-00:00:00.000001', -9223372036854775808)"));
    Exec(QStringLiteral("INSERT INTO exact VALUES (3, NULL, NULL, 5e-324, -1.5e-7, NULL, NULL, 0)"));
    const QStringList names = {"id", "dec", "num", "dbl", "flt", "stamp", "span", "big"};
    const QString select = QStringLiteral("SELECT %1 FROM exact ORDER BY id").arg(names.join(QStringLiteral(", ")));

    // Every value must read back as the database's own text of it ...
    Records expected = {names};
    for (int row = 1; row <= 3; ++row) {
        QStringList texts;
        for (const QString& name : names)
            texts << Scalar(QStringLiteral("SELECT CAST(%1 AS TEXT) FROM exact WHERE id = %2").arg(name).arg(row)).toString();
        expected << texts;
    }
    // ... which is, where the database rounds nothing:
    EXPECT_EQ(expected[1][1], QStringLiteral("12345678901234567890.0123456789"));
    EXPECT_EQ(expected[2][1], QStringLiteral("-0.0000000001"));
    EXPECT_EQ(expected[2][7], QStringLiteral("-9223372036854775808"));
    EXPECT_TRUE(expected[2][5].contains(QLatin1String("59.123456+"))) << expected[2][5].toStdString();
    // Floating-point numbers: the text of the very number held, in the fewest digits.
    const double doubles[] = {0.1 + 0.2, 1.7976931348623157e308, 5e-324};
    const float floats[] = {0.1f, 3.4028235e38f, -1.5e-7f};
    const QStringList doubleTexts = {"0.30000000000000004", "1.7976931348623157e+308", "5e-324"};
    const QStringList floatTexts = {"0.1", "3.4028235e+38", "-1.5e-07"};
    for (int row = 1; row <= 3; ++row) {
        expected[row][3] = doubleTexts[row - 1];
        expected[row][4] = floatTexts[row - 1];
    }
    auto readsBack = [&](const Records& read) {
        EXPECT_EQ(read, expected);
        for (int row = 1; row < std::min<qsizetype>(read.size(), 4); ++row) {
            EXPECT_EQ(std::strtod(read[row].value(3).toUtf8().constData(), nullptr), doubles[row - 1]);
            EXPECT_EQ(std::strtof(read[row].value(4).toUtf8().constData(), nullptr), floats[row - 1]);
        }
    };

    // The grid of a table window, and its CSV export.
    auto* table = new TfMDITable(window());
    table->SetTableName(QStringLiteral("exact"));
    table->show();
    table->DataSet->FetchAll();
    Records grid = {names};
    for (int row = 0; row < table->DataSet->rowCount(); ++row) {
        QStringList texts;
        for (int column = 0; column < names.size(); ++column)
            texts << cell(*table->DataSet, row, column);
        grid << texts;
    }
    readsBack(grid);
    window().mdi->setActiveSubWindow(table);
    exportTo(window().actExportToCSV, file(QStringLiteral("exact.csv")));
    Records records = ParseCsv(read(file(QStringLiteral("exact.csv"))));
    for (QStringList& record : records)
        record.removeLast();
    readsBack(records);

    // The workbook of a query window.
    run(select);
    window().mdi->setActiveSubWindow(query);
    exportTo(window().actExportToExcel, file(QStringLiteral("exact.xlsx")));
    Records sheet = ReadSheet(file(QStringLiteral("exact.xlsx")));
    for (QStringList& row : sheet) {
        while (row.size() < names.size())
            row << QString();
    }
    readsBack(sheet);
}

// A text that reads like a workbook's "_xHHHH_" escape, alone, two sharing
// an underscore, or ended by a control character's escape, reads back from
// the workbook's XML (decoded as a spreadsheet decodes it) as it was.
TEST_P(Export, WorkbookTextsThatLookLikeEscapesReadBackAsTheyWere)
{
    Exec(QStringLiteral("CREATE TABLE escapes (id integer PRIMARY KEY, txt text)"));
    const QStringList texts = {
        "_x0041_x0042_", "_x005F_", "__x0041__", "_x0041\u0001", "_x00_x1_", "_X0041_", "\u0001_x0041_\r_x0042_\u000B",
        "end _x004", "_x0041__x0042_",
    };
    for (int i = 0; i < texts.size(); ++i)
        Exec(QStringLiteral("INSERT INTO escapes VALUES (:id, :txt)"), {{"id", i + 1}, {"txt", texts[i]}});
    run(QStringLiteral("SELECT txt FROM escapes ORDER BY id"));
    window().mdi->setActiveSubWindow(query);
    exportTo(window().actExportToExcel, file(QStringLiteral("escapes.xlsx")));

    Records stored = {{"txt"}};
    for (int id = 1; id <= texts.size(); ++id)
        stored << QStringList{Scalar(QStringLiteral("SELECT txt FROM escapes WHERE id = %1").arg(id)).toString()};
    EXPECT_EQ(stored.value(1).value(0), QStringLiteral("_x0041_x0042_"));
    EXPECT_EQ(ReadSheet(file(QStringLiteral("escapes.xlsx"))), stored);
}

// SQLite lets a blob column hold any value: a number or a text there is
// exported as itself, only bytes as hexadecimal. A floating-point number
// is written as PostgreSQL writes one: a negative zero keeps its sign, an
// infinity is named.
TEST_P(Export, EveryValueOfASqliteBlobColumnIsExportedByWhatItHolds)
{
    if (server())
        GTEST_SKIP() << "a bytea column holds bytes only";
    Exec(QStringLiteral("CREATE TABLE mixed (id INTEGER PRIMARY KEY, b BLOB)"));
    Exec(QStringLiteral("INSERT INTO mixed VALUES (1, 42), (2, 1.5), (3, 'text'), (4, X'00FF34'), (5, NULL), (6, -0.0), (7, -7), (8, 9e999), (9, -9e999)"));
    // What SQLite holds, read by its own functions.
    const QStringList storage = {"integer", "real", "text", "blob", "null", "real", "integer", "real", "real"};
    for (int id = 1; id <= storage.size(); ++id)
        EXPECT_EQ(Scalar(QStringLiteral("SELECT typeof(b) FROM mixed WHERE id = %1").arg(id)).toString(), storage[id - 1]) << id;
    EXPECT_TRUE(std::signbit(Scalar(QStringLiteral("SELECT b FROM mixed WHERE id = 6")).toDouble()));
    const Records expected = {{"id", "b"}, {"1", "42"}, {"2", "1.5"}, {"3", "text"}, {"4", "00FF34"}, {"5", ""}, {"6", "-0"}, {"7", "-7"}, {"8", "Infinity"}, {"9", "-Infinity"}};

    auto* table = new TfMDITable(window());
    table->SetTableName(QStringLiteral("mixed"));
    table->show();
    run(QStringLiteral("SELECT id, b FROM mixed ORDER BY id"));
    for (TfBaseMDI* shown : {static_cast<TfBaseMDI*>(table), static_cast<TfBaseMDI*>(query)}) {
        SCOPED_TRACE(shown->windowTitle().toStdString());
        window().mdi->setActiveSubWindow(shown);
        exportTo(window().actExportToCSV, file(QStringLiteral("mixed.csv")));
        Records records = ParseCsv(read(file(QStringLiteral("mixed.csv"))));
        for (QStringList& record : records)
            record.removeLast();
        EXPECT_EQ(records, expected);
        exportTo(window().actExportToExcel, file(QStringLiteral("mixed.xlsx")));
        Records sheet = ReadSheet(file(QStringLiteral("mixed.xlsx")));
        for (QStringList& row : sheet) {
            while (row.size() < 2)
                row << QString();
        }
        EXPECT_EQ(sheet, expected);
    }
}

TEST_P(Export, EveryRowIsWrittenWhileTheGridHoldsOnlyItsFirstRows)
{
    Exec(QStringLiteral("CREATE TABLE big (n integer PRIMARY KEY)"));
    Exec(server() ? QStringLiteral("INSERT INTO big SELECT generate_series(1, 5000)")
                  : QStringLiteral("WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 5000) INSERT INTO big SELECT n FROM s"));
    auto* table = new TfMDITable(window());
    table->SetTableName(QStringLiteral("big"));
    table->show();
    window().mdi->setActiveSubWindow(table);
    const int fetched = table->DataSet->FetchedCount();
    EXPECT_LT(fetched, 5000);
    exportTo(window().actExportToCSV, file(QStringLiteral("big.csv")));
    EXPECT_EQ(session.messages.value(0), QStringLiteral("5000 row(s) exported to %1.").arg(file(QStringLiteral("big.csv"))));
    const Records records = ParseCsv(read(file(QStringLiteral("big.csv"))));
    ASSERT_EQ(records.size(), 5001);
    EXPECT_EQ(records.last().first(), QStringLiteral("5000"));
    // The export read its own rows; the grid is where it was.
    EXPECT_LT(table->DataSet->FetchedCount(), 5000);
}

// Each window's export lists the rows in the grid's order, also when the
// table's rows have moved since the grid read them (on PostgreSQL an
// updated row moves to the end of the table, where a read without an
// order finds it).
TEST_P(Export, RowsComeInTheGridsOrder)
{
    Exec(QStringLiteral("CREATE TABLE keyed (id integer PRIMARY KEY, note text)"));
    Exec(QStringLiteral("CREATE TABLE loose (id integer, note text)"));
    for (const char* table : {"keyed", "loose"}) {
        for (int id = 1; id <= 20; ++id)
            Exec(QStringLiteral("INSERT INTO %1 VALUES (%2, 'n%2')").arg(QLatin1String(table)).arg(id));
        Exec(QStringLiteral("UPDATE %1 SET note = 'moved' WHERE id <= 5").arg(QLatin1String(table)));
    }
    auto* keyed = new TfMDITable(window());
    keyed->SetTableName(QStringLiteral("keyed"));
    keyed->show();
    auto* loose = new TfMDITable(window());
    loose->SetTableName(QStringLiteral("loose"));
    loose->show();
    run(QStringLiteral("SELECT id, note FROM loose"));
    for (TfBaseMDI* shown : {static_cast<TfBaseMDI*>(keyed), static_cast<TfBaseMDI*>(loose), static_cast<TfBaseMDI*>(query)})
        shown->DataSet->FetchAll();
    // The first rows move once more after the grids read them.
    for (const char* table : {"keyed", "loose"})
        Exec(QStringLiteral("UPDATE %1 SET note = 'again' WHERE id <= 10").arg(QLatin1String(table)));

    const auto ids = [](const Records& records) {
        QStringList first;
        for (const QStringList& record : records)
            first << record.value(0);
        return first;
    };
    int number = 0;
    for (TfBaseMDI* shown : {static_cast<TfBaseMDI*>(keyed), static_cast<TfBaseMDI*>(loose), static_cast<TfBaseMDI*>(query)}) {
        SCOPED_TRACE(shown->windowTitle().toStdString());
        QStringList grid = {QStringLiteral("id")};
        for (int row = 0; row < shown->DataSet->rowCount(); ++row)
            grid << cell(*shown->DataSet, row, 0);
        if (shown == keyed) {
            QStringList byKey = {QStringLiteral("id")};
            for (int id = 1; id <= 20; ++id)
                byKey << QString::number(id);
            EXPECT_EQ(grid, byKey);
        }
        const QString path = file(QStringLiteral("order%1.csv").arg(++number));
        window().mdi->setActiveSubWindow(shown);
        exportTo(window().actExportToCSV, path);
        EXPECT_EQ(ids(ParseCsv(read(path))), grid);
    }
}

TEST_P(Export, AResultThatChangedDataIsExportedWithoutRunningItAgain)
{
    run(QStringLiteral("INSERT INTO Version (VersionID) VALUES ('v1') RETURNING VersionID"));
    window().mdi->setActiveSubWindow(query);
    exportTo(window().actExportToCSV, file(QStringLiteral("once.csv")));
    EXPECT_EQ(count(QStringLiteral("Version")), 1);
    EXPECT_EQ(ParseCsv(read(file(QStringLiteral("once.csv")))).value(1).value(0), QStringLiteral("v1"));
}

TEST_P(Export, AFileThatCannotBeWrittenIsReportedAndNothingIsLeft)
{
    run(QStringLiteral("SELECT 1 AS one"));
    window().mdi->setActiveSubWindow(query);
    const QString path = file(QStringLiteral("no/such/folder/out.csv"));
    exportTo(window().actExportToCSV, path);
    exportTo(window().actExportToExcel, file(QStringLiteral("no/such/folder/out.xlsx")));
    ASSERT_EQ(session.messages.size(), 2);
    EXPECT_TRUE(session.messages[0].contains(path)) << session.messages[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(QDir(session.folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST_P(Export, TheGridKeepsItsCurrentRecord)
{
    auto* table = new TfMDITable(window());
    table->SetTableName(QStringLiteral("tricky"));
    table->show();
    window().mdi->setActiveSubWindow(table);
    table->grid->setCurrentIndex(table->DataSet->index(4, 1));
    exportTo(window().actExportToCSV, file(QStringLiteral("kept.csv")));
    exportTo(window().actExportToExcel, file(QStringLiteral("kept.xlsx")));
    ASSERT_EQ(session.messages.size(), 2) << session.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(table->grid->currentIndex().row(), 4);
    EXPECT_EQ(table->grid->currentIndex().column(), 1);
}

TEST_P(Export, AResultWithoutRowsExportsItsHeaderOnly)
{
    run(QStringLiteral("SELECT id, txt FROM tricky WHERE id < 0"));
    window().mdi->setActiveSubWindow(query);
    exportTo(window().actExportToCSV, file(QStringLiteral("none.csv")));
    exportTo(window().actExportToExcel, file(QStringLiteral("none.xlsx")));
    EXPECT_EQ(session.messages, (QStringList{QStringLiteral("0 row(s) exported to %1.").arg(file(QStringLiteral("none.csv"))),
                                             QStringLiteral("0 row(s) exported to %1.").arg(file(QStringLiteral("none.xlsx")))}));
    EXPECT_EQ(read(file(QStringLiteral("none.csv"))), QStringLiteral("\"id\",\"txt\",\r\n"));
    EXPECT_EQ(ReadSheet(file(QStringLiteral("none.xlsx"))), (Records{{"id", "txt"}}));
}

TEST_P(Export, BothFilesGetThePermissionsOfAnyNewFile)
{
    const mode_t mask = umask(022);
    run(QStringLiteral("SELECT 1 AS one"));
    window().mdi->setActiveSubWindow(query);
    exportTo(window().actExportToCSV, file(QStringLiteral("new.csv")));
    exportTo(window().actExportToExcel, file(QStringLiteral("new.xlsx")));
    umask(mask);
    // The permissions of a file for its owner, its group and the others.
    const auto permissions = [this](const char* name) {
        return QFile::permissions(file(QLatin1String(name))) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    };
    const QFile::Permissions readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    EXPECT_EQ(permissions("new.csv"), readable);
    EXPECT_EQ(permissions("new.xlsx"), readable);

    // A file replaced keeps the permissions it had.
    const QFile::Permissions groupOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QFile::setPermissions(file(QStringLiteral("new.xlsx")), groupOnly);
    exportTo(window().actExportToExcel, file(QStringLiteral("new.xlsx")));
    EXPECT_EQ(permissions("new.xlsx"), groupOnly);
}

TEST_P(Export, AQueryThatHasNotRunExportsNothing)
{
    window().mdi->setActiveSubWindow(query);
    window().actExportToCSV->setEnabled(true);
    window().actExportToCSV->trigger();
    EXPECT_TRUE(session.windows.size() == 1);
    EXPECT_TRUE(session.messages.isEmpty());
}

// Rows read again by running their statement again come with their
// columns unmarked until the row that marks them: the export that started
// again for a mark keeps it, and ends.
class RowsThatForgetTheirMarks : public ExportRows {
public:
    RowsThatForgetTheirMarks() { columns_ = {{QStringLiteral("k"), {}, platform::FieldType::Integer, {}},
                                             {QStringLiteral("d"), {}, platform::FieldType::Date, {}}}; }
    const std::vector<platform::ResultColumn>& Columns() const override { return columns_; }
    bool Next(platform::ResultRow& row) override
    {
        if (next_ == 3)
            return false;
        // The second row holds a date the driver cannot read exactly.
        if (next_ == 1)
            columns_[1].inexact = QStringLiteral("a zero date");
        row = {QVariant(next_ + 1), next_ == 1 ? QVariant(QStringLiteral("0000-00-00")) : QVariant(QStringLiteral("2024-01-0%1").arg(next_ + 1))};
        ++next_;
        return true;
    }
    void Restart() override
    {
        ++restarts;
        next_ = 0;
        columns_[1].inexact.clear();
    }
    int restarts = 0;

private:
    std::vector<platform::ResultColumn> columns_;
    int next_ = 0;
};

TEST(CsvExport, AMarkFoundPartWayIsKeptWhenTheRowsAreReadAgain)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("rows.csv"));
    RowsThatForgetTheirMarks rows;
    const ExportResult result = DataSetToCSV(rows, path, true);
    EXPECT_EQ(rows.restarts, 1);
    EXPECT_EQ(result.rows, 3);
    ASSERT_EQ(result.inexact.size(), 1u);
    EXPECT_EQ(result.inexact[0].name, QStringLiteral("d"));
    EXPECT_EQ(result.inexact[0].inexact, QStringLiteral("a zero date"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readLine().startsWith("\"k\",\"d (inexact)\","));
}

// Texts of one column, as the rows of an export.
class TextRows : public ExportRows {
public:
    explicit TextRows(QStringList texts) : texts_(std::move(texts)) {}
    const std::vector<platform::ResultColumn>& Columns() const override { return columns_; }
    bool Next(platform::ResultRow& row) override
    {
        if (next_ == texts_.size())
            return false;
        row = {texts_[next_++]};
        return true;
    }
    void Restart() override { next_ = 0; }

private:
    std::vector<platform::ResultColumn> columns_ {{QStringLiteral("t"), {}, platform::FieldType::String, {}}};
    QStringList texts_;
    qsizetype next_ = 0;
};

// Characters XML has not (U+FFFE, U+FFFF, half a surrogate pair, which a
// text a driver hands over may hold), beside texts that look like their
// escapes: the sheet is well-formed XML, and every text reads back as it was.
TEST(WorkbookExport, CharactersXmlHasNotAreWrittenSoThatTheSheetIsWellFormedAndReadsBack)
{
    const QStringList texts {QStringLiteral("\uFFFF"), QStringLiteral("a\uFFFEb"), QString(QChar(0xD800)) + QStringLiteral("x"),
                             QStringLiteral("x") + QString(QChar(0xDC00)), QStringLiteral("_xFFFF_"), QStringLiteral("_x0041\uFFFF"),
                             QStringLiteral("_x0041") + QString(QChar(0xDBFF)), QStringLiteral("\U0010FFFD\uFEFF"), QStringLiteral("tab\there")};
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("marks.xlsx"));
    TextRows rows(texts);
    const ExportResult result = DataSetToExcel(rows, path, true);
    EXPECT_EQ(result.rows, texts.size());
    Records expected {{"t"}};
    for (const QString& text : texts)
        expected << QStringList {text};
    EXPECT_EQ(ReadSheet(path), expected);
}

INSTANTIATE_TEST_SUITE_P(Backends, Export, testing::Values(Backend::SQLite, Backend::PostgreSQL), BackendName);

}  // namespace
