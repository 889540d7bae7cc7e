#include "AdoConnection.h"

#include "AdoProviders.h"
#include "AdoQuery.h"
#include "AdoSchema.h"
#include "AdoStatement.h"
#include "DatabaseError.h"

#include <QSqlError>
#include <algorithm>
#include <atomic>

namespace platform {

namespace {

// Qt SQL keeps connections by name in one process-wide list.
QString NewQtConnectionName()
{
    static std::atomic<quint64> counter = 0;
    return QStringLiteral("corvane-ado-%1").arg(++counter);
}

// Errors by which the database says it ends the connection: the SQL
// states of a broken connection (class 08), of a server that shuts down or
// ended the session (57P01-57P03, 57P05) and of an idle transaction ended
// by time-out (25P03). Drivers that see the connection go close it
// themselves; these say so while it still looks open.
bool EndsConnection(const QSqlError& error)
{
    static const QStringList endingStates {QStringLiteral("57P01"), QStringLiteral("57P02"), QStringLiteral("57P03"),
                                           QStringLiteral("57P05"), QStringLiteral("25P03")};
    const QString state = error.nativeErrorCode();
    return state.startsWith(QLatin1String("08")) || endingStates.contains(state);
}

// Enough for every statement a program runs again and again; past it the
// connection starts afresh rather than keep statements without end.
constexpr qsizetype MaxPreparedStatements = 256;

}  // namespace

AdoConnection::AdoConnection()
    : catalog_(std::make_unique<CatalogCache>())
{
}

AdoConnection::~AdoConnection()
{
    Close();
    for (AdoQuery* query : queries_)
        query->connection_ = nullptr;
}

void AdoConnection::SetConnectionString(const QString& text)
{
    if (Connected())
        throw EDatabaseError(QStringLiteral("The connection string cannot change while the connection is open."));
    connectionString_ = text;
}

void AdoConnection::SetConnected(bool connected)
{
    if (connected)
        Open();
    else
        Close();
}

void AdoConnection::Open()
{
    if (Connected() && !Lost())
        return;
    Close();
    const ProviderSettings settings = ProviderSettingsFor(platform::ConnectionString(connectionString_), sqliteAccess_);
    const QString name = NewQtConnectionName();
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(settings.driver, name);
        if (!db.isValid()) {
            failure = QStringLiteral("The Qt SQL driver %1 is not installed.").arg(settings.driver);
        } else {
            db.setDatabaseName(settings.databaseName);
            db.setHostName(settings.hostName);
            db.setPort(settings.port);
            db.setUserName(settings.userName);
            db.setPassword(settings.password);
            db.setConnectOptions(settings.connectOptions);
            if (!db.open())
                failure = DriverMessage(db.lastError());
        }
    }
    if (!failure.isEmpty()) {
        QSqlDatabase::removeDatabase(name);
        throw EDatabaseError(QStringLiteral("Cannot open %1: %2").arg(settings.displayName, failure));
    }
    qtName_ = name;
    database_ = QSqlDatabase::database(name, false);
    kind_ = settings.kind;
    readOnlyReason_ = settings.readOnlyReason;
    displayName_ = settings.displayName;
    lost_ = false;

    if (kind_ == DatabaseKind::SQLite) {
        // SQLite reads the file only now, so this is also where a file that
        // is no database fails. The journal mode, once set, stays with the
        // file: only the program's own database gets one.
        try {
            RunStatement(*this, sqliteAccess_ == SqliteAccess::OwnDatabase ? QStringLiteral("PRAGMA journal_mode=WAL")
                                                                           : QStringLiteral("SELECT COUNT(*) FROM sqlite_master"));
        } catch (const EDatabaseError& error) {
            Close();
            throw EDatabaseError(QStringLiteral("Cannot open %1: %2").arg(settings.displayName, error.Message()));
        }
    }
}

void AdoConnection::OpenAgainWhenLost()
{
    if (Lost())
        Open();
}

void AdoConnection::Close()
{
    if (!Connected())
        return;
    for (AdoQuery* query : queries_)
        query->Close();
    statements_.clear();
    ForgetCatalog();
    database_.close();
    database_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(qtName_);
    qtName_.clear();
}

DatabaseKind AdoConnection::Kind() const
{
    if (!Connected())
        throw EDatabaseError(QStringLiteral("The database connection is closed."));
    return kind_;
}

QSqlDatabase AdoConnection::Database() const
{
    if (!Connected())
        throw EDatabaseError(QStringLiteral("The database connection is closed."));
    if (Lost())
        throw EConnectionLost(QStringLiteral("The connection to %1 was lost.").arg(displayName_));
    return database_;
}

void AdoConnection::ThrowFailure(const QSqlError& error) const
{
    const QString reason = DriverMessage(error);
    if (!database_.isOpen() || EndsConnection(error))
        lost_ = true;
    if (!lost_)
        throw EDatabaseError(reason);
    const QString lost = QStringLiteral("The connection to %1 was lost").arg(displayName_);
    throw EConnectionLost(reason.isEmpty() ? lost + QLatin1Char('.') : lost + QStringLiteral(": ") + reason);
}

CatalogCache& AdoConnection::Catalog() const
{
    return *catalog_;
}

void AdoConnection::ForgetCatalog() const
{
    *catalog_ = CatalogCache();
}

Statement AdoConnection::PreparedStatement(const QString& sql, bool& reused) const
{
    const auto found = statements_.constFind(sql);
    reused = found != statements_.constEnd();
    if (reused)
        return *found;
    // Not forward-only: Qt's PostgreSQL driver then loses the tables that
    // result columns come from, which Post needs.
    auto query = std::make_shared<QSqlQuery>(Database());
    if (!query->prepare(sql)) {
        ForgetCatalog();
        ThrowFailure(query->lastError());
    }
    if (statements_.size() >= MaxPreparedStatements)
        statements_.clear();
    statements_.insert(sql, query);
    return query;
}

void AdoConnection::ForgetStatement(const QString& sql) const
{
    statements_.remove(sql);
}

void AdoConnection::Attach(AdoQuery* query)
{
    queries_.push_back(query);
}

void AdoConnection::Detach(AdoQuery* query)
{
    queries_.erase(std::remove(queries_.begin(), queries_.end(), query), queries_.end());
}

}  // namespace platform
