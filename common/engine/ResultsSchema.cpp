/*
 * Turns the SQL compiled into the program into single statements and builds a new SQLite results
 * database from them. The creation runs the statements on a temporary file beside the target and
 * renames it as the last step, so a failure on the way leaves nothing under the target's name.
 */
#include "engine/ResultsSchema.h"

#include "AdoQuery.h"
#include "ConnectionString.h"
#include "DatabaseError.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>

using platform::DatabaseProduct;
using platform::EDatabaseError;

QStringList ResultsSchemaStatements(DatabaseProduct product)
{
    static const QHash<DatabaseProduct, QString> files {{DatabaseProduct::SQLite, QStringLiteral(":/sql/results-sqlite.sql")},
                                                         {DatabaseProduct::PostgreSQL, QStringLiteral(":/sql/results-postgresql.sql")}};
    if (!files.contains(product))
        return {};
    QFile file(files.value(product));
    if (!file.open(QIODevice::ReadOnly))
        throw EDatabaseError(QStringLiteral("The results schema %1 is missing from the program.").arg(file.fileName()));
    QStringList lines;
    // Comment lines go before the split, so a ";" inside one cuts nothing. A comment after code on
    // the same line stays in.
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (!line.trimmed().startsWith(QLatin1String("--")))
            lines << line;
    }
    QStringList statements;
    // Each ";" ends a statement, even inside a literal or a trigger body, so the schema files must
    // have none there. The blank piece after the last ";" is dropped.
    for (const QString& statement : lines.join(QLatin1Char('\n')).split(QLatin1Char(';'))) {
        if (!statement.trimmed().isEmpty())
            statements << statement.trimmed();
    }
    return statements;
}

bool CreateResultsDatabase(const QString& path)
{
    const QFileInfo target(path);
    if (target.exists())
        return false;

    // Built under another name beside the target and then renamed, so that
    // no other program ever sees a half-made database.
    const QString building = target.absoluteFilePath() + QStringLiteral(".%1.new").arg(QCoreApplication::applicationPid());
    // A leftover of a run with the same process id would make the NewOnly open below fail.
    QFile::remove(building);
    QFile file(building);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw EDatabaseError(QStringLiteral("Cannot create the results database %1: %2").arg(target.absoluteFilePath(), file.errorString()));
    file.close();
    // Declared before the connection, so on an exception the database is closed first and its file
    // removed after.
    auto removeBuilding = qScopeGuard([&building] { QFile::remove(building); });
    {
        platform::ConnectionString connection;
        connection.SetValue(QStringLiteral("Provider"), QStringLiteral("SQLite"));
        connection.SetValue(QStringLiteral("Data Source"), building);
        platform::AdoConnection database;
        database.SetSqliteAccess(platform::SqliteAccess::OwnDatabase);
        database.SetConnectionString(connection.ToString());
        database.Open();
        platform::AdoQuery query(database);
        for (const QString& statement : ResultsSchemaStatements(DatabaseProduct::SQLite)) {
            query.SetSQL(statement);
            query.ExecSQL();
        }
    }
    // The rename refuses to replace a file that another program made meanwhile.
    if (!QFile::rename(building, target.absoluteFilePath())) {
        // Another program made the target since the check above: its file stays, and the guard
        // removes ours.
        if (target.exists())
            return false;
        throw EDatabaseError(QStringLiteral("Cannot create the results database %1.").arg(target.absoluteFilePath()));
    }
    removeBuilding.dismiss();
    return true;
}
