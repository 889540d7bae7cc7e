#pragma once
// A connection string taken apart into the fields that connection dialogs
// show (provider, data source, catalog, user name, password, integrated
// security), and built back from them. A connection string is either
// given literally or kept in a connection file ("FILE NAME=" and its path;
// ConnectionFile.h).
//
// Each provider here names its fields in its own words as well as in the
// dialogs' ones: the data source is also "Server" or "Host" (PostgreSQL) or
// "DSN" (ODBC), the catalog "Database", the user "UID", the password "PWD".
// A field is built back under the name it was read from, since the words
// differ in meaning between providers (to ODBC, "Data Source" is a DSN and
// "Server" is not). The properties the fields do not show (a server's port,
// an ODBC driver's own settings, a second name for a field) are kept as they
// are, so a string survives the dialogs whole.
#include "ConnectionString.h"

#include <QString>
#include <QStringList>

namespace platform {

struct TDBInfo {
    QString ProviderName;
    // From the list of providers; empty when the provider is not listed.
    QString ProviderDescription;
    QString DataSource;
    QString Catalogue;
    QString UserName;
    QString Password;
    // Integrated security: the value "SSPI" exactly.
    bool SSPI = false;
    // Every property of the string that the fields above do not show.
    ConnectionString OtherProperties;
    // The names the fields were read from, as the string spells them;
    // empty for a field the string did not hold, which is built under the
    // dialogs' own name.
    struct {
        QString DataSource;
        QString Catalogue;
        QString UserName;
        QString Password;
    } Names;
};

// The connection string itself, or for a "FILE NAME=" setting the string
// stored in that file (empty when it cannot be read).
QString ActualConnectionString(const QString& connection);

// The fields of a connection string (or of the string a connection file
// holds), the provider's description included.
void GetDatabaseInfo(const QString& connection, TDBInfo& info);

// The connection string of the fields: Provider, Data Source, Initial
// Catalog, then "Integrated Security=SSPI" or the user name and password,
// each only when not empty and under the name it was read from, then the
// other properties. Empty without a provider. Without `withPasswords` no password of any kind is in it: the
// form that may be stored.
QString BuildConnectionString(const TDBInfo& info, bool withPasswords = true);

// A provider name without a ".N" version suffix ("MSDASQL.1" -> "MSDASQL");
// other names unchanged.
QString IgnoreVersion(const QString& provider);

// One line "name=description" for each provider this machine can open: the
// providers whose Qt SQL driver is installed.
void GetCustomProviderNames(QStringList& list);

// A connection string edited where its passwords were shown masked
// (MaskPasswords): every value still shown masked gets the original's value
// back, so a password changes only by typing it anew.
QString RestoreMaskedPasswords(const QString& edited, const QString& original);

}  // namespace platform
