#include "ManagerConfig.h"

#include "ConnectionString.h"
#include "IniFile.h"

#include <QFile>

bool IsSecretSetting(const QString& section, const QString& key, const QString& value)
{
    if (section == QLatin1String("Zip") && key == QLatin1String("Password"))
        return !value.isEmpty();
    return section == QLatin1String("DB") && key == QLatin1String("Connection") && platform::MaskPasswords(value) != value;
}

bool HoldsSecret(const QString& path)
{
    const platform::IniFile configuration(path);
    const auto holds = [&configuration](const QString& section, const QString& key) {
        return IsSecretSetting(section, key, configuration.ReadString(section, key, QString()));
    };
    return holds(QStringLiteral("Zip"), QStringLiteral("Password")) || holds(QStringLiteral("DB"), QStringLiteral("Connection"));
}

bool NarrowToOwner(const QString& path)
{
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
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
