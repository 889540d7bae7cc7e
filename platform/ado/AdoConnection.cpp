#include "AdoConnection.h"

#include "AdoProviders.h"
#include "AdoQuery.h"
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

}  // namespace

AdoConnection::AdoConnection() = default;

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
    if (Connected())
        return;
    const ProviderSettings settings = ProviderSettingsFor(platform::ConnectionString(connectionString_));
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
    kind_ = settings.kind;

    if (kind_ == DatabaseKind::SQLite) {
        // SQLite reads the file only now, so this is also where a file that
        // is no database fails.
        try {
            RunStatement(*this, QStringLiteral("PRAGMA journal_mode=WAL"));
        } catch (const EDatabaseError& error) {
            Close();
            throw EDatabaseError(QStringLiteral("Cannot open %1: %2").arg(settings.displayName, error.Message()));
        }
    }
}

void AdoConnection::Close()
{
    if (!Connected())
        return;
    for (AdoQuery* query : queries_)
        query->Close();
    {
        QSqlDatabase db = QSqlDatabase::database(qtName_, false);
        db.close();
    }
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
    return QSqlDatabase::database(qtName_, false);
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
