#include "engine/SourceReadBack.h"

#include "engine/QVRScript.h"
#include "engine/ScriptArguments.h"

#include <QPair>

namespace {

// A write or read of the target's memory: the memory (flash or EEPROM) and
// the address of the first byte.
using Place = QPair<bool, int64_t>;

std::optional<Place> writesTo(const QByteArray& keyword, const QByteArray& line)
{
    const bool flash = keyword == "KISPFLASHWRITE" || keyword == "KISPPOLLEDFLASHWRITE";
    if (!flash && keyword != "KISPEEPROMWRITE" && keyword != "KISPPOLLEDEEPROMWRITE")
        return std::nullopt;
    return Place{flash, TQVRScript::HexStringToInt(trimmedField(line, 2, " "))};
}

std::optional<Place> readsFrom(const QByteArray& keyword, const QByteArray& line)
{
    const bool flash = keyword == "KISPFLASHREAD";
    if (!flash && keyword != "KISPEEPROMREAD")
        return std::nullopt;
    return Place{flash, TQVRScript::HexStringToInt(trimmedField(line, 2, " "))};
}

// The part of a line between its first and second `mark`, without what
// follows a "|", trimmed: an incremental name or a database field.
QByteArray marked(const QByteArray& line, const QByteArray& mark)
{
    return trimmedField(trimmedField(line, 2, mark), 1, "|");
}

}  // namespace

QList<results::Reference> SourceReadBacks(const QList<QByteArray>& script, const QString& source)
{
    QList<Place> written;
    QList<QPair<Place, QByteArray>> read;
    const QByteArray name = source.toUpper().toLatin1();
    for (const QByteArray& text : script) {
        const QByteArray line = text.toUpper();
        const QByteArray keyword = trimmedField(line, 1, " ");
        if (const std::optional<Place> place = writesTo(keyword, line); place && marked(line, "#") == name)
            written << *place;
        else if (const std::optional<Place> from = readsFrom(keyword, line); from && line.contains('@'))
            read << QPair{*from, marked(line, "@")};
    }
    QList<results::Reference> references;
    for (const auto& [place, field] : read) {
        if (written.contains(place)) {
            const results::Reference reference = results::SplitReference(QString::fromLatin1(field));
            if (!reference.field.isEmpty() && !references.contains(reference))
                references << reference;
        }
    }
    return references;
}
