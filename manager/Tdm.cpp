/*
 * Supplies the connection settings for the default SQLite results database and creates its file
 * when it is missing. The constructor only sets the connection string; creation is a separate
 * call, which acts on no other database.
 */
#include "Tdm.h"

#include "ConnectionString.h"
#include "Folders.h"
#include "engine/ResultsSchema.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString DatabaseFile = QStringLiteral("DB/ac_mirelo.db");

}  // namespace

Tdm::Tdm()
{
    ado.SetConnectionString(DefaultConnectionString());
}

QString DefaultDatabasePath()
{
    return QDir(platform::BaseFolder()).absoluteFilePath(DatabaseFile);
}

QString DefaultConnectionString()
{
    platform::ConnectionString connection;
    connection.SetValue(QStringLiteral("Provider"), QStringLiteral("SQLite"));
    connection.SetValue(QStringLiteral("Data Source"), DefaultDatabasePath());
    return connection.ToString();
}

void CreateDefaultResultsDatabase(const QString& connection)
{
    const platform::ConnectionString properties(connection);
    const QString provider = properties.Value(QStringLiteral("Provider")).trimmed();
    const QString file = properties.Value(QStringLiteral("Data Source"));
    // Case is ignored: "sqlite" and "SQLite.3" pass, "SQLite3" does not.
    const bool sqlite = provider.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0
        || provider.startsWith(QLatin1String("SQLite."), Qt::CaseInsensitive);
    // Both paths are made absolute and cleaned before comparing, so "DB/../DB/ac_mirelo.db" under
    // the base folder still matches. An existing file is left as it is.
    if (!sqlite || file.isEmpty() || QDir::cleanPath(QFileInfo(file).absoluteFilePath()) != QDir::cleanPath(DefaultDatabasePath()) || QFileInfo::exists(file))
        return;
    try {
        QDir().mkpath(QFileInfo(file).absolutePath());
        CreateResultsDatabase(file);
    } catch (const std::exception&) {
        // Opening the connection reports why the database cannot be used.
    }
}
