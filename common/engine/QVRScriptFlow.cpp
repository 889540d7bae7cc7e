// Commands that steer a channel's run and its record without talking to the
// programmer: the non-blocking delay, the hand-over after a good run, the
// script timer, the operator's message and caption, and the per-channel
// options other commands read. Options set by one cycle hold in the next.
#include "engine/QVRScript.h"

#include "Dialogs.h"
#include "engine/MessageTexts.h"
#include "engine/ScriptArguments.h"
#include "EventLoop.h"
#include "IntConvert.h"
#include "files/UtilsVCL.h"

#include <utility>

void TQVRScript::replaceCurrentLine(int QVR, const QByteArray& line)
{
    // The rewrite lasts until the host reloads the script at the end of the cycle.
    QList<QByteArray>& lines = ScriptLines[QVR];
    const int index = LineIndex[QVR];
    if (index >= 0 && index < lines.size())
        lines[index] = line;
}

bool TQVRScript::delayLine(ScriptLine& line)
{
    const std::optional<int32_t> ms = platform::TryStrToInt(trimmedField(line.text, 2, " "));
    if (!ms) {
        line.message = QStringLiteral("No delay passed");
        return false;
    }
    // At most 65535 ms: the value counts as 16 bits.
    WaitDeadline[line.QVR] = platform::GetTickCount() + static_cast<uint16_t>(*ms);
    replaceCurrentLine(line.QVR, "Wait Delay");
    line.message = QStringLiteral("Now Waiting!");
    line.stayOnLine = true;
    return true;
}

bool TQVRScript::showMessageLine(ScriptLine& line)
{
    const QString text = QString::fromLatin1(gGetWord(line.original, 2, "#"));
    if (ConsoleRun) {
        WriteLine(text, line.QVR, true);
        return true;
    }
    platform::MessageDlg(line.tile.GetMachineName() + QLatin1Char('\n') + text, platform::DialogType::Information,
                         platform::mbOK);
    return true;
}

bool TQVRScript::labelLine(ScriptLine& line)
{
    line.tile.SetCurrentStatusCaption(QString::fromLatin1(gGetWord(line.original, 2, "#")));
    return true;
}

bool TQVRScript::success(ScriptLine& line)
{
    // A good run: the programmer's own state shows again while the channel
    // waits for the target to be removed.
    line.tile.SetOverrideError(oeNone);
    replaceCurrentLine(line.QVR, "GoWaitDisconnect");
    line.stayOnLine = true;
    return true;
}

bool TQVRScript::startScriptTimerLine(ScriptLine& line)
{
    line.tile.TimerRunning = true;
    line.tile.StartTime = QDateTime::currentDateTime();
    return true;
}

bool TQVRScript::stopScriptTimerLine(ScriptLine& line)
{
    line.tile.TimerRunning = false;
    line.tile.SetScriptTime(elapsedMinutesSeconds(line.tile.StartTime));
    return true;
}

bool TQVRScript::manualConnectLine(ScriptLine& line)
{
    line.tile.SetManualConnect(trimmedField(line.text, 2, " ") != "OFF");
    return true;
}

bool TQVRScript::numberOptionLine(ScriptLine& line)
{
    const QByteArray word = trimmedField(line.text, 2, " ");
    const int value = platform::TryStrToInt(word).value_or(1);
    if (line.keyword == "SETTARGETDEVICE") {
        line.tile.DeviceId = value;
        return true;
    }
    // The transfers size their buffers and blocks from the page size: a
    // page larger than all of target memory is a mistake in the script.
    if (value > TargetMemoryLimit) {
        line.message = QStringLiteral("Flash alignment ") + QString::fromLatin1(trimmedField(line.original, 2, " "))
            + QStringLiteral(" is larger than the %1 MiB of target memory.").arg(TargetMemoryLimit >> 20);
        return false;
    }
    line.tile.DeviceFlashAlign = value;
    return true;
}

bool TQVRScript::flagOptionLine(ScriptLine& line)
{
    static constexpr std::pair<const char*, bool TZorq::*> options[] = {
        {"SWAPFLASHBYTES", &TZorq::SwapFlashBytes},
        {"CANPOWERTARGET", &TZorq::CanPowerTarget},
        {"CANGOWAITDISCONNECT", &TZorq::CanGoWaitDisconnect},
    };
    for (const auto& [keyword, option] : options) {
        if (line.keyword == keyword)
            line.tile.*option = trimmedField(line.text, 2, " ") != "NO";
    }
    return true;
}
