#include "AdoProviders.h"

#include "DatabaseError.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// "MSDASQL.1" -> "MSDASQL": providers are named with or without a version.
QString WithoutVersion(QString provider)
{
    static const QRegularExpression version(QStringLiteral("(\\.\\d+)+$"));
    return provider.trimmed().remove(version);
}

QString FirstValue(const ConnectionString& connection, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        const QString value = connection.Value(QLatin1String(name));
        if (!value.isEmpty())
            return value;
    }
    return {};
}

// A file or folder the user may only read: one this user cannot write, or
// one whose permissions let no one write it (a protection the superuser
// could override, but which a browsing program respects all the same). A
// missing one is not: opening it fails with SQLite's reason.
bool OnlyReadable(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    if (::stat(native.constData(), &status) != 0)
        return false;
    return ::access(native.constData(), W_OK) != 0 || (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// Why a user's SQLite file can only be read; empty when it can be written.
// Writing needs its folder too: SQLite makes its journal beside the file,
// and without one the first write would fail (or, opened for writing, a
// change the user made would be refused only when it is written).
QString ReadOnlyReason(const QString& file)
{
    if (OnlyReadable(file))
        return QStringLiteral("the database file can only be read");
    if (QFileInfo::exists(file) && OnlyReadable(QFileInfo(file).absolutePath()))
        return QStringLiteral("the folder of the database file cannot be written");
    return {};
}

ProviderSettings SqliteSettings(const ConnectionString& connection, SqliteAccess access)
{
    const QString file = connection.Value(QStringLiteral("Data Source"));
    if (file.isEmpty())
        throw EDatabaseError(QStringLiteral("The connection string names no database file (Data Source=...)."));
    ProviderSettings settings;
    settings.client = ClientLibrary::Sqlite;
    settings.driver = QStringLiteral("QSQLITE");
    settings.displayName = QFileInfo(file).absoluteFilePath();
    if (access == SqliteAccess::UserFile)
        settings.readOnlyReason = ReadOnlyReason(settings.displayName);
    // Either mode opens an existing file only: a wrong path must fail, not
    // leave an empty database behind.
    settings.databaseName = QUrl::fromLocalFile(settings.displayName).toString(QUrl::FullyEncoded)
        + (settings.readOnlyReason.isEmpty() ? QStringLiteral("?mode=rw") : QStringLiteral("?mode=ro"));
    settings.connectOptions = QStringLiteral("QSQLITE_OPEN_URI");
    return settings;
}

ProviderSettings PostgresSettings(const ConnectionString& connection, int connectTimeoutSeconds)
{
    ProviderSettings settings;
    settings.client = ClientLibrary::Postgres;
    settings.server = true;
    settings.driver = QStringLiteral("QPSQL");
    settings.hostName = FirstValue(connection, {"Server", "Host", "Data Source"});
    settings.databaseName = FirstValue(connection, {"Database", "Initial Catalog"});
    settings.userName = FirstValue(connection, {"User ID", "UID", "User Name", "User"});
    settings.password = FirstValue(connection, {"Password", "PWD"});
    const QString port = connection.Value(QStringLiteral("Port"));
    if (!port.isEmpty()) {
        bool ok = false;
        settings.port = port.toInt(&ok);
        if (!ok || settings.port < 1 || settings.port > 65535)
            throw EDatabaseError(QStringLiteral("The port '%1' of the connection string is not a port number.").arg(port));
    }
    settings.connectOptions = PostgresConnectOptions(connectTimeoutSeconds);
    settings.displayName = QStringLiteral("database '%1' on '%2'").arg(settings.databaseName, settings.hostName);
    return settings;
}

// ODBC puts a value that holds ";", braces or outer blanks in braces.
QString OdbcValue(const QString& name, const QString& value)
{
    const bool braces = name.compare(QLatin1String("Driver"), Qt::CaseInsensitive) == 0
        || value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('{')) || value.contains(QLatin1Char('}'))
        || value != value.trimmed();
    if (!braces)
        return value;
    return QLatin1Char('{') + QString(value).replace(QLatin1Char('}'), QStringLiteral("}}")) + QLatin1Char('}');
}

// Qt's ODBC driver takes a string that names a driver or a server as it
// is, and puts "DSN=" before any other.
bool QtOdbcTakesAsItIs(const QString& text)
{
    return text.contains(QLatin1String("DRIVER="), Qt::CaseInsensitive) || text.contains(QLatin1String("SERVER="), Qt::CaseInsensitive);
}

ProviderSettings OdbcSettings(const ConnectionString& connection, int connectTimeoutSeconds)
{
    // The ADO names of the ODBC provider, in ODBC's words.
    static const QList<QPair<QString, QString>> odbcNames {
        {QStringLiteral("User ID"), QStringLiteral("UID")},
        {QStringLiteral("Password"), QStringLiteral("PWD")},
        {QStringLiteral("Data Source"), QStringLiteral("DSN")},
        {QStringLiteral("Initial Catalog"), QStringLiteral("DATABASE")},
    };
    ConnectionString odbc;
    for (const ConnectionProperty& property : connection.Properties()) {
        if (property.name.compare(QLatin1String("Provider"), Qt::CaseInsensitive) == 0
            || property.name.compare(QLatin1String("Persist Security Info"), Qt::CaseInsensitive) == 0)
            continue;
        QString name = property.name;
        for (const auto& [ado, odbcName] : odbcNames) {
            if (name.compare(ado, Qt::CaseInsensitive) == 0)
                name = odbcName;
        }
        if (!odbc.Contains(name))
            odbc.SetValue(name, property.value);
    }
    const QString dsn = odbc.Value(QStringLiteral("DSN"));
    const QString driver = odbc.Value(QStringLiteral("Driver"));
    if (dsn.isEmpty() && driver.isEmpty())
        throw EDatabaseError(QStringLiteral("The connection string names no ODBC data source (DSN=...) or driver (Driver=...)."));

    // The data source first, then the rest.
    QStringList parts;
    if (!dsn.isEmpty())
        parts << QStringLiteral("DSN=") + OdbcValue(QStringLiteral("DSN"), dsn);
    for (const ConnectionProperty& property : odbc.Properties()) {
        if (property.name.compare(QLatin1String("DSN"), Qt::CaseInsensitive) != 0)
            parts << property.name + QLatin1Char('=') + OdbcValue(property.name, property.value);
    }
    // No ";" after the last value: Qt's ODBC driver hands the text over with
    // its terminating zero counted, and a driver that reads to the length it
    // is given (MariaDB's) takes a ";" followed by that zero for a setting
    // without a name and refuses the whole text. After a value the zero is
    // harmless: each driver ends the value there.
    QString text = parts.join(QLatin1Char(';'));
    if (!QtOdbcTakesAsItIs(text))
        text.remove(0, 4);

    ProviderSettings settings;
    settings.client = ClientLibrary::Odbc;
    // A data source may be a file too; it is asked all the same, as its
    // driver may be a server's.
    settings.server = true;
    settings.driver = QStringLiteral("QODBC");
    settings.databaseName = text;
    settings.connectOptions = QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(connectTimeoutSeconds);
    settings.displayName = dsn.isEmpty() ? QStringLiteral("ODBC driver '%1'").arg(driver) : QStringLiteral("ODBC data source '%1'").arg(dsn);
    settings.odbcPort = odbc.Value(QStringLiteral("Port")).trimmed().toInt();
    return settings;
}

}  // namespace

