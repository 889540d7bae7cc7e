/*
 * Maps a key path to an INI file and reads and writes its values through one QSettings object held
 * for the store's lifetime. Single-value reads, writes, checks and deletions share path(), so they
 * agree on where a value lives. Each change is followed by sync(), so it does not wait for a later
 * event-loop pass or for the destructor.
 */
#include "RegistryStore.h"

#include <QDir>
#include <QStandardPaths>

namespace platform {

namespace {

QString configRoot()
{
    QString root = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An empty variable counts as unset.
    if (root.isEmpty())
        root = QDir::homePath() + QStringLiteral("/.config");
    return root + QStringLiteral("/Corvane");
}

// "Software\Corvane\Barcode" -> "Barcode"; "Software\Tabrix" -> "Tabrix".
QString keyFileName(QString keyPath)
{
    keyPath.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList parts = keyPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!parts.isEmpty() && parts.first().compare(QLatin1String("Software"), Qt::CaseInsensitive) == 0)
        parts.removeFirst();
    // The size check keeps "Corvane" when it is the last part left, so "Software\Corvane" gives
    // Corvane.ini. Further parts become folders: "Software\Corvane\A\B" gives A/B.ini.
    if (parts.size() > 1 && parts.first().compare(QLatin1String("Corvane"), Qt::CaseInsensitive) == 0)
        parts.removeFirst();
    if (parts.isEmpty())
        parts << QStringLiteral("Corvane");
    return parts.join(QLatin1Char('/')) + QStringLiteral(".ini");
}

}  // namespace

RegistryStore::RegistryStore(const QString& keyPath)
    : settings_(std::make_unique<QSettings>(configRoot() + QLatin1Char('/') + keyFileName(keyPath), QSettings::IniFormat))
{
}

RegistryStore::~RegistryStore() = default;

QString RegistryStore::fileName() const
{
    return settings_->fileName();
}

QString RegistryStore::path(const QString& section, const QString& ident) const
{
    // Values of the key itself go to the INI file's general section.
    return section.isEmpty() ? ident : section + QLatin1Char('/') + ident;
}

QString RegistryStore::ReadString(const QString& section, const QString& ident, const QString& fallback) const
{
    return settings_->value(path(section, ident), fallback).toString();
}

int RegistryStore::ReadInteger(const QString& section, const QString& ident, int fallback) const
{
    bool ok = false;
    // A missing value and text that is no number both leave ok false, so either one gives the
    // fallback.
    const int value = settings_->value(path(section, ident)).toInt(&ok);
    return ok ? value : fallback;
}

bool RegistryStore::ReadBool(const QString& section, const QString& ident, bool fallback) const
{
    const QVariant value = settings_->value(path(section, ident));
    // The fallback serves only a missing value. For stored text, toBool() takes an empty string,
    // "0" and "false" in any case as false and all else as true.
    return value.isValid() ? value.toBool() : fallback;
}

void RegistryStore::WriteString(const QString& section, const QString& ident, const QString& value)
{
    settings_->setValue(path(section, ident), value);
    settings_->sync();
}

void RegistryStore::WriteInteger(const QString& section, const QString& ident, int value)
{
    settings_->setValue(path(section, ident), value);
    settings_->sync();
}

void RegistryStore::WriteBool(const QString& section, const QString& ident, bool value)
{
    // Booleans are the string values "1" and "0", as every program reads them.
    settings_->setValue(path(section, ident), value ? QStringLiteral("1") : QStringLiteral("0"));
    settings_->sync();
}

bool RegistryStore::ValueExists(const QString& section, const QString& ident) const
{
    return settings_->contains(path(section, ident));
}

bool RegistryStore::SectionExists(const QString& section) const
{
    // childGroups() lists the top level only, and the name must match in exact case.
    return settings_->childGroups().contains(section);
}

QStringList RegistryStore::ReadSections() const
{
    return settings_->childGroups();
}

QStringList RegistryStore::ReadSection(const QString& section) const
{
    // The group is a state of the shared settings object even in this const method: without
    // endGroup() every later path would be looked up below this section.
    settings_->beginGroup(section);
    const QStringList keys = settings_->childKeys();
    settings_->endGroup();
    return keys;
}

void RegistryStore::DeleteKey(const QString& section, const QString& ident)
{
    settings_->remove(path(section, ident));
    settings_->sync();
}

void RegistryStore::EraseSection(const QString& section)
{
    // Takes nested sections along with the values.
    settings_->remove(section);
    settings_->sync();
}

}  // namespace platform
