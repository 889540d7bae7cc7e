#include "AdoStatement.h"

#include "AdoConnection.h"
#include "DatabaseError.h"
#include "OdbcParameters.h"
#include "OdbcStatement.h"
#include "PositionalParameters.h"

#include <QDateTime>
#include <QSqlError>
#include <sql.h>
#include <sqlext.h>

namespace platform {

namespace {

// A date and time goes as the station's wall-clock time in the text form
// that SQLite keeps and PostgreSQL reads for its timestamp columns. (Qt's
// own PostgreSQL binding would turn it into UTC, and its SQLite binding
// keeps whatever zone the value carries.)
QVariant BindableValue(const QVariant& value)
{
    if (value.typeId() != QMetaType::QDateTime || value.isNull())
        return value;
    const QDateTime dateTime = value.toDateTime();
    if (!dateTime.isValid())
        return QVariant(QMetaType::fromType<QString>());
    return dateTime.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// Statements after which the catalog says something else.
bool ChangesCatalog(const QString& sql)
{
    const QString text = sql.trimmed();
    for (const char* word : {"CREATE", "ALTER", "DROP"}) {
        const QLatin1String keyword(word);
        if (text.startsWith(keyword, Qt::CaseInsensitive) && (text.size() == keyword.size() || text[keyword.size()].isSpace()))
            return true;
    }
    return false;
}

}  // namespace

Statement RunStatement(const AdoConnection& connection, const QString& sql, const Bindings& bindings)
{
    return connection.Run([&]() -> Statement {
        if (bindings.isEmpty()) {
            // Run as it is, so that statements a backend cannot prepare (DDL on
            // PostgreSQL) work too.
            // Not forward-only: Qt's PostgreSQL driver then loses the tables
            // that result columns come from, which Post needs.
            auto query = std::make_shared<QSqlQuery>(connection.Database());
            if (!connection.RoundTrip([&] { return query->exec(sql); }, sql, bindings)) {
                const QSqlError error = query->lastError();
                const OdbcCodes codes = OdbcFailureCodes(connection, *query);
                // A statement another session's lock held changed nothing.
                if (!connection.Dialect().WaitedForLock(error, codes))
                    connection.ForgetCatalog();
                connection.ThrowFailure(error, codes);
            }
            if (ChangesCatalog(sql))
                connection.ForgetCatalog();
            return query;
        }
        // Through ODBC the values are bound by the driver manager itself, each
        // with its own length (OdbcParameters), to the statement Qt prepared
        // with "?" in their places: Qt's driver, given no values, binds none.
        const bool odbc = connection.Dialect().Client() == ClientLibrary::Odbc;
        const PositionalStatement positional = odbc ? ToPositional(sql, bindings, [](int) { return QStringLiteral("?"); }) : PositionalStatement{sql, {}};
        for (bool again = false;; again = true) {
            bool reused = false;
            Statement query = connection.PreparedStatement(positional.sql, bindings, reused);
            OdbcParameters odbcValues;
            if (odbc) {
                odbcValues.Bind(OdbcStatementHandle(*query), positional.values, connection.Dialect().OdbcTexts());
            } else {
                for (const auto& [name, value] : bindings)
                    query->bindValue(name.startsWith(QLatin1Char(':')) ? name : QLatin1Char(':') + name, BindableValue(value));
            }
            const bool ran = connection.RoundTrip([&] { return query->exec(); }, sql, bindings);
            const OdbcCodes codes = ran ? OdbcCodes{} : OdbcFailureCodes(connection, *query);
            // The values bound here are gone with this call.
            if (odbc)
                SQLFreeStmt(OdbcStatementHandle(*query), SQL_RESET_PARAMS);
            if (ran)
                return query;
            const QSqlError error = query->lastError();
            const bool locked = connection.Dialect().WaitedForLock(error, codes);
            if (!locked) {
                connection.ForgetStatement(positional.sql);
                connection.ForgetCatalog();
            }
            // A database may refuse a statement that was prepared before its
            // table changed (PostgreSQL does); prepared again, it runs. A statement that fails, fails
            // whole, so running it once more writes nothing twice. Inside a
            // transaction the failure ends what the transaction may still do:
            // its own reason is the one to tell; nor is a statement that
            // waited for another session's lock made to wait twice.
            if (!reused || again || !connection.Dialect().RefusesStaleStatements() || connection.Lost() || connection.InFailedTransaction()
                || locked)
                connection.ThrowFailure(error, codes);
        }
    });
}

}  // namespace platform
