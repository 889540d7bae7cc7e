// The demo's production cycles with the results database behind an ODBC
// driver: SQLite's, PostgreSQL's and MariaDB's. Every board's row is made,
// its id comes back, and the cycle writes it to its end (the serial number
// of the host-driven cycle included); a cycle the program's end cuts short
// is closed. What the rows hold is read with the database's own client.
#include "ManagerFixture.h"

#include "IniFile.h"
#include "RegistryStore.h"
#include "OdbcDrivers.h"
#include "OdbcResultsTable.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

namespace {

// The demo's files are for two programmers: channel 0 runs the
// auto-programming cycle, channel 1 the host-driven one.
const char Addresses[] = {'0', '1'};
constexpr char Multiplexer = 'W';
constexpr int BoardsPerChannel = 2;
constexpr qint64 GiveUpMs = 120000;

// The rows of a statement, read with the database's client, their values
// joined by "|".
QStringList Rows(const OdbcDatabase& database, const QString& sql)
{
    QStringList rows;
    for (const QStringList& row : database.Query(sql))
        rows << row.join(QLatin1Char('|'));
    return rows;
}

class ResultsThroughOdbc : public ManagerTest, public testing::WithParamInterface<OdbcDriver> {
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        results.emplace(GetParam());
        if (!results->Missing().isEmpty())
            GTEST_SKIP() << results->Missing().toStdString();
        MakeResultsTable(*results);
        stopTheClock();
        for (char address : Addresses) {
            bank.addProgrammer(address);
            bank.setBusyPolls(address, 1);
        }
        bank.addMultiplexer(Multiplexer);
        bank.numberBarcodes(Multiplexer, "UNIT");
        // The demo's configuration, scripts, collection and serial numbers,
        // made by the demo's own maker, on the test's results database.
        QProcess makedemo;
        makedemo.start(QStringLiteral(CORVANE_MAKEDEMO), {home, QString::fromStdString(bank.portPath()),
                                                          QString::number(std::size(Addresses)), QString(QLatin1Char(Multiplexer))});
        ASSERT_TRUE(makedemo.waitForFinished(GiveUpMs)) << makedemo.errorString().toStdString();
        ASSERT_EQ(makedemo.exitCode(), 0) << makedemo.readAllStandardError().toStdString();
        config = QString::fromLocal8Bit(makedemo.readAllStandardOutput()).trimmed();
        platform::IniFile(config).WriteString(QStringLiteral("DB"), QStringLiteral("Connection"), results->ConnectionString());

        // A station whose name holds a character that a driver may take
        // for the first half of a pair.
        platform::RegistryStore(QStringLiteral("Software\\Corvane\\Station")).WriteString(QString(), QStringLiteral("Identity"), StationName);
        load({config});
        ASSERT_TRUE(zorq().DatabaseOk) << messages.join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(zorq().OpenComPort());
        zorq().QVRScript->SetAutoProgram(false);
        zorq().PollingEnabled = true;
    }

    // Boards through the manager's main timer passes with auto-programming
    // on, `boards` on each programmer: each is taken off when its
    // programmer waits for that, and the next one put on once it senses
    // for it.
    void runBoards(int boards)
    {
        std::map<char, int> done;
        const auto finished = [&] {
            for (char address : Addresses)
                if (done[address] < boards || bank.targetConnected(address) || bank.status(address)[2] != SensingState)
                    return false;
            return true;
        };
        for (char address : Addresses)
            bank.connectTarget(address, true);
        zorq().sbtnStartClick(&application);
        QElapsedTimer waited;
        waited.start();
        while (!finished()) {
            ASSERT_LT(waited.elapsed(), GiveUpMs) << "the cycles did not end";
            zorq().timerMainTimer();
            for (char address : Addresses) {
                const uint8_t state = bank.status(address)[2];
                if (state == WaitingForRemovalState && bank.targetConnected(address)) {
                    bank.connectTarget(address, false);
                    ++done[address];
                } else if (state == SensingState && !bank.targetConnected(address) && done[address] < boards) {
                    bank.connectTarget(address, true);
                }
            }
        }
    }

    static inline const QString StationName = QStringLiteral("LINJE-\u00d81");
    static constexpr uint8_t SensingState = 4;
    static constexpr uint8_t WaitingForRemovalState = 37;

    std::optional<OdbcDatabase> results;
    QString config;
};

