// Script commands on the results database: create and write the cycle's
// row.
#include "engine/QVRScript.h"

TQVRScript::DbAssignment TQVRScript::dbAssignment(const QByteArray& line)
{
    const QByteArray assignment = trimmedField(line, 2, "@");
    const QByteArray reference = trimmedField(assignment, 1, "=");
    return {QString::fromLatin1(trimmedField(reference, 1, ".")), QString::fromLatin1(trimmedField(reference, 2, ".")),
            QString::fromLatin1(trimmedField(assignment, 2, "="))};
}

bool TQVRScript::getUniqueIdLine(Line& line)
{
    // The cycle's own row in the results table.
    if (GetUniqueId(line.QVR))
        return true;
    line.message = QStringLiteral("Failed to get Unique Id from db");
    return false;
}

bool TQVRScript::setDbLine(Line& line)
{
    if (trimmedField(line.text, 2, "@").contains("STATUS=PASS"))
        TriggerScriptPassEvent(this, line.QVR);
    UpdateDB(line.QVR);
    const DbAssignment assignment = dbAssignment(line.text);
    return DBData(false, line.QVR, assignment.table, assignment.field, assignment.value, line.stayOnLine, line.message);
}
