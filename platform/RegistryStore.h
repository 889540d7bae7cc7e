#pragma once
// The current user's settings store, addressed like the registry: a key path
// such as "Software\Corvane\Barcode", sections below it (sub-keys) and named
// values. Each key path is one INI file under $XDG_CONFIG_HOME/Corvane/.
#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>

namespace platform {

class RegistryStore {
public:
    explicit RegistryStore(const QString& keyPath);
    ~RegistryStore();

    // The file that holds this key, for messages and tests.
    QString fileName() const;

    // An empty section means the values of the key itself.
    QString ReadString(const QString& section, const QString& ident, const QString& fallback) const;
    int ReadInteger(const QString& section, const QString& ident, int fallback) const;
    bool ReadBool(const QString& section, const QString& ident, bool fallback) const;
    void WriteString(const QString& section, const QString& ident, const QString& value);
    void WriteInteger(const QString& section, const QString& ident, int value);
    void WriteBool(const QString& section, const QString& ident, bool value);

    bool ValueExists(const QString& section, const QString& ident) const;
    bool SectionExists(const QString& section) const;
    QStringList ReadSections() const;
    QStringList ReadSection(const QString& section) const;  // value names of a section
    void DeleteKey(const QString& section, const QString& ident);
    void EraseSection(const QString& section);

private:
    QString path(const QString& section, const QString& ident) const;
    std::unique_ptr<QSettings> settings_;
};

}  // namespace platform
