// The run loop: a channel's script line after line, until a line must stay
// current (a wait), the script ends, or a quit is requested.
#include "engine/QVRScript.h"

#include "AdoConnection.h"
#include "engine/MessageTexts.h"
#include "EventLoop.h"

#include <QLocale>
#include <QScopeGuard>
#include <optional>

namespace {

// The step-mode rule for a stopping point: an executable line.
bool isExecutable(const QByteArray& line)
{
    return line.size() >= 4 && !line.startsWith(';');
}

}  // namespace

void TQVRScript::startScriptCycle(int QVR)
{
    TZorq& tile = *StatusPanels[QVR];
    tile.StartTime = QDateTime::currentDateTime();
    tile.DiagnosticInfo.clear();
    tile.ProgRetry = -1;
    tile.FlashRetry = -1;
    tile.EepromRetry = -1;
    tile.BeenInKISPMode = false;
    tile.LogStage = 0;
    tile.FailDisconnected = false;
    tile.TargetSenseOn = 0.0f;
    tile.TargetSenseOff = 0.0f;
    tile.ConfigOverride.clear();
    tile.SetInsertScriptName(QString());
    cycleState_[QVR] = {};
    // The cycle before has ended: its row is no longer in work.
    recordOwnRow(QVR, [&] { Holds.Closed(QVR); });
    if (LogDebug) {
        const QDateTime now = QDateTime::currentDateTime();
        const QLocale locale;
        LogDebugInfo(QStringLiteral("\n") + QString(51, QLatin1Char('-')) + QStringLiteral("\nNew script cycle\n")
                     + locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ')
                     + locale.toString(now.time(), QLocale::LongFormat));
    }
}

bool TQVRScript::lineFailed(int QVR, const QString& message)
{
    TZorq& tile = *StatusPanels[QVR];
    const bool alreadyHandled = tile.FailDisconnected;
    tile.SetOverrideError(oeScriptError);
    // Before the first status poll the record holds -1: no error was reported.
    const int errorNumber = tile.GetSystemErrorStatus() > 0 ? tile.GetSystemErrorStatus() : tile.CurrentCommand;
    QString error = QStringLiteral("Error %1 - %2").arg(errorNumber).arg(message);
    if (LogDebug) {
        LogDebugInfo(QStringLiteral("FAIL -     ") + QString::fromLatin1(LineText[QVR]));
        LogDebugInfo(QStringLiteral("FAIL -       Error Message: - ") + message);
    }
    if (AppendScriptLineError)
        error += QStringLiteral("\nFailed at script line:%1\n")
                     .arg(cycleState_[QVR].insertions.scriptLineNumber(LineIndex[QVR]))
            + QString::fromLatin1(LineText[QVR]);
    tile.SetCurrentErrorMessage(error);
    FailDisconnect(QVR);
    // A line that failed because its programmer, or none at all, answers,
    // or because its row is this run's no more, failed no board: the
    // channel says which is lost, and a run counts as failed once, whatever
    // of its failure handling fails again.
    if (const QString lost = CycleLostMessage(QVR); !lost.isEmpty())
        tile.SetCurrentErrorMessage(lost);
    else if (Holds.HoldOf(QVR) == results::RowHolds::Hold::Lost)
        tile.SetCurrentErrorMessage(Holds.LostMessage(QVR));
    else if (!alreadyHandled)
        TriggerScriptFailEvent(this, QVR);
    return !alreadyHandled;
}

