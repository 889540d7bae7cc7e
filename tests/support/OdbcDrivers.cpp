#include "OdbcDrivers.h"

#include "ConnectionString.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <dlfcn.h>

namespace {

struct DriverFacts {
    const char* name;          // as tests are named
    const char* library;       // the driver's file, as its package installs it
    const char* package;
    const char* driverName;    // in the driver file written for the tests
    const char* dataSource;    // in the data source file written for the tests
    const char* server;        // the variable naming its server; null for a file
    const char* client;        // the database's own command-line client
};

DriverFacts Facts(OdbcDriver driver)
{
    switch (driver) {
    case OdbcDriver::PostgreSQL:
        return {"psqlodbc", "psqlodbcw.so", "odbc-postgresql", "Corvane PostgreSQL", "corvane_test_pg", "CORVANE_TEST_PG", "psql"};
    case OdbcDriver::PostgreSQLAnsi:
        return {"psqlodbcAnsi", "psqlodbca.so", "odbc-postgresql", "Corvane PostgreSQL ANSI", "corvane_test_pg_ansi", "CORVANE_TEST_PG", "psql"};
    case OdbcDriver::SQLite:
        return {"SQLiteOdbc", "libsqlite3odbc.so", "libsqliteodbc", "Corvane SQLite", "corvane_test_sqlite", nullptr, "sqlite3"};
    case OdbcDriver::MariaDB:
        return {"MariaDBOdbc", "libmaodbc.so", "odbc-mariadb", "Corvane MariaDB", "corvane_test_mariadb", "CORVANE_TEST_MARIADB", "mariadb"};
    }
    return {};
}

constexpr OdbcDriver AllDrivers[] = {OdbcDriver::PostgreSQL, OdbcDriver::SQLite, OdbcDriver::MariaDB, OdbcDriver::PostgreSQLAnsi};

// The driver's file as its package installs it; empty when it is not.
QString DriverLibrary(OdbcDriver driver)
{
    for (const QString& folder : QDir(QStringLiteral("/usr/lib")).entryList({QStringLiteral("*-linux-gnu")}, QDir::Dirs)) {
        const QString library = QStringLiteral("/usr/lib/%1/odbc/%2").arg(folder, QLatin1String(Facts(driver).library));
        if (QFile::exists(library))
            return library;
    }
    return {};
}

// The server's settings as its variable names them (for PostgreSQL our own
// connection string, for MariaDB "Server=...;Port=...;User=...").
struct Server {
    QString host;
    QString port;
    QString user;
};

Server ServerOf(OdbcDriver driver)
{
    if (!Facts(driver).server)
        return {};
    const platform::ConnectionString server(qEnvironmentVariable(Facts(driver).server));
    const QString user = server.Value(QStringLiteral("User ID"));
    return {server.Value(QStringLiteral("Server")), server.Value(QStringLiteral("Port")), user.isEmpty() ? server.Value(QStringLiteral("User")) : user};
}

// The data source's settings of the server, in the driver's own words.
QString ServerSettings(OdbcDriver driver, const QString& separator)
{
    const Server server = ServerOf(driver);
    switch (driver) {
    case OdbcDriver::PostgreSQL:
    case OdbcDriver::PostgreSQLAnsi:
        return QStringList {QStringLiteral("Servername=") + server.host, QStringLiteral("Port=") + server.port, QStringLiteral("Username=") + server.user}
            .join(separator);
    case OdbcDriver::MariaDB:
        return QStringList {QStringLiteral("Server=") + server.host, QStringLiteral("Port=") + server.port, QStringLiteral("User=") + server.user}.join(separator);
    case OdbcDriver::SQLite:
        break;
    }
    return {};
}

// The temporary folder the process started with: a test that sets one of
// its own (TMPDIR) removes it at its end, and the driver manager reads its
// driver file from the first folder it was named for the whole run.
const QString StartingTemporaryFolder = QDir::tempPath();

// The driver and data source files, written once for the run, with every
// driver that is installed.
bool WriteOdbcFiles()
{
    static QTemporaryDir folder(QDir(StartingTemporaryFolder).filePath(QStringLiteral("corvane-odbc-XXXXXX")));
    static bool written = false;
    if (written)
        return true;
    QFile drivers(folder.filePath(QStringLiteral("odbcinst.ini")));
    QFile sources(folder.filePath(QStringLiteral("odbc.ini")));
    if (!folder.isValid() || !drivers.open(QIODevice::WriteOnly) || !sources.open(QIODevice::WriteOnly))
        return false;
    for (const OdbcDriver driver : AllDrivers) {
        const QString library = DriverLibrary(driver);
        if (library.isEmpty())
            continue;
        const DriverFacts facts = Facts(driver);
        drivers.write(QStringLiteral("[%1]\nDriver=%2\n").arg(QLatin1String(facts.driverName), library).toUtf8());
        // Kept loaded to the end, so that the leak check names what the
        // driver keeps until exit.
        dlopen(QFile::encodeName(library).constData(), RTLD_NOW | RTLD_NODELETE);
        QString source = QStringLiteral("[%1]\nDriver=%2\n").arg(QLatin1String(facts.dataSource), QLatin1String(facts.driverName));
        if (facts.server)
            source += ServerSettings(driver, QStringLiteral("\n")) + QLatin1Char('\n');
        sources.write(source.toUtf8());
    }
    qputenv("ODBCSYSINI", QFile::encodeName(folder.path()));
    qputenv("ODBCINI", QFile::encodeName(sources.fileName()));
    written = true;
    return true;
}

// The client's arguments for SQL on `database` (empty: the server's own
// first database); without `sql`, it reads its statements from its input
// and answers each as it comes.
QStringList ClientArguments(OdbcDriver driver, const QString& database, const std::optional<QString>& sql)
{
    const Server server = ServerOf(driver);
    switch (driver) {
    case OdbcDriver::PostgreSQL:
    case OdbcDriver::PostgreSQLAnsi: {
        QStringList arguments {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"), QStringLiteral("-F"), QStringLiteral("\t"),
                               QStringLiteral("-P"), QStringLiteral("null=NULL"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"),
                               server.host, QStringLiteral("-p"), server.port, QStringLiteral("-U"), server.user, QStringLiteral("-d"),
                               database.isEmpty() ? QStringLiteral("postgres") : database};
        if (sql)
            arguments << QStringLiteral("-c") << *sql;
        return arguments;
    }
    case OdbcDriver::MariaDB: {
        QStringList arguments {QStringLiteral("--no-defaults"), QStringLiteral("-h"), server.host, QStringLiteral("-P"), server.port, QStringLiteral("-u"),
                               server.user, QStringLiteral("--default-character-set=utf8mb4"), QStringLiteral("-N"), QStringLiteral("-B"), QStringLiteral("-r")};
        if (sql)
            arguments << QStringLiteral("-e") << *sql;
        else
            arguments << QStringLiteral("--unbuffered");
        if (!database.isEmpty())
            arguments << database;
        return arguments;
    }
    case OdbcDriver::SQLite: {
        // As another program would, and as a server's client does on its
        // own, it waits for a lock held a moment: the program under test may
        // still be reading the file, as a cancelled opening's check of the
        // data source does once another session's lock goes.
        QStringList arguments {QStringLiteral("-batch"), QStringLiteral("-bail"), QStringLiteral("-noheader"), QStringLiteral("-separator"), QStringLiteral("\t"),
                               QStringLiteral("-nullvalue"), QStringLiteral("NULL"), QStringLiteral("-cmd"), QStringLiteral(".timeout 10000"), database};
        if (sql)
            arguments << *sql;
        return arguments;
    }
    }
    return {};
}


// Runs the client; its output, or the reason it failed in `failure`. SQL
// longer than the system takes as one argument (128 KiB) goes to the
// client's input, each statement ended.
QString RunClient(OdbcDriver driver, const QString& database, const QString& sql, QString& failure)
{
    constexpr qsizetype LongestArgument = 100000;
    const QByteArray text = sql.toUtf8();
    const bool asInput = text.size() > LongestArgument;
    QProcess client;
    client.start(ClientProgram(driver), ClientArguments(driver, database, asInput ? std::nullopt : std::optional<QString>(sql)));
    if (asInput) {
        client.write(text + (sql.trimmed().endsWith(QLatin1Char(';')) ? "\n" : ";\n"));
        client.closeWriteChannel();
    }
    if (!client.waitForFinished(60000) || client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0) {
        failure = QStringLiteral("%1 failed on \"%2\": %3 %4")
                      .arg(QLatin1String(Facts(driver).client), sql.size() > 2000 ? sql.left(2000) + QStringLiteral("...") : sql, client.errorString(),
                           QString::fromUtf8(client.readAllStandardError()));
        return {};
    }
    return QString::fromUtf8(client.readAllStandardOutput());
}

// The client's output as rows, each value as the client prints it.
QList<QStringList> RowsOf(const QString& output)
{
    QStringList lines = output.split(QLatin1Char('\n'));
    lines.removeLast();  // after the last line's end
    QList<QStringList> rows;
    for (const QString& line : lines)
        rows << line.split(QLatin1Char('\t'));
    return rows;
}

// One SELECT, which leaves nothing behind in the session that runs it. A
// backslash stays out: the client reading its input would take it as one
// of its own commands.
bool IsSingleRead(const QString& sql)
{
    QString text = sql.trimmed();
    if (text.endsWith(QLatin1Char(';')))
        text.chop(1);
    return text.startsWith(QLatin1String("SELECT "), Qt::CaseInsensitive) && !text.contains(QLatin1Char(';'))
        && !text.contains(QLatin1Char('\\'));
}

}  // namespace

QString ClientProgram(OdbcDriver driver)
{
    const QString client = QLatin1String(Facts(driver).client);
    if (client != QLatin1String("psql"))
        return client;
    QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(versions.begin(), versions.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    for (auto version = versions.crbegin(); version != versions.crend(); ++version) {
        const QString own = QStringLiteral("/usr/lib/postgresql/%1/bin/psql").arg(*version);
        if (QFile::exists(own))
            return own;
    }
    return client;
}

std::vector<OdbcDriver> OdbcDrivers()
{
    return {OdbcDriver::PostgreSQL, OdbcDriver::SQLite, OdbcDriver::MariaDB};
}

void PrintTo(OdbcDriver driver, std::ostream* out)
{
    *out << Facts(driver).name;
}

std::string OdbcDriverName(const testing::TestParamInfo<OdbcDriver>& info)
{
    return Facts(info.param).name;
}

QString OdbcDriverMissing(OdbcDriver driver)
{
    const DriverFacts facts = Facts(driver);
    if (DriverLibrary(driver).isEmpty())
        return QStringLiteral("the ODBC driver %1 (package %2, which scripts/setup installs) is not installed")
            .arg(QLatin1String(facts.library), QLatin1String(facts.package));
    if (facts.server && qEnvironmentVariableIsEmpty(facts.server))
        return QStringLiteral("%1 is not set: scripts/test starts the server for these cases").arg(QLatin1String(facts.server));
    if (QStandardPaths::findExecutable(QLatin1String(facts.client)).isEmpty())
        return QStringLiteral("the database's client %1 (which scripts/setup installs) is not installed").arg(QLatin1String(facts.client));
    if (!WriteOdbcFiles())
        return QStringLiteral("the ODBC driver and data source files cannot be written");
    return {};
}

QString OdbcConnectionString(OdbcDriver driver, const QString& database, OdbcForm form)
{
    const DriverFacts facts = Facts(driver);
    const QString source = form == OdbcForm::DataSource ? QStringLiteral("DSN=%1").arg(QLatin1String(facts.dataSource))
                                                        : QStringLiteral("Driver={%1}").arg(QLatin1String(facts.driverName));
    QString text = QStringLiteral("Provider=MSDASQL;") + source;
    if (form == OdbcForm::Driver && facts.server)
        text += QLatin1Char(';') + ServerSettings(driver, QStringLiteral(";"));
    platform::ConnectionString connection(text);
    connection.SetValue(QStringLiteral("Database"), database);
    return connection.ToString();
}

OdbcDatabase::OdbcDatabase(OdbcDriver driver)
    : driver_(driver)
{
    missing_ = OdbcDriverMissing(driver);
    if (!missing_.isEmpty())
        return;
    if (driver == OdbcDriver::SQLite) {
        folder_.emplace();
        name_ = folder_->filePath(QStringLiteral("odbc test.db"));
        QFile file(name_);
        if (!folder_->isValid() || !file.open(QIODevice::WriteOnly))
            missing_ = QStringLiteral("no database file can be made in a temporary folder");
        return;
    }
    // Each test its own database, so tests can run side by side.
    static int counter = 0;
    name_ = QStringLiteral("corvane_odbc_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    const QString create = driver == OdbcDriver::MariaDB ? QStringLiteral("CREATE DATABASE %1 CHARACTER SET utf8mb4").arg(name_)
                                                         : QStringLiteral("CREATE DATABASE %1").arg(name_);
    RunClient(driver, {}, create, missing_);
    if (!missing_.isEmpty())
        name_.clear();
}

OdbcDatabase::~OdbcDatabase()
{
    reads_.reset();  // its session goes before the database
    if (name_.isEmpty() || driver_ == OdbcDriver::SQLite)
        return;
    QString failure;
    const QString drop = driver_ == OdbcDriver::MariaDB ? QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name_)
                                                        : QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name_);
    RunClient(driver_, {}, drop, failure);
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
}

QList<QStringList> OdbcDatabase::Query(const QString& sql) const
{
    if (!reads_)
        reads_.emplace(driver_, name_);
    return reads_->Query(sql);
}

ClientSession::ClientSession(OdbcDriver driver, const QString& database)
{
    client_.start(ClientProgram(driver), ClientArguments(driver, database, std::nullopt));
    EXPECT_TRUE(client_.waitForStarted(60000)) << Facts(driver).client << ": " << client_.errorString().toStdString();
}

ClientSession::~ClientSession()
{
    client_.closeWriteChannel();
    if (!client_.waitForFinished(60000))
        client_.kill();
}

void ClientSession::Send(const QString& sql)
{
    client_.write((sql + QLatin1Char('\n')).toUtf8());
}

std::optional<QByteArray> ClientSession::Output(const QString& sql)
{
    // The statement's end on a line of its own, after any comment on its
    // last line; then a marker that says its output is all there.
    const QByteArray marker = QStringLiteral("corvane-ran-%1\n").arg(++runs_).toUtf8();
    Send(sql + QStringLiteral("\n;"));
    Send(QStringLiteral("SELECT '%1';").arg(QString::fromUtf8(marker.chopped(1))));
    QByteArray output;
    while (!(output == marker || output.endsWith('\n' + marker))) {
        // An error ends the client (it stops on the first one), as does
        // the server ending its session.
        if (!client_.waitForReadyRead(60000))
            return std::nullopt;
        output += client_.readAllStandardOutput();
    }
    output.chop(marker.size());
    return output;
}

void ClientSession::Run(const QString& sql)
{
    if (!Output(sql))
        ADD_FAILURE() << "the client did not run \"" << sql.toStdString() << "\": " << client_.readAllStandardError().toStdString();
}

LockStatements LocksOf(OdbcDriver database, const QString& table, const QString& row)
{
    switch (database) {
    case OdbcDriver::SQLite:
        // A file's lock: one that others must wait for to write, or to read too.
        return {QStringLiteral("BEGIN IMMEDIATE;"), QStringLiteral("BEGIN EXCLUSIVE;"), QStringLiteral("ROLLBACK;")};
    case OdbcDriver::MariaDB:
        return {QStringLiteral("START TRANSACTION; SELECT * FROM %1 WHERE %2 FOR UPDATE;").arg(table, row), QStringLiteral("LOCK TABLES %1 WRITE;").arg(table),
                QStringLiteral("ROLLBACK; UNLOCK TABLES;")};
    case OdbcDriver::PostgreSQL:
    case OdbcDriver::PostgreSQLAnsi:
        break;
    }
    return {QStringLiteral("BEGIN; SELECT * FROM %1 WHERE %2 FOR UPDATE;").arg(table, row), QStringLiteral("BEGIN; LOCK TABLE %1;").arg(table),
            QStringLiteral("ROLLBACK;")};
}

QList<QStringList> ClientQuery(OdbcDriver driver, const QString& database, const QString& sql)
{
    QString failure;
    const QString output = RunClient(driver, database, sql, failure);
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    return RowsOf(output);
}

ClientReads::ClientReads(OdbcDriver driver, const QString& database)
    : driver_(driver)
    , database_(database)
{
}

QList<QStringList> ClientReads::Query(const QString& sql)
{
    if (driver_ != OdbcDriver::SQLite && IsSingleRead(sql)) {
        if (!session_)
            session_.emplace(driver_, database_);
        if (const std::optional<QByteArray> output = session_->Output(sql))
            return RowsOf(QString::fromUtf8(*output));
        session_.reset();
    }
    return ClientQuery(driver_, database_, sql);
}
