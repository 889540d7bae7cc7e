// The demo's production cycles with the results database behind an ODBC
// driver: SQLite's, PostgreSQL's and MariaDB's. Every board's row is made,
// its id comes back, and the cycle writes it to its end (the serial number
// of the host-driven cycle included); a cycle the program's end cuts short
// is closed. What the rows hold is read with the database's own client.
#include "ManagerFixture.h"

#include "ConnectionString.h"
#include "IniFile.h"
#include "ServerRoutes.h"
#include "engine/ResultsSchema.h"

#include <QCoreApplication>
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

// The main table of a plant's MariaDB results database.
const char* const MariaDbSchema =
    "CREATE TABLE ProgStatus (Id INT AUTO_INCREMENT PRIMARY KEY, QVR VARCHAR(100), Status VARCHAR(50), System_Status INT, "
    "System_Error INT, Error_Message TEXT, System_Message TEXT, Current_Line TEXT, Update_date DATETIME(3), barcode VARCHAR(100), "
    "Script_Name VARCHAR(255), Batch_id VARCHAR(100), AutoProgram1 VARCHAR(255), AutoProgram2 VARCHAR(255), Error_Command INT, "
    "Flash_CRC VARCHAR(50), EEPROM_CRC VARCHAR(50), Station VARCHAR(100), Serial_Number INT)";

enum class Driver { SQLite, PostgreSQL, MariaDB };

void PrintTo(Driver driver, std::ostream* out)
{
    *out << (driver == Driver::SQLite ? "SQLite" : driver == Driver::PostgreSQL ? "PostgreSQL" : "MariaDB");
}

// A results database of the test's own behind an ODBC driver, made and read
// with the database's own client.
class OdbcResults {
public:
    OdbcResults(Driver driver, const QString& folder)
        : driver_(driver)
    {
        static int counter = 0;
        name_ = QStringLiteral("corvane_odbc_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
        const QString library = InstalledOdbcDriver(QString::fromLatin1(
            driver == Driver::SQLite ? "libsqlite3odbc.so" : driver == Driver::PostgreSQL ? "psqlodbcw.so" : "libmaodbc.so"));
        if (library.isEmpty()) {
            whyNot_ = QStringLiteral("its ODBC driver is not installed (scripts/setup installs it)");
            return;
        }
        switch (driver) {
        case Driver::SQLite:
            file_ = QDir(folder).filePath(QStringLiteral("results-odbc.db"));
            if (!CreateResultsDatabase(file_) || !client({QStringLiteral("ALTER TABLE ProgStatus ADD COLUMN Serial_Number INTEGER")}))
                whyNot_ = QStringLiteral("the database was not made");
            connection_ = QStringLiteral("Provider=MSDASQL;Driver={%1};Database=%2").arg(library, file_);
            break;
        case Driver::PostgreSQL: {
            server_ = platform::ConnectionString(qEnvironmentVariable("CORVANE_TEST_PG"));
            if (server_.Value(QStringLiteral("Server")).isEmpty()) {
                whyNot_ = QStringLiteral("CORVANE_TEST_PG is not set (scripts/test starts the server)");
                return;
            }
            if (!client({QStringLiteral("CREATE DATABASE ") + name_}, OnServer)
                || !client(ResultsSchemaStatements(platform::DatabaseKind::PostgreSQL) << QStringLiteral("ALTER TABLE ProgStatus ADD COLUMN Serial_Number integer")))
                whyNot_ = QStringLiteral("the database was not made");
            connection_ = QStringLiteral("Provider=MSDASQL;Driver={%1};Servername=%2;Port=%3;Database=%4;Username=%5")
                              .arg(library, server_.Value(QStringLiteral("Server")), server_.Value(QStringLiteral("Port")), name_,
                                   server_.Value(QStringLiteral("User ID")));
            break;
        }
        case Driver::MariaDB:
            server_ = platform::ConnectionString(qEnvironmentVariable("CORVANE_TEST_MARIADB"));
            if (server_.Value(QStringLiteral("Server")).isEmpty()) {
                whyNot_ = QStringLiteral("CORVANE_TEST_MARIADB is not set (scripts/test starts the server)");
                return;
            }
            if (!client({QStringLiteral("CREATE DATABASE ") + name_}, OnServer) || !client({QString::fromLatin1(MariaDbSchema)}))
                whyNot_ = QStringLiteral("the database was not made");
            connection_ = QStringLiteral("Provider=MSDASQL;Driver={%1};Server=%2;Port=%3;Database=%4;User=%5")
                              .arg(library, server_.Value(QStringLiteral("Server")), server_.Value(QStringLiteral("Port")), name_,
                                   server_.Value(QStringLiteral("User")));
            break;
        }
    }

    ~OdbcResults()
    {
        if (driver_ == Driver::PostgreSQL && !server_.Value(QStringLiteral("Server")).isEmpty())
            client({QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name_)}, OnServer);
        if (driver_ == Driver::MariaDB && !server_.Value(QStringLiteral("Server")).isEmpty())
            client({QStringLiteral("DROP DATABASE IF EXISTS ") + name_}, OnServer);
    }

    QString WhyNot() const { return whyNot_; }
    QString ConnectionString() const { return connection_; }

