// Lines that grow the running script: a sub-script spliced in after the
// current line, and the macro that brings the programmer into its
// host-driven programming mode. What they insert lasts until the host
// reloads the script at the end of the cycle.
#include "engine/QVRScript.h"

#include "engine/ScriptArguments.h"
#include "PathResolver.h"
#include "engine/ProgrammerStates.h"
#include "files/UtilsVCL.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace {

// The name with its extension replaced by ".QSF", or ".QSF" added.
QString scriptFileName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const qsizetype separator = std::max(name.lastIndexOf(QLatin1Char('\\')), name.lastIndexOf(QLatin1Char('/')));
    return (dot > separator ? name.left(dot) : name) + QStringLiteral(".QSF");
}

}  // namespace

bool TQVRScript::insertLines(int QVR, const QList<QByteArray>& lines)
{
    if (cycleState_[QVR].insertedLines + lines.size() > MaxInsertedLines)
        return false;
    cycleState_[QVR].insertedLines += static_cast<int>(lines.size());
    QList<QByteArray>& script = ScriptLines[QVR];
    const qsizetype at = std::clamp<qsizetype>(LineIndex[QVR] + 1, 0, script.size());
    QList<QByteArray> grown = script.first(at);
    grown.reserve(script.size() + lines.size());
    grown << lines << script.sliced(at);
    script = std::move(grown);
    cycleState_[QVR].insertions.record(at, lines.size());
    return true;
}

bool TQVRScript::InsertScript(int QVR, const QString& name)
{
    const QString path = platform::ResolveExisting(ScriptPath, scriptFileName(name));
    QFile file(path);
    if (path.isEmpty() || !QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    QList<QByteArray> lines = SplitLines(file.readAll());
    EncodeDecode(lines);
    QString message;
    if (!ValidateScript(JoinLines(lines), message)) {
        ScriptLines[QVR].clear();
        return false;
    }
    // Header and checksum lines too: one runs as a comment, the other as CRC.
    return insertLines(QVR, lines);
}

bool TQVRScript::insertScriptLine(ScriptLine& line)
{
    QString name;
    if (line.text.contains('@')) {
        const QByteArray field = trimmedField(line.text, 2, "@");
        if (!GetWriteData(line.QVR, name, QString::fromLatin1(field))) {
            line.message = QStringLiteral("Failed to find Field ") + QString::fromLatin1(field) + QStringLiteral(" in DB");
            return false;
        }
        // A name from the database may only name a script of the script folder.
        if (name.isEmpty() || platform::HasFolderPart(name) || name.contains(QLatin1Char(':'))) {
            line.message = QStringLiteral("Insert Script file error!");
            return false;
        }
    } else {
        name = QString::fromLatin1(trimmedField(line.text, 2, " "));
    }
    if (!InsertScript(line.QVR, name)) {
        line.message = QStringLiteral("Insert Script file error!");
        return false;
    }
    line.tile.SetInsertScriptName(name + QStringLiteral(".QSF"));
    return true;
}

QList<QByteArray> TQVRScript::programmingModeEntry(int QVR, const QByteArray& ispInit)
{
    return {GetLoadConfigCommand(QVR).toLatin1(), "GoKeldISPMode", "TargetOn", "Wait State=KELDISP_MODE", "TimeReset",
            "KISPPreProgramingMode", "Wait State=KELDISP_MODE", ispInit, "Wait State=KELDISP_MODE"};
}

bool TQVRScript::putInKispModeLine(ScriptLine& line)
{
    // A programmer whose status reply was lost, or that is on its way into
    // the mode or still at work on a command, is asked again on the next
    // pass, as a wait asks: the board is not failed for it.
    const bool answered = spoiltLines_.StatusAnswers(line.QVR);
    if (!answered || programmer_state::isBusy(line.tile.GetSystemStatus()))
        return waitWhileBusy(line.QVR, answered, line.message, line.stayOnLine);
    cycleState_[line.QVR].stateWaitAt = 0;
    if (line.tile.GetSystemStatus() == KeldIspMode)
        return true;
    const QList<QByteArray> sequence = UseAutoInit
        ? QList<QByteArray>{GetLoadConfigCommand(line.QVR).toLatin1(), "Wait State=KELDISP_MODE", "ReadDiagnostics"}
        : programmingModeEntry(line.QVR, "KISPISPInit");
    if (!insertLines(line.QVR, sequence)) {
        line.message = QStringLiteral("Insert Script file error!");
        return false;
    }
    return true;
}
