/*
 * Takes a connection string apart into a TDBInfo and puts it together again. GetDatabaseInfo first
 * follows a connection file to its string, then looks up each field under its alternative names
 * and records the name it found; properties that no field took go to OtherProperties.
 * BuildConnectionString relies on those records, so Names and OtherProperties must stay with the
 * fields between the two calls. RestoreMaskedPasswords works apart from them, on whole strings, to
 * undo MaskPasswords after an edit.
 */
#include "DatabaseInfo.h"

#include "ConnectionFile.h"

#include <QSqlDatabase>
#include <initializer_list>

namespace platform {

namespace {

struct Provider {
    const char* name;
    const char* driver;
    const char* description;
};

constexpr Provider Providers[] = {
    {"SQLite", "QSQLITE", "Embedded SQLite database file"},
    {"PostgreSQL", "QPSQL", "PostgreSQL database server"},
    {"MSDASQL", "QODBC", "ODBC data sources"},
};

// The names each field goes by, the dialogs' own first.
const std::initializer_list<const char*> DataSourceNames {"Data Source", "Server", "Host", "DSN"};
const std::initializer_list<const char*> CatalogueNames {"Initial Catalog", "Database"};
const std::initializer_list<const char*> UserNames {"User ID", "UID", "User Name", "User"};
const std::initializer_list<const char*> PasswordNames {"Password", "PWD"};
// Shown by no field, and rebuilt from the fields.
const std::initializer_list<const char*> SecurityNames {"Provider", "Integrated Security", "Persist Security Info"};

bool IsOneOf(const QString& name, std::initializer_list<const char*> names)
{
    for (const char* candidate : names) {
        if (name.compare(QLatin1String(candidate), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The property that gives a field: the first of `names` the string holds
// (the first of that name, as every reader takes it). Null when none.
const ConnectionProperty* FieldProperty(const ConnectionString& connection, std::initializer_list<const char*> names)
{
    // The order of `names` decides, not the order in the string: "Server=a;Data Source=b" gives b.
    // The pointer returned leads into the connection's own list, so it holds only while that
    // connection lives unchanged.
    for (const char* name : names) {
        for (const ConnectionProperty& property : connection.Properties()) {
            if (property.name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return &property;
        }
    }
    return nullptr;
}

// Reads a field and the name it came under; the property's name goes to `taken`.
void ReadField(const ConnectionString& connection, std::initializer_list<const char*> names, QString& value, QString& name,
               QStringList& taken)
{
    const ConnectionProperty* property = FieldProperty(connection, names);
    // A field the string lacks is emptied, so nothing stays from an earlier use of the same
    // TDBInfo.
    value = property ? property->value : QString();
    name = property ? property->name : QString();
    if (property)
        taken << property->name;
}

QString NameOr(const QString& name, const char* dialogName)
{
    return name.isEmpty() ? QLatin1String(dialogName) : name;
}

// A password of any name: one that masking hides.
bool IsPassword(const QString& name)
{
    // Asking the masking itself keeps one rule for what counts as a password: "PWD=x" comes back
    // as "PWD=********" and so differs, while "Port=x" comes back as it was.
    const QString probe = name + QStringLiteral("=x");
    return MaskPasswords(probe) != probe;
}

QString DescriptionOf(const QStringList& providers, const QString& name)
{
    for (const QString& line : providers) {
        if (line.section(QLatin1Char('='), 0, 0).compare(name, Qt::CaseInsensitive) == 0)
            return line.section(QLatin1Char('='), 1);
    }
    return {};
}

}  // namespace

QString ActualConnectionString(const QString& connection)
{
    // A file is followed once: a stored string that itself starts with the prefix is not looked up
    // again.
    return NamesConnectionFile(connection) ? ReadConnectionFile(ConnectionFilePath(connection)) : connection;
}

void GetDatabaseInfo(const QString& connection, TDBInfo& info)
{
    const ConnectionString properties(ActualConnectionString(connection));
    info.ProviderName = properties.Value(QStringLiteral("Provider"));
    QStringList taken;
    ReadField(properties, DataSourceNames, info.DataSource, info.Names.DataSource, taken);
    ReadField(properties, CatalogueNames, info.Catalogue, info.Names.Catalogue, taken);
    ReadField(properties, UserNames, info.UserName, info.Names.UserName, taken);
    ReadField(properties, PasswordNames, info.Password, info.Names.Password, taken);
    info.SSPI = properties.Value(QStringLiteral("Integrated Security")) == QLatin1String("SSPI");
    // Every other name stays, a field's other names included: a string that
    // names the data source twice ("DSN=plant;Server=dbhost") means both.
    info.OtherProperties = ConnectionString();
    for (const ConnectionProperty& property : properties.Properties()) {
        const QString& name = property.name;
        // In "DSN=plant;Server=dbhost" the data source field takes Server, so DSN lands here. The
        // Contains test keeps the first of repeated names, where SetValue alone would leave the
        // last value.
        if (!taken.contains(name, Qt::CaseInsensitive) && !IsOneOf(name, SecurityNames) && !info.OtherProperties.Contains(name))
            info.OtherProperties.SetValue(name, property.value);
    }

    QStringList providers;
    GetCustomProviderNames(providers);
    info.ProviderDescription = DescriptionOf(providers, info.ProviderName);
    // Tried only after the full name fails. Two passes take off two suffixes: "MSDASQL.1.1"
    // becomes "MSDASQL.1", then "MSDASQL".
    if (info.ProviderDescription.isEmpty())
        info.ProviderDescription = DescriptionOf(providers, IgnoreVersion(IgnoreVersion(info.ProviderName)));
}

QString BuildConnectionString(const TDBInfo& info, bool withPasswords)
{
    if (info.ProviderName.isEmpty())
        return {};
    ConnectionString built;
    built.SetValue(QStringLiteral("Provider"), info.ProviderName);
    if (!info.DataSource.isEmpty())
        built.SetValue(NameOr(info.Names.DataSource, "Data Source"), info.DataSource);
    if (!info.Catalogue.isEmpty())
        built.SetValue(NameOr(info.Names.Catalogue, "Initial Catalog"), info.Catalogue);
    if (info.SSPI) {
        built.SetValue(QStringLiteral("Integrated Security"), QStringLiteral("SSPI"));
    } else {
        if (!info.UserName.isEmpty())
            built.SetValue(NameOr(info.Names.UserName, "User ID"), info.UserName);
        if (!info.Password.isEmpty() && withPasswords)
            built.SetValue(NameOr(info.Names.Password, "Password"), info.Password);
    }
    for (const ConnectionProperty& property : info.OtherProperties.Properties()) {
        // A second password can sit among the other properties: for "Password=a;PWD=b" the field
        // holds a and PWD stays here, so it needs a test of its own.
        if (withPasswords || !IsPassword(property.name))
            built.SetValue(property.name, property.value);
    }
    return built.ToString();
}

QString IgnoreVersion(const QString& provider)
{
    // "MSDASQL.1" has 9 characters with the dot at index 7, so 7 are kept. Only a suffix of one
    // character matches: "MSDASQL.12" stays whole.
    if (provider.size() > 3 && provider[provider.size() - 2] == QLatin1Char('.'))
        return provider.left(provider.size() - 2);
    return provider;
}

void GetCustomProviderNames(QStringList& list)
{
    list.clear();
    for (const Provider& provider : Providers) {
        if (QSqlDatabase::isDriverAvailable(QLatin1String(provider.driver)))
            list << QLatin1String(provider.name) + QLatin1Char('=') + QLatin1String(provider.description);
    }
}

QString RestoreMaskedPasswords(const QString& edited, const QString& original)
{
    const QString masked = MaskPasswords(original);
    // An untouched string goes back exactly as it was, without the respacing and requoting of
    // ToString.
    if (edited == masked)
        return original;
    const ConnectionString originalProperties(original);
    const ConnectionString maskedProperties(masked);
    const ConnectionString editedProperties(edited);
    ConnectionString result = editedProperties;
    bool restored = false;
    for (const ConnectionProperty& property : editedProperties.Properties()) {
        const QString shown = maskedProperties.Value(property.name);
        const QString real = originalProperties.Value(property.name);
        // A value that equals the masked one but not the original is a mask left in place. With
        // "User ID=sa;Password=x1" edited to "User ID=bob;Password=********", User ID differs from
        // what was shown and stays bob, while Password gets x1 back.
        if (property.value == shown && shown != real) {
            result.SetValue(property.name, real);
            restored = true;
        }
    }
    // With nothing restored, the edited text is kept as typed, spacing included.
    return restored ? result.ToString() : edited;
}

}  // namespace platform
