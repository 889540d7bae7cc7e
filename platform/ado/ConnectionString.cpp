#include "ConnectionString.h"

namespace platform {

namespace {

// A property as found in a text, with the place of its value there (quotes
// included) so that a value can be replaced without touching the rest. A
// part without a name-ending "=" is no property; it is kept (its whole text
// as the value's place) only so that masking can hide it.
struct ParsedProperty {
    ConnectionProperty property;
    qsizetype valueStart = 0;
    qsizetype valueEnd = 0;
    bool isProperty = true;
};

bool IsBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// Reads a quoted value from `pos` (at the opening character) up to its
// closing character; a doubled closing character stands for itself. An
// unterminated value runs to the end of the text.
QString ReadQuoted(const QString& text, qsizetype& pos, QChar close)
{
    QString value;
    ++pos;
    while (pos < text.size()) {
        const QChar c = text[pos];
        if (c == close) {
            if (pos + 1 < text.size() && text[pos + 1] == close) {
                value += close;
                pos += 2;
                continue;
            }
            ++pos;
            return value;
        }
        value += c;
        ++pos;
    }
    return value;
}

// The end of text[start, end) without the blanks at its end.
qsizetype EndBeforeBlanks(const QString& text, qsizetype start, qsizetype end)
{
    while (end > start && IsBlank(text[end - 1]))
        --end;
    return end;
}

QList<ParsedProperty> Parse(const QString& text)
{
    QList<ParsedProperty> result;
    const qsizetype n = text.size();
    qsizetype pos = 0;
    while (pos < n) {
        while (pos < n && (IsBlank(text[pos]) || text[pos] == QLatin1Char(';')))
            ++pos;
        if (pos >= n)
            break;

        const qsizetype partStart = pos;
        QString name;
        bool hasValue = false;
        while (pos < n && text[pos] != QLatin1Char(';')) {
            if (text[pos] == QLatin1Char('=')) {
                if (pos + 1 < n && text[pos + 1] == QLatin1Char('=')) {
                    name += QLatin1Char('=');
                    pos += 2;
                    continue;
                }
                hasValue = true;
                ++pos;
                break;
            }
            name += text[pos++];
        }
        if (!hasValue) {
            ParsedProperty part;
            part.property.name = name.trimmed();
            part.valueStart = partStart;
            part.valueEnd = EndBeforeBlanks(text, partStart, pos);
            part.isProperty = false;
            result.append(part);
            continue;
        }

        while (pos < n && IsBlank(text[pos]))
            ++pos;
        ParsedProperty parsed;
        parsed.property.name = name.trimmed();
        parsed.valueStart = pos;
        const bool quoted = pos < n && (text[pos] == QLatin1Char('"') || text[pos] == QLatin1Char('\''));
        const bool braced = pos < n && text[pos] == QLatin1Char('{');
        if (quoted || braced)
            parsed.property.value = ReadQuoted(text, pos, braced ? QLatin1Char('}') : text[pos]);
        // Whatever stands between a closing quote and the next ";" is not
        // part of the value, but it belongs to the value's place in the text.
        const qsizetype end = text.indexOf(QLatin1Char(';'), pos);
        pos = end < 0 ? n : end;
        if (!quoted && !braced)
            parsed.property.value = text.mid(parsed.valueStart, pos - parsed.valueStart).trimmed();
        parsed.valueEnd = EndBeforeBlanks(text, parsed.valueStart, pos);
        if (!parsed.property.name.isEmpty())
            result.append(parsed);
    }
    return result;
}

bool SameName(const QString& a, const QString& b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// Quotes a value wherever the parser would read it otherwise: blanks at
// either end, a ";", a quote or brace it would take as the start of a quoted
// value, or an "=" (a leading one would be read as part of the name).
QString Quoted(const QString& value)
{
    const bool needsQuotes = value != value.trimmed() || value.contains(QLatin1Char(';'))
        || value.contains(QLatin1Char('"')) || value.contains(QLatin1Char('\''))
        || value.contains(QLatin1Char('=')) || value.startsWith(QLatin1Char('{'));
    if (!needsQuotes)
        return value;
    if (value.contains(QLatin1Char('"')) && !value.contains(QLatin1Char('\'')))
        return QLatin1Char('\'') + value + QLatin1Char('\'');
    QString doubled = value;
    doubled.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + doubled + QLatin1Char('"');
}

// Names under which drivers take a password or another credential.
bool IsSecretName(const QString& name)
{
    static const char* const secretWords[] = {"password", "passwd", "pwd", "token", "secret"};
    const QString lower = name.toLower();
    if (lower == QLatin1String("pass"))
        return true;
    for (const char* word : secretWords) {
        if (lower.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

}  // namespace

ConnectionString::ConnectionString(const QString& text)
{
    for (const ParsedProperty& parsed : Parse(text)) {
        if (parsed.isProperty)
            properties_.append(parsed.property);
    }
}

QString ConnectionString::Value(const QString& name) const
{
    for (const ConnectionProperty& property : properties_) {
        if (SameName(property.name, name))
            return property.value;
    }
    return {};
}

bool ConnectionString::Contains(const QString& name) const
{
    for (const ConnectionProperty& property : properties_) {
        if (SameName(property.name, name))
            return true;
    }
    return false;
}

void ConnectionString::SetValue(const QString& name, const QString& value)
{
    for (ConnectionProperty& property : properties_) {
        if (SameName(property.name, name)) {
            property.value = value;
            return;
        }
    }
    properties_.append({name.trimmed(), value});
}

QString ConnectionString::ToString() const
{
    QString text;
    for (const ConnectionProperty& property : properties_) {
        QString name = property.name;
        name.replace(QLatin1Char('='), QStringLiteral("=="));
        text += name + QLatin1Char('=') + Quoted(property.value) + QLatin1Char(';');
    }
    return text;
}

QString ExtractProperty(const QString& connection, const QString& name)
{
    QString bare = name.trimmed();
    if (bare.endsWith(QLatin1Char('=')))
        bare.chop(1);
    return ConnectionString(connection).Value(bare);
}

QString MaskPasswords(const QString& connection)
{
    static const QString mask = QStringLiteral("********");
    QString masked = connection;
    const QList<ParsedProperty> parsed = Parse(connection);
    // From the last to the first, so the places of earlier values hold. A
    // broken part that names a secret ("Password==s3cret" typed by hand)
    // is hidden whole: where its value begins cannot be known.
    for (auto it = parsed.crbegin(); it != parsed.crend(); ++it) {
        if (IsSecretName(it->property.name) && it->valueEnd > it->valueStart)
            masked.replace(it->valueStart, it->valueEnd - it->valueStart, mask);
    }
    return masked;
}

}  // namespace platform
