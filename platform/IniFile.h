#pragma once
// An INI file read and written by the Windows profile rules, so that the
// production configuration files stay readable by the existing files' rules
// and comparable line by line:
// - sections and keys are matched without regard to case; the first match
//   wins (a later duplicate section or key is never read);
// - a key line is "key = value"; key and value are trimmed; there is no
//   escaping and no quoting; lines without "=" and lines starting with ";"
//   are not keys;
// - the file is 8-bit text (Latin-1, every byte round-trips); CR LF and LF
//   line ends are both read;
// - a write changes only the line it concerns and keeps every other byte of
//   the file, line ends included; a missing key is added at the end of its
//   section, a missing section at the end of the file.
// Every operation reads the file afresh and every write saves it before it
// returns, so two objects on one file always see each other's changes.
#include <QString>
#include <QStringList>

namespace platform {

class IniFile {
public:
    explicit IniFile(const QString& fileName);

    QString FileName() const { return fileName_; }

    QString ReadString(const QString& section, const QString& ident, const QString& fallback) const;
    // The platform integer conversion (IntConvert.h); text that is not a
    // 32-bit integer gives the fallback.
    int ReadInteger(const QString& section, const QString& ident, int fallback) const;
    // An integer: 0 is false, any other number true.
    bool ReadBool(const QString& section, const QString& ident, bool fallback) const;
    // Always with a decimal point, whatever the locale.
    double ReadFloat(const QString& section, const QString& ident, double fallback) const;

    // Writes return false when the file could not be saved (or could not be
    // read, so that saving would lose its other contents).
    bool WriteString(const QString& section, const QString& ident, const QString& value);
    bool WriteInteger(const QString& section, const QString& ident, int value);
    bool WriteBool(const QString& section, const QString& ident, bool value);
    bool WriteFloat(const QString& section, const QString& ident, double value);

    // A section exists when it holds at least one key.
    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& ident) const;
    // The keys of a section, each once, in file order.
    QStringList ReadSection(const QString& section) const;
    // Every section name, each once, in file order.
    QStringList ReadSections() const;
    // "key=value" for each key of a section.
    QStringList ReadSectionValues(const QString& section) const;
    // Removes the key's lines from the section, so the key is gone for good.
    bool DeleteKey(const QString& section, const QString& ident);
    // Removes every section of that name with all its lines.
    bool EraseSection(const QString& section);

private:
    QString fileName_;
};

}  // namespace platform
