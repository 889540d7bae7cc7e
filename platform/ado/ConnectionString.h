#pragma once
// Connection strings of the form Name=Value;Name=Value; as the programs
// store and pass them: "Provider=SQLite;Data Source=/data/results.db".
//
// Names are matched without regard to case and blanks around them; a "="
// inside a name is written "==". A value runs to the next ";" with blanks
// around it dropped, unless it is quoted: "..." or '...' (the quote doubled
// inside), or {...} as ODBC writes driver names ("}}" inside). Empty parts
// and parts without "=" are skipped. The first of repeated names counts.
// Written values are quoted whenever they hold anything the reading would
// take for syntax (a leading "=" included), so every value reads back.
#include <QList>
#include <QString>

namespace platform {

struct ConnectionProperty {
    QString name;
    QString value;
};

class ConnectionString {
public:
    ConnectionString() = default;
    explicit ConnectionString(const QString& text);

    // The value of the first property of that name; empty when there is none.
    QString Value(const QString& name) const;
    bool Contains(const QString& name) const;
    // Replaces the first property of that name, or appends one.
    void SetValue(const QString& name, const QString& value);

    // The properties as Name=Value; pairs, values quoted where they need it,
    // so that parsing the text gives the same properties back.
    QString ToString() const;
    const QList<ConnectionProperty>& Properties() const { return properties_; }

private:
    QList<ConnectionProperty> properties_;
};

// The value of one property of a connection string, in the manner of the
// set-up window's lookup: the name may be given with its "=" ("DATA SOURCE=").
QString ExtractProperty(const QString& connection, const QString& name);

// The connection string with the value of every secret-bearing property
// (any name holding "password", "passwd", "pwd", "token" or "secret", or
// "pass" itself, in any case) replaced by asterisks, the rest of the text
// left as it was; a broken part naming a secret is hidden whole. Everything
// a program shows, logs or reports passes through here first, and a
// configuration it changes is a configuration that holds a secret.
QString MaskPasswords(const QString& connection);

}  // namespace platform