TEST_P(ResultsThroughOdbc, EveryCycleWritesItsOwnRowToItsEndAndACycleCutShortIsClosed)
{
    ASSERT_NO_FATAL_FAILURE(runBoards(BoardsPerChannel));
    const QStringList rows =
        Rows(*results, QStringLiteral("SELECT Status, Script_Name, barcode, Serial_Number, Error_Message FROM ProgStatus ORDER BY Id"));
    ASSERT_EQ(rows.size(), 2 * BoardsPerChannel) << rows.join(QLatin1Char('\n')).toStdString();
    QStringList demo;
    QStringList hostDriven;
    for (const QString& row : rows)
        (row.contains(QStringLiteral("KISPDEMO")) ? hostDriven : demo) << row;
    EXPECT_EQ(demo, QStringList(BoardsPerChannel, QStringLiteral("PASS|DEMO.QSF|NULL|NULL|NULL")));
    // Each board with its barcode and its own serial number.
    static const QRegularExpression hostDrivenRow(QStringLiteral("^PASS\\|KISPDEMO\\.QSF\\|UNIT\\d+\\|(\\d+)\\|NULL$"));
    QStringList serials;
    for (const QString& row : hostDriven) {
        const QRegularExpressionMatch match = hostDrivenRow.match(row);
        EXPECT_TRUE(match.hasMatch()) << row.toStdString();
        serials << match.captured(1);
    }
    EXPECT_EQ(serials, QStringList({QStringLiteral("1000"), QStringLiteral("1001")}));
    EXPECT_EQ(Rows(*results, QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE QVR IS NULL OR Update_date IS NULL")),
              QStringList({QStringLiteral("0")}));
    // Every row names the station whole, and this run.
    static const QRegularExpression stationRun(QStringLiteral("^") + QRegularExpression::escape(StationName) + QStringLiteral("#[0-9A-F]{16}$"));
    for (const QString& station : Rows(*results, QStringLiteral("SELECT Station FROM ProgStatus")))
        EXPECT_TRUE(stationRun.match(station).hasMatch()) << station.toStdString();

    // A board on channel 0 once more, and the program ends while its
    // programmer works on it.
    bank.connectTarget(Addresses[0], true);
    QElapsedTimer waited;
    waited.start();
    while (record(0).Id() <= 0) {
        ASSERT_LT(waited.elapsed(), GiveUpMs) << "the cycle took no row";
        zorq().timerMainTimer();
    }
    const int cutShort = record(0).Id();
    zorq().CloseApp();
    EXPECT_EQ(Rows(*results, QStringLiteral("SELECT Status FROM ProgStatus WHERE Id = %1").arg(cutShort)),
              QStringList({QStringLiteral("AUTO_ABORTED")}));
    EXPECT_EQ(Rows(*results, QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE Status = 'WAITING'")), QStringList({QStringLiteral("0")}));
}

// A plant's own main table whose new rows could not be found again (no
// key, or a key the database leaves null), or whose Status column cannot
// take every status a cycle gets: a cycle's row would be made and never
// found, another row found in its place, or a cut cycle left WAITING. The
// database is refused at start, saying why.
TEST_F(ManagerTest, AResultsTableThatCannotHoldTheCyclesRowsIsRefusedAtStartWithTheReason)
{
    struct Refused {
        OdbcDriver driver;
        const char* table;
        const char* reason;
    };
    const Refused cases[] = {
        {OdbcDriver::SQLite, "CREATE TABLE ProgStatus (Id INTEGER, QVR TEXT, Status TEXT, Update_date DATETIME)",
         "The table 'ProgStatus' has no primary key of one column by which a new row is found."},
        {OdbcDriver::SQLite, "CREATE TABLE ProgStatus (Id INT PRIMARY KEY, QVR TEXT, Status TEXT, Update_date DATETIME)",
         "The key of a new row of table 'ProgStatus' cannot be had: SQLite leaves the key column 'Id' of a new row null where no value "
         "is given: only a column declared INTEGER PRIMARY KEY is numbered by SQLite."},
        {OdbcDriver::SQLite, "CREATE TABLE ProgStatus (Id BIGINT PRIMARY KEY, QVR TEXT, Status TEXT, Update_date DATETIME)",
         "The key of a new row of table 'ProgStatus' cannot be had: SQLite leaves the key column 'Id' of a new row null where no value "
         "is given: only a column declared INTEGER PRIMARY KEY is numbered by SQLite."},
        {OdbcDriver::SQLite, "CREATE TABLE ProgStatus (Id INTEGER PRIMARY KEY, QVR TEXT, Status TEXT, Update_date DATETIME) WITHOUT ROWID",
         "The key of a new row of table 'ProgStatus' cannot be had: SQLite numbers no key column of a table WITHOUT ROWID, and refuses a "
         "new row that gives its key column 'Id' no value."},
        {OdbcDriver::PostgreSQL, "CREATE TABLE ProgStatus (Id serial PRIMARY KEY, QVR varchar(50), Status varchar(10), Update_date timestamp)",
         "The column 'status' of table 'progstatus' holds at most 10 characters, too few for the status 'AUTO_ABORTED' of a cycle cut short."},
        {OdbcDriver::MariaDB,
         "CREATE TABLE ProgStatus (Id INT AUTO_INCREMENT PRIMARY KEY, QVR VARCHAR(50), Status VARCHAR(10), Update_date DATETIME)",
         "The column 'Status' of table 'ProgStatus' holds at most 10 characters, too few for the status 'AUTO_ABORTED' of a cycle cut short."},
        // A key the database gives no number of its own: every new row is
        // refused, or (MariaDB not strict) made with the key 0 once.
        {OdbcDriver::PostgreSQL, "CREATE TABLE ProgStatus (Id integer PRIMARY KEY, QVR varchar(50), Status varchar(20), Update_date timestamp)",
         "The key of a new row of table 'progstatus' cannot be had: PostgreSQL gives the key column 'id' of a new row no value of its own "
         "(it has no default, serial or identity), and refuses a new row without one."},
        {OdbcDriver::MariaDB, "CREATE TABLE ProgStatus (Id INT PRIMARY KEY, QVR VARCHAR(50), Status VARCHAR(20), Update_date DATETIME)",
         "The key of a new row of table 'ProgStatus' cannot be had: MariaDB gives the key column 'Id' of a new row no value of its own "
         "(it is not AUTO_INCREMENT and has no default): a new row without one is refused, or given 0 where the server is not strict."},
    };
    bank.addProgrammer('0');
    for (const Refused& refused : cases) {
        SCOPED_TRACE(refused.table);
        const OdbcDatabase results(refused.driver);
        if (!results.Missing().isEmpty())
            continue;
        results.Exec(QString::fromLatin1(refused.table));
        messages.clear();
        writeFile(QStringLiteral("DEFAULT.ZQC"),
                  "[General]\nNo of Zorq=1\nCOM Port=%PORT%\n[DB]\nConnection=" + results.ConnectionString().toLatin1() + "\n");
        load();
        EXPECT_FALSE(zorq().DatabaseOk);
        EXPECT_EQ(messages, QStringList({QStringLiteral("Unable to open database connection.\n\nThe results cannot be written to this database: ")
                                         + QLatin1String(refused.reason)}));
        EXPECT_FALSE(forms.dm->ado.Connected());
    }
}

// SETMAINTABLE refuses such a table as it refuses one that lacks a column.
TEST_F(ManagerTest, AMainTableWhoseNewRowsCannotBeFoundAgainIsRefused)
{
    const OdbcDatabase results(OdbcDriver::SQLite);
    if (!results.Missing().isEmpty())
        GTEST_SKIP() << results.Missing().toStdString();
    MakeResultsTable(results);
    results.Exec(QStringLiteral("CREATE TABLE Plain (Id INTEGER, QVR TEXT, Status TEXT, System_Status INTEGER, System_Error INTEGER, "
                                "Error_Message TEXT, System_Message TEXT, Current_Line TEXT, Update_date DATETIME)"));
    bank.addProgrammer('0');
    writeFile(QStringLiteral("DEFAULT.ZQC"), "[General]\nNo of Zorq=1\nCOM Port=%PORT%\n[DB]\nConnection=" + results.ConnectionString().toLatin1() + "\n");
    load();
    ASSERT_TRUE(zorq().DatabaseOk) << messages.join(QLatin1Char('\n')).toStdString();
    QString message;
    EXPECT_FALSE(zorq().QVRScript->CheckMainTable(QStringLiteral("Plain"), message));
    EXPECT_EQ(message, QStringLiteral("The table 'Plain' has no primary key of one column by which a new row is found."));
}

INSTANTIATE_TEST_SUITE_P(Drivers, ResultsThroughOdbc, testing::ValuesIn(OdbcDrivers()), OdbcDriverName);

}  // namespace
