#include "ManagerConfig.h"

#include "ConnectionString.h"
#include "IniFile.h"

#include <QFile>

bool HoldsSecret(const QString& path)
{
    const platform::IniFile configuration(path);
    const QString connection = configuration.ReadString(QStringLiteral("DB"), QStringLiteral("Connection"), QString());
    return !configuration.ReadString(QStringLiteral("Zip"), QStringLiteral("Password"), QString()).isEmpty()
        || platform::MaskPasswords(connection) != connection;
}

bool WriteConfiguration(const QString& path, const QByteArray& content, bool secret)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Narrowed before the secret is written, also on a file that was there.
    if (secret && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    return file.write(content) == content.size() && file.flush();
}

bool CopyConfiguration(const QString& source, const QString& target, QByteArray& content)
{
    content.clear();
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        content.clear();
        return false;
    }
    return WriteConfiguration(target, content, HoldsSecret(source));
}
