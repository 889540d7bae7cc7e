/*
 * Cuts script lines into trimmed fields with gGetWord; a database assignment is cut in stages,
 * each on the piece before.
 */
#include "engine/ScriptArguments.h"

#include "IntConvert.h"
#include "files/UtilsVCL.h"

namespace {

// Leading and trailing control characters and blanks.
QByteArray trimmedKeyword(const QByteArray& word)
{
    qsizetype start = 0;
    qsizetype end = word.size();
    // Unsigned, since bytes from 0x80 up are negative where char is signed and would be trimmed as
    // blanks.
    while (start < end && static_cast<uint8_t>(word[start]) <= ' ')
        ++start;
    while (end > start && static_cast<uint8_t>(word[end - 1]) <= ' ')
        --end;
    return word.mid(start, end - start);
}

}  // namespace

QByteArray trimmedField(const QByteArray& text, int n, const QByteArray& delimiter)
{
    return trimmedKeyword(gGetWord(text, n, delimiter));
}

uint16_t pageArgument(const QByteArray& argument)
{
    // "$" introduces a stored project's name, never a hexadecimal page.
    if (argument.contains('$'))
        return 0;
    // Text that is no number gives 0 too, and 65537 wraps to 1.
    return static_cast<uint16_t>(platform::TryStrToInt(argument).value_or(0));
}

DbAssignment dbAssignment(const QByteArray& line)
{
    // "SETDB @LOG.NAME=A=B" leaves "LOG.NAME=A=B" here, then reference "LOG.NAME" and value "A".
    const QByteArray assignment = trimmedField(line, 2, "@");
    const QByteArray reference = trimmedField(assignment, 1, "=");
    return {QString::fromLatin1(trimmedField(reference, 1, ".")), QString::fromLatin1(trimmedField(reference, 2, ".")),
            QString::fromLatin1(trimmedField(assignment, 2, "="))};
}