bool TQVRScript::ProcessScriptFile(int QVR)
{
    bool stayOnLine = false;
    QString message;
    QList<QByteArray>& lines = ScriptLines[QVR];
    int& index = LineIndex[QVR];
    while (index < lines.size() && !stayOnLine) {
        platform::ProcessMessages();
        // A host handler may have cleared the script while events ran.
        if (index >= lines.size())
            break;
        if (index == 0)
            startScriptCycle(QVR);
        LineText[QVR] = lines[index];
        TriggerScriptEvent(this, QVR);
        const QByteArray line = LineText[QVR];
        SpoiltLine spoilt = SpoiltLine::RunAgain;
        bool passed = false;
        // Nor while another session's lock holds what it wrote; held, its
        // statements wait for no lock.
        if (waitsForRowLock(QVR))
            return true;
        const int locksMet = rowLocksMet(QVR);
        std::optional<platform::NoLockWait> noLockWait;
        if (IsDatabaseOK() && (RowLocked(QVR) || Holds.IsLocked(StatusPanels[QVR]->Id())))
            noLockWait.emplace(dm->ado);
        // A cycle works on its row only while this run holds it.
        if (bool rowLost = false; !holdsCycleRow(QVR, message, rowLost)) {
            if (!rowLost) {
                StatusPanels[QVR]->SetCurrentErrorMessage(message);
                return true;
            }
            spoilt = SpoiltLine::Stands;
        } else if (WaitsForProgrammer(QVR)) {
            spoilt = spoiltLines_.Resume(QVR, line, message);
        }
        if (spoilt == SpoiltLine::RunAgain) {
            const SpoiltLines::LineStart start = spoiltLines_.Begin(QVR);
            cycleState_[QVR].runningLine = line;
            {
                const auto ran = qScopeGuard([&] { cycleState_[QVR].runningLine.clear(); });
                passed = ProcessLine(QVR, line, message, stayOnLine);
            }
            lineRanPastRowLock(QVR, locksMet);
            // A line whose exchange the line spoilt on every try did not
            // fail on its programmer: it is tried again, or waits for its
            // programmer to answer.
            spoilt = spoiltLines_.AfterLine(QVR, line, passed, start, message);
        }
        switch (spoilt) {
        case SpoiltLine::RunAgain:
            stayOnLine = false;
            break;
        case SpoiltLine::RunNext:
            // The line's next attempt follows the programming-mode macro.
            ++index;
            stayOnLine = false;
            break;
        case SpoiltLine::Held:
            stayOnLine = true;
            break;
        case SpoiltLine::CarriedOut:
            passed = true;
            stayOnLine = false;
            [[fallthrough]];
        case SpoiltLine::Stands:
            if (passed) {
                linePassed(QVR, line, stayOnLine);
            } else {
                // A line of the error handling that fails again is retried
                // on the next pass, so one unplugged programmer never holds
                // the other channels of the bank.
                if (!lineFailed(QVR, message))
                    return true;
                stayOnLine = false;
            }
            break;
        }
        if (QuitRequested)
            return true;
        if (AutoProgram())
            continue;
        // Step mode: stop before the next executable line, unless it is the last.
        if (index < lines.size() - 1 && isExecutable(lines[index]))
            return true;
    }
    return true;
}

void TQVRScript::linePassed(int QVR, const QByteArray& line, bool stayOnLine)
{
    int& index = LineIndex[QVR];
    if (LogDebug)
        LogDebugInfo(QStringLiteral("PASS -     ") + QString::fromLatin1(line));
    // A line that stays may rewrite itself for its later passes (a polled
    // write); a retry of it begins it again as it was.
    const QList<QByteArray>& lines = ScriptLines[QVR];
    if (stayOnLine && lines.value(index) != line && cycleState_[QVR].rewrittenLine.index != index)
        cycleState_[QVR].rewrittenLine = {index, line};
    if (!stayOnLine) {
        // The line is done: a value it drew is on the board, and a later
        // line like it draws its own.
        ChannelCycleState& cycle = cycleState_[QVR];
        if (cycle.rewrittenLine.index == index) {
            cycle.drawnValues.remove(cycle.rewrittenLine.original);
            cycle.rewrittenLine = {};
        } else {
            cycle.drawnValues.remove(line);
        }
        ++index;
    }
    platform::ProcessMessages();
    TZorq& tile = *StatusPanels[QVR];
    if (tile.TimerRunning) {
        const QString elapsed = elapsedMinutesSeconds(tile.StartTime);
        tile.SetScriptTime(elapsed);
        tile.SetConnectHint(elapsed);
    }
}

bool TQVRScript::WaitsForProgrammer(int QVR) const
{
    return cycleState_[QVR].heldLine.at == LineIndex[QVR] + 1;
}

bool TQVRScript::LinePollsItself(int QVR) const
{
    if (WaitsForProgrammer(QVR))
        return true;
    const QList<QByteArray>& lines = ScriptLines[QVR];
    const int index = LineIndex[QVR];
    if (index < 0 || index >= lines.size())
        return false;
    const QByteArray line = lines[index].toUpper();
    return line.startsWith("WAIT") && !line.startsWith("WAIT NEWRECORD");
}
