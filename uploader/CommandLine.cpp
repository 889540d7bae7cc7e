/*
 * Turns the program's arguments into a FendrelCommandLine and converts option texts into port
 * names, node numbers and row lists. Parse keeps the valued options as text; the functions below
 * it interpret such text, with DecimalOf as their shared number reader.
 */
#include "CommandLine.h"

#include "files/UtilsVCL.h"

namespace {

constexpr int MaxNode = 31;

std::optional<QString> option(const QStringList& arguments, const char* name)
{
    QString value;
    if (!FindSwitch(arguments, QString::fromLatin1(name), value))
        return std::nullopt;
    return value;
}

}  // namespace

FendrelCommandLine FendrelCommandLine::Parse(const QStringList& arguments)
{
    FendrelCommandLine line;
    line.comPort = option(arguments, "/COMPORT");
    // A device path carries "/" and may carry "=": a path is everything
    // after the option's own "=" (a number ends at the next "=").
    for (const QString& argument : arguments) {
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        if ((equals < 0 ? argument : argument.left(equals)).toUpper() != QLatin1String("/COMPORT"))
            continue;
        // Without the equals > 0 test, a bare "/COMPORT" would be taken as a path itself, since
        // mid(0) returns the whole argument. "/COMPORT=/dev/a=b" gives "/dev/a=b".
        if (const QString rest = argument.mid(equals + 1); equals > 0 && rest.trimmed().startsWith(QLatin1Char('/')))
            line.comPort = rest;
        break;
    }
    line.dontCheckProgType = option(arguments, "/DONTCHECKPROGTYPE").has_value();
    line.debugFile = option(arguments, "/DEBUG");
    line.timeout = option(arguments, "/TIMEOUT");
    line.retry = option(arguments, "/RETRY");
    line.address0 = option(arguments, "/ADDRESS0");
    line.showMin = option(arguments, "/SHOWMIN").has_value();
    line.selected = option(arguments, "/SELECTED");
    for (const QString& argument : arguments) {
        const QString upper = argument.toUpper();
        if (upper == QLatin1String("/DOWNLOAD") || upper == QLatin1String("-DOWNLOAD"))
            line.download = true;
        // The ending is matched in any letter case but the argument is stored as typed; the last
        // match wins.
        if (upper.endsWith(QLatin1String(".QVC")))
            line.collectionFile = argument;
        else if (upper.endsWith(QLatin1String(".ZQC")))
            line.programmerListFile = argument;
    }
    return line;
}

QString PortSettingOf(const QString& value)
{
    const QString port = value.trimmed();
    // "3" becomes "COM3"; "0", a negative number or "COM3" itself ends in the empty string.
    if (const std::optional<int> number = DecimalOf(port); number && *number > 0)
        return QStringLiteral("COM%1").arg(*number);
    if (port.startsWith(QLatin1Char('/')))
        return port;
    return {};
}

std::optional<int> DecimalOf(const QString& value)
{
    bool ok = false;
    const int number = value.trimmed().toInt(&ok, 10);
    return ok ? std::optional(number) : std::nullopt;
}

int NodeOfAddressOption(const QString& value)
{
    const QString text = value.trimmed();
    int node = DecimalOf(text).value_or(-1);
    // A single letter is an address character: "A" is node 10.
    if (node < 0 && text.size() == 1 && text[0] >= QLatin1Char('A') && text[0] <= QLatin1Char('Z'))
        node = text[0].toLatin1() - 55;
    // Anything unusable falls back to node 0: "V" gives 86 - 55 = 31, the highest node, while "W"
    // gives 32 and so 0. Lower-case letters also give 0.
    return node < 0 || node > MaxNode ? 0 : node;
}

QList<int> SelectedRows(const QString& value)
{
    QList<int> rows;
    for (int field = 1;; ++field) {
        // Fields count from 1, and the first one that is no number or is negative ends the list:
        // "2,5,x,7" gives 2 and 5. Order and duplicates are kept.
        const std::optional<int> row = DecimalOf(gGetWord(value, field, QStringLiteral(",")));
        if (!row || *row < 0)
            return rows;
        rows.append(*row);
    }
}
