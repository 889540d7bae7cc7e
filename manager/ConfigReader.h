#pragma once
// Reads the values of one configuration file for the configuration load. A
// key that is missing takes its default without a word. A value that is
// there but cannot be used (not a number, outside the range the program
// works with, empty where a character is needed) takes its default too and
// is noted, with the file, the section, the key, the value and the default
// that takes its place; the load goes on and shows all it noted in one
// message: a file damaged by hand never stops the program.
#include "IniFile.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The unusable values that one reading of the configuration files found.
class ConfigProblems {
public:
    void Add(const QString& file, const QString& section, const QString& key, const QString& value,
             const QString& fallback);
    bool IsEmpty() const { return lines_.isEmpty(); }
    // One warning with a line per value, then nothing is noted any more.
    void Show();

private:
    QStringList lines_;
};

class ConfigReader {
public:
    // `shownName` names the file in messages (the saved configuration
    // rather than the working copy it was copied to); by default the file
    // read.
    ConfigReader(const platform::IniFile& ini, ConfigProblems& problems, const QString& shownName = QString());

    QString Text(const QString& section, const QString& key, const QString& fallback) const;
    // A setting that needs at least one character.
    QString NonEmptyText(const QString& section, const QString& key, const QString& fallback) const;
    // 1 and 0; any number other than 0 reads as true.
    bool Bool(const QString& section, const QString& key, bool fallback) const;
    int Integer(const QString& section, const QString& key, int fallback) const;
    int IntegerInRange(const QString& section, const QString& key, int fallback, int low, int high) const;
    // An integer that `usable` accepts.
    int IntegerWhere(const QString& section, const QString& key, int fallback, const std::function<bool(int)>& usable) const;
    // A decimal number (the set-up window writes "333", a hand may write
    // "333.0"); its whole part.
    int WholeNumber(const QString& section, const QString& key, int fallback) const;
    int WholeNumberInRange(const QString& section, const QString& key, int fallback, int low, int high) const;

private:
    // The value as written, or nothing for a missing key.
    std::optional<QString> value(const QString& section, const QString& key) const;
    void report(const QString& section, const QString& key, const QString& value, const QString& fallback) const;

    const platform::IniFile& ini_;
    ConfigProblems& problems_;
    QString shownName_;
};