QString OdbcConnectText(const ProviderSettings& settings)
{
    return QtOdbcTakesAsItIs(settings.databaseName) ? settings.databaseName : QStringLiteral("DSN=") + settings.databaseName;
}

QString PostgresConnectOptions(int connectTimeoutSeconds)
{
    // Given at connect, the settings are in force before the driver's own
    // first statements (it tells how strings are escaped from the session
    // then), and they win over what the server, the database or the role
    // sets by default.
    QStringList options;
    for (const auto& [name, value] : PostgresExactSettings())
        options << QStringLiteral("-c %1=%2").arg(QLatin1String(name), QLatin1String(value));
    return QStringLiteral("connect_timeout=%1 options='%2'").arg(connectTimeoutSeconds).arg(options.join(QLatin1Char(' ')));
}

const std::vector<std::pair<const char*, const char*>>& PostgresExactSettings()
{
    static const std::vector<std::pair<const char*, const char*>> settings {
        // Floating-point numbers as texts that read back as the same number
        // (the default before PostgreSQL 12, and a database's or a role's
        // setting later, rounds them: two keys would show as one).
        {"extra_float_digits", "3"},
        // Dates and times in the one form that reads back the same whatever
        // the day-month order; intervals in the form whose signs read back
        // the same in every style.
        {"DateStyle", "ISO"},
        {"IntervalStyle", "postgres"},
        // Backslashes in string constants as themselves, as the driver's
        // escaping of bound values expects. (Bytes are read by the driver,
        // which sets their form itself and reads either.)
        {"standard_conforming_strings", "on"},
    };
    return settings;
}

ProviderSettings ProviderSettingsFor(const ConnectionString& connection, SqliteAccess sqliteAccess, int connectTimeoutSeconds)
{
    const QString provider = connection.Value(QStringLiteral("Provider"));
    const QString bare = WithoutVersion(provider).toUpper();
    if (bare.startsWith(QLatin1String("MICROSOFT.JET.OLEDB")) || bare.startsWith(QLatin1String("MICROSOFT.ACE.OLEDB")))
        throw EDatabaseError(QStringLiteral(
            "The provider '%1' does not exist here: Access database files cannot be opened. "
            "The embedded SQLite provider takes its place: Provider=SQLite;Data Source=<database file>.").arg(provider));
    if (bare == QLatin1String("SQLITE"))
        return SqliteSettings(connection, sqliteAccess);
    if (bare == QLatin1String("POSTGRESQL"))
        return PostgresSettings(connection, connectTimeoutSeconds);
    // Without a provider ADO takes ODBC.
    if (bare == QLatin1String("MSDASQL") || (bare.isEmpty() && (connection.Contains(QStringLiteral("DSN")) || connection.Contains(QStringLiteral("Driver")))))
        return OdbcSettings(connection, connectTimeoutSeconds);
    if (bare.isEmpty())
        throw EDatabaseError(QStringLiteral("The connection string names no provider (Provider=SQLite, PostgreSQL or MSDASQL)."));
    throw EDatabaseError(QStringLiteral("The provider '%1' does not exist here; the providers are SQLite, PostgreSQL and MSDASQL (ODBC).").arg(provider));
}

}  // namespace platform