    // The rows of a statement, their values joined by "|", a null as empty.
    QStringList Rows(const QString& sql) const
    {
        QString out;
        client({sql}, InDatabase, &out);
        QStringList rows;
        for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            QStringList values = line.split(QLatin1Char('\t'));
            // The MariaDB client writes a null as NULL.
            if (driver_ == Driver::MariaDB)
                std::replace(values.begin(), values.end(), QStringLiteral("NULL"), QString());
            rows << values.join(QLatin1Char('|'));
        }
        return rows;
    }

private:
    enum Where { InDatabase, OnServer };

    // Runs the statements with the database's client, in the test's
    // database or on the server; false when it failed.
    bool client(const QStringList& statements, Where where = InDatabase, QString* out = nullptr) const
    {
        QString program;
        QStringList arguments;
        switch (driver_) {
        case Driver::SQLite:
            program = QStringLiteral("sqlite3");
            arguments = {QStringLiteral("-batch"), QStringLiteral("-bail"), QStringLiteral("-separator"), QStringLiteral("\t"), file_};
            break;
        case Driver::PostgreSQL:
            program = QStringLiteral("psql");
            arguments = {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"), QStringLiteral("-F"),
                         QStringLiteral("\t"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"),
                         server_.Value(QStringLiteral("Server")), QStringLiteral("-p"), server_.Value(QStringLiteral("Port")),
                         QStringLiteral("-U"), server_.Value(QStringLiteral("User ID")), QStringLiteral("-d"),
                         where == InDatabase ? name_ : QStringLiteral("postgres")};
            break;
        case Driver::MariaDB:
            program = QStringLiteral("mariadb");
            arguments = {QStringLiteral("--no-defaults"), QStringLiteral("-N"), QStringLiteral("-B"), QStringLiteral("-h"),
                         server_.Value(QStringLiteral("Server")), QStringLiteral("-P"), server_.Value(QStringLiteral("Port")),
                         QStringLiteral("-u"), server_.Value(QStringLiteral("User"))};
            if (where == InDatabase)
                arguments << name_;
            break;
        }
        QProcess process;
        process.start(program, arguments);
        process.write((statements.join(QStringLiteral(";\n")) + QStringLiteral(";\n")).toUtf8());
        process.closeWriteChannel();
        if (!process.waitForFinished(GiveUpMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            ADD_FAILURE() << program.toStdString() << ": " << process.readAllStandardError().toStdString();
            return false;
        }
        if (out)
            *out = QString::fromUtf8(process.readAllStandardOutput());
        return true;
    }

    Driver driver_;
    QString name_;
    QString file_;
    platform::ConnectionString server_;
    QString connection_;
    QString whyNot_;
};

class ResultsThroughOdbc : public ManagerTest, public testing::WithParamInterface<Driver> {
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        results.emplace(GetParam(), home);
        if (!results->WhyNot().isEmpty())
            GTEST_SKIP() << results->WhyNot().toStdString();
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

    static constexpr uint8_t SensingState = 4;
    static constexpr uint8_t WaitingForRemovalState = 37;

    std::optional<OdbcResults> results;
    QString config;
};

TEST_P(ResultsThroughOdbc, EveryCycleWritesItsOwnRowToItsEndAndACycleCutShortIsClosed)
{
    ASSERT_NO_FATAL_FAILURE(runBoards(BoardsPerChannel));
    const QStringList rows =
        results->Rows(QStringLiteral("SELECT Status, Script_Name, barcode, Serial_Number, Error_Message FROM ProgStatus ORDER BY Id"));
    ASSERT_EQ(rows.size(), 2 * BoardsPerChannel) << rows.join(QLatin1Char('\n')).toStdString();
    QStringList demo;
    QStringList hostDriven;
    for (const QString& row : rows)
        (row.contains(QStringLiteral("KISPDEMO")) ? hostDriven : demo) << row;
    EXPECT_EQ(demo, QStringList(BoardsPerChannel, QStringLiteral("PASS|DEMO.QSF|||")));
    // Each board with its barcode and its own serial number.
    static const QRegularExpression hostDrivenRow(QStringLiteral("^PASS\\|KISPDEMO\\.QSF\\|UNIT\\d+\\|(\\d+)\\|$"));
    QStringList serials;
    for (const QString& row : hostDriven) {
        const QRegularExpressionMatch match = hostDrivenRow.match(row);
        EXPECT_TRUE(match.hasMatch()) << row.toStdString();
        serials << match.captured(1);
    }
    EXPECT_EQ(serials, QStringList({QStringLiteral("1000"), QStringLiteral("1001")}));
    EXPECT_EQ(results->Rows(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE QVR IS NULL OR Update_date IS NULL")),
              QStringList({QStringLiteral("0")}));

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
    EXPECT_EQ(results->Rows(QStringLiteral("SELECT Status FROM ProgStatus WHERE Id = %1").arg(cutShort)),
              QStringList({QStringLiteral("AUTO_ABORTED")}));
    EXPECT_EQ(results->Rows(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE Status = 'WAITING'")), QStringList({QStringLiteral("0")}));
}

INSTANTIATE_TEST_SUITE_P(Drivers, ResultsThroughOdbc, testing::Values(Driver::SQLite, Driver::PostgreSQL, Driver::MariaDB),
                         [](const testing::TestParamInfo<Driver>& info) {
                             std::ostringstream name;
                             PrintTo(info.param, &name);
                             return name.str();
                         });

}  // namespace
