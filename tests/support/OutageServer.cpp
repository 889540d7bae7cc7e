/*
 * Sets up a PostgreSQL or MariaDB server of its own with a database "results", puts the relay in
 * front of it and disturbs one or the other on request. The constructor picks the server by the
 * route's driver and builds a connection string that points at the relay, while Query goes
 * straight to the server's own port. A constructor that stops early leaves its reason in whyNot_;
 * Begin needs that to be empty, as it uses the server and relay unchecked. End lets a frozen
 * server run again and clears under_.
 */
#include "OutageServer.h"

#include "ConnectionString.h"
#include "OdbcDrivers.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

// A route without a driver holds an empty optional, which compares unequal, so it falls to the
// PostgreSQL branch.
bool IsMariaDb(const ServerRoute& route)
{
    return route.driver == OdbcDriver::MariaDB;
}

}  // namespace

OutageServer::OutageServer(const ServerRoute& route)
    : route_(route)
{
    if (route.driver) {
        whyNot_ = OdbcDriverMissing(*route.driver);
        if (!whyNot_.isEmpty())
            return;
    }
    int port = 0;
    if (IsMariaDb(route)) {
        mariadb_.emplace();
        whyNot_ = mariadb_->WhyNot();
        port = mariadb_->Port();
    } else {
        postgres_.emplace();
        whyNot_ = postgres_->WhyNot();
        port = platform::ConnectionString(postgres_->ConnectionString()).Value(QStringLiteral("Port")).toInt();
    }
    if (!whyNot_.isEmpty())
        return;
    // Runs directly on the server before the relay exists, so it adds nothing to RoundTrips. The
    // MariaDB call names no database because "results" is not there to select yet.
    if (IsMariaDb(route) ? !mariadb_->Query(QStringLiteral("CREATE DATABASE results")) : !postgres_->Run({QStringLiteral("CREATE DATABASE results")})) {
        whyNot_ = QStringLiteral("the database \"results\" could not be made");
        return;
    }
    proxy_.emplace(port);
    platform::ConnectionString connection(QStringLiteral("Provider=PostgreSQL;Database=results;User ID=postgres"));
    if (route.driver)
        connection = platform::ConnectionString(OdbcConnectionString(*route.driver, QStringLiteral("results"), OdbcForm::Driver));
    connection.SetValue(QLatin1String(route.hostSetting), QStringLiteral("127.0.0.1"));
    // The relay's port takes the place of the server's; with the real port the programs would go
    // round the relay and a drop would not reach them.
    connection.SetValue(QStringLiteral("Port"), QString::number(proxy_->Port()));
    connection_ = connection.ToString();
}

OutageServer::~OutageServer()
{
    // Runs before the members are destroyed, so their destructors do not meet a server that is
    // still frozen.
    if (under_)
        End();
}

void OutageServer::Begin(Outage outage)
{
    under_ = outage;
    switch (outage) {
    case Outage::Restart:
        if (mariadb_) {
            // MariaDB's port_ is kept over Stop and Start, so the relay's target stays valid.
            mariadb_->Stop();
            mariadb_->Start();
        } else {
            postgres_->Stop();
            postgres_->Start();
        }
        break;
    case Outage::Drop:
        proxy_->Drop();
        break;
    case Outage::Freeze:
        if (mariadb_)
            mariadb_->Pause();
        else
            postgres_->Pause();
        break;
    }
}

void OutageServer::End()
{
    if (under_ == Outage::Freeze) {
        if (mariadb_)
            mariadb_->Resume();
        else
            postgres_->Resume();
    }
    under_.reset();
}

QList<QStringList> OutageServer::Query(const QString& sql) const
{
    if (mariadb_) {
        const std::optional<QList<QStringList>> rows = mariadb_->Query(sql, QStringLiteral("results"));
        if (!rows)
            ADD_FAILURE() << "mariadb failed on " << sql.toStdString();
        return rows.value_or(QList<QStringList>());
    }
    const QString port = platform::ConnectionString(postgres_->ConnectionString()).Value(QStringLiteral("Port"));
    QProcess client;
    client.start(ClientProgram(OdbcDriver::PostgreSQL), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"), QStringLiteral("-F"), QStringLiteral("\t"),
                          QStringLiteral("-P"), QStringLiteral("null=NULL"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"),
                          QStringLiteral("127.0.0.1"), QStringLiteral("-p"), port, QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-d"),
                          QStringLiteral("results"), QStringLiteral("-c"), sql});
    // During a freeze this waits out the 60 seconds and fails, so call End before reading back.
    if (!client.waitForFinished(60000) || client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0) {
        ADD_FAILURE() << "psql failed on " << sql.toStdString() << ": " << client.readAllStandardError().toStdString();
        return {};
    }
    QList<QStringList> rows;
    // A row of 1 and null arrives as "1", a tab and "NULL", and becomes the list {"1", "NULL"}.
    for (const QString& line : QString::fromUtf8(client.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        rows << line.split(QLatin1Char('\t'));
    return rows;
}
