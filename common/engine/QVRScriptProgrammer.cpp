// Commands that talk to the channel's programmer: system commands, target
// power, sense and I/O, and the target operations the programmer carries out
// on its own from its loaded project.
#include "engine/QVRScript.h"

#include "engine/AnalogueReadings.h"
#include "engine/MessageTexts.h"
#include "engine/ProgrammerStates.h"
#include "engine/ScriptArguments.h"
#include "engine/TargetExchange.h"
#include "EventLoop.h"
#include "IntConvert.h"
#include "link/LinkSettingsGuard.h"
#include "files/UtilsVCL.h"

#include <cstdio>
#include <optional>
#include <vector>

namespace {

// A command whose acknowledgement is its whole outcome.
struct AcknowledgedCommand {
    uint8_t code;
    std::vector<uint8_t> data;
    const char* passed;
    const char* failed;
    // A failure after a link time-out says how to get past it.
    bool adviseTimeout = false;
    // The programmer goes on working on the command after it answered: a
    // try after a lost reply waits until it is ready again.
    bool retryWhenReady = false;
};

const AcknowledgedCommand& acknowledgedCommand(uint8_t code)
{
    static const AcknowledgedCommand commands[] = {
        // The reset key keeps a stray byte from resetting a programmer.
        {cmd::RESET_QVR, {0xAA, 0x55}, "Reset Programmer successfully.", "Failed to Reset programmer!"},
        {cmd::CLEAR_COMMS_ERRORS, {}, "Cleared all QVR/ KX ISP Comms Errors Successfully.", "Failed to clear Errors!"},
        {cmd::RESET_ERRORS, {}, "Reset All Errors Successfully.", "Failed to Reset all Errors!"},
        {cmd::TARGET_IO_WRITE, {}, "Written to target IO Successfully.", "Failed to write to target IO!"},
        {cmd::TARGET_SENSE, {}, "QVR/KX ISP now in Taget Sense Mode.", "Failed to put into Target Sense!"},
        {cmd::TARGET_INIT_SPI, {}, "Initialised Target SPI OK.", "Failed to put initialise SPI!"},
        {cmd::PRE_TARGET_ERASE, {}, "Erased Pre Target OK.", "Failed to Pre Target Erase!"},
        {cmd::TARGET_ERASE, {}, "Initialised Target Erase OK.", "Failed to start Target Erasing!"},
        {cmd::TARGET_BLANKCHK, {}, "Blank Checked Target OK.", "Failed to target blank check!"},
        {cmd::TARGET_PROG, {}, "Programming Target.", "Failed to program target!"},
        {cmd::TARGET_FUSE, {}, "Fusing Target.", "Failed to fuse target!"},
        {cmd::TARGET_LOCK, {}, "Writing Target Locks.", "Failed to lock target!"},
        {cmd::KISP_SET_ADDRESS, {}, "Set new Address Pointer.", "Failed to Set Address Pointer!"},
        // The checksum commands only start the programmer's checksum.
        {cmd::KISP_FLASH_CHECKSUM, {}, "Initiated KISP Checksum Check OK", "KISP Flash Checksum Failure!", false, true},
        {cmd::KISP_EEPROM_CHECKSUM, {}, "Initiated KISP Checksum Check OK", "KISP EEPROM Checksum Failure!", false, true},
        {cmd::KISP_PRE_PROGRAMING_MODE, {}, "Set KISP Pre-Programming OK", "Failed to Set KISP Pre-Programming!", true, true},
        {cmd::GO_KELDISP_MODE, {}, "Set KISP Mode OK", "Failed to Go KELDISP Mode!", true},
        {cmd::TEST_MODE_EEPROM_WRITE, {}, "Written New Value OK", "Failed to Write Test Mode Data!"},
    };
    for (const AcknowledgedCommand& command : commands) {
        if (command.code == code)
            return command;
    }
    // Only the cases of this file ask, each for its own command.
    Q_UNREACHABLE();
}

// Serial EEPROM devices: no separate erase; their blank check erases.
bool isSerialEepromFamily(char microType)
{
    return microType == 10 || microType == 11 || microType == 12;
}

constexpr uint32_t FlashTestMinTimeoutMs = 1000;

}  // namespace

void TQVRScript::echoCommand(const ScriptLine& line, uint8_t command, bool verbose)
{
    WriteLine(QStringLiteral("Console QDS - ") + TQVRComs::GetCommandName(command), line.QVR, verbose);
}

bool TQVRScript::exchangeAcknowledged(ScriptLine& line, uint8_t command, std::span<const uint8_t> data)
{
    const AcknowledgedCommand& entry = acknowledgedCommand(command);
    const std::span<const uint8_t> sent = data.empty() ? std::span<const uint8_t>(entry.data) : data;
    uint8_t error = 0;
    const auto send = [&](uint8_t& tryError) { return Coms->WaitForAck(command, line.address, sent, tryError); };
    // An erase in the host-driven mode is the host's: after a lost reply the
    // programmer may be erasing already and refuses another until it is done.
    const bool hostDrivenErase = command == cmd::TARGET_ERASE && line.tile.GetSystemStatus() == KeldIspMode;
    const bool acknowledged =
        entry.retryWhenReady || hostDrivenErase ? exchangeOnTarget(*this, line.QVR, {}, send, error) : send(error);
    line.message = QString::fromLatin1(acknowledged ? entry.passed : entry.failed);
    if (!acknowledged && entry.adviseTimeout && error == TQVRComs::ErrTimeout)
        line.message += timeoutAdvice(Coms->Timeout);
    return acknowledged;
}

bool TQVRScript::getSystemStatusLine(ScriptLine& line)
{
    const bool answered = GetSystemStatus(line.QVR, false);
    line.message = line.tile.GetCurrentStatusCaption();
    return answered;
}

bool TQVRScript::acknowledgedCommandLine(ScriptLine& line)
{
    const auto command = static_cast<uint8_t>(findKeyword(line.keyword)->code);
    echoCommand(line, command);
    return exchangeAcknowledged(line, command);
}

bool TQVRScript::ResetConfirmed(int QVR)
{
    const TZorq& tile = *StatusPanels[QVR];
    QString message;
    bool stayOnLine = false;
    for (int attempt = 0; attempt < std::max(1, Coms->Attempts); ++attempt) {
        const SpoiltLines::LineStart start = spoiltLines_.Begin(QVR);
        if (ProcessLine(QVR, "RESETQVR", message, stayOnLine))
            return true;
        // A reset the programmer refused stands; one whose reply the line
        // spoilt or put out of step is told by the programmer's state, as
        // any spoilt line: a reset programmer waits, without an error. One
        // that does not is reset again.
        const bool outOfStep = Coms->OutOfStepWith(tile.AddressChar()) > start.outOfStep;
        if ((!outOfStep && !spoiltLines_.LastExchangeSpoilt(QVR)) || !spoiltLines_.StatusAnswers(QVR))
            return false;
        if (tile.GetSystemStatus() == programmer_state::Waiting && tile.GetSystemErrorStatus() == 0)
            return true;
    }
    return false;
}

bool TQVRScript::unsupportedCommandLine(ScriptLine& line)
{
    // The programmer's flash store and EEPROM are written by the programs
    // that own them, never by a script.
    const int code = findKeyword(line.keyword)->code;
    line.message = code == cmd::PAGE_WRITE || code == cmd::PAGE_READ
        ? QStringLiteral("This Command is not supported in Terminal Emulation.\nPlease Run QVRManager to change device Flash!")
        : QStringLiteral("This Command is not supported.");
    return false;
}

bool TQVRScript::flashTestLine(ScriptLine& line)
{
    echoCommand(line, cmd::FLASH_TEST);
    QByteArray argument = trimmedField(line.text, 2, " ");
    uint16_t page = pageArgument(argument);
    if (page == 0) {
        argument = trimmedField(line.text, 2, "$");
        if (!readProjectListIfUnread(line))
            return false;
        page = static_cast<uint16_t>(listedHeaderPage(line.QVR, argument).value_or(-1) + 1);
        if (page == 0) {
            const QString name = QString::fromLatin1(argument);
            WriteLine(QStringLiteral("Console QDS - Error,  Project ") + name + QStringLiteral("  not found in programmer"),
                      line.QVR, false);
            line.message = QStringLiteral("Failed to find Project '") + name + QStringLiteral("' in Programmer FLASH Memory.\n")
                + QStringLiteral("This Programming Project cannot be found in the Programmer FLASH Memory Store.\n")
                + QStringLiteral("Please upload the project called '") + name
                + QStringLiteral("' to the programmer and then try running the script again.");
            return false;
        }
    }
    const uint8_t data[] = {static_cast<uint8_t>(page >> 8), static_cast<uint8_t>(page & 0xFF)};
    // The programmer needs a while to start the test; the shorter time-out
    // of the other exchanges comes back on every way out.
    LinkSettingsGuard restore(*Coms);
    ScriptTimeout = static_cast<int>(Coms->Timeout);
    if (Coms->Timeout < FlashTestMinTimeoutMs)
        Coms->Timeout = FlashTestMinTimeoutMs;
    uint8_t error = 0;
    if (!Coms->WaitForAck(cmd::FLASH_TEST, line.address, data, error)) {
        line.message = QStringLiteral("Failed to send Flash test command!\nThere was an error trying to test programmer Flash project '")
            + QString::fromLatin1(argument) + QLatin1Char('\'');
        return false;
    }
    line.message = QStringLiteral("Sent Flash test command Successfully.  GetSystemStatus to determine it's success.");
    return true;
}

bool TQVRScript::targetIoReadLine(ScriptLine& line)
{
    echoCommand(line, cmd::TARGET_IO_READ);
    uint8_t error = 0;
    // The pin levels stay in the page buffer for the commands after this one.
    const bool read = Coms->WaitForData(cmd::TARGET_IO_READ, line.address, {}, PageBuffer[line.QVR], 3, error);
    line.message = read ? QStringLiteral("Read Target IO OK..") : QStringLiteral("Failed to read target IO!");
    return read;
}

bool TQVRScript::targetIoWriteLine(ScriptLine& line)
{
    echoCommand(line, cmd::TARGET_IO_WRITE);
    const std::optional<int32_t> value = platform::TryStrToInt(trimmedField(line.text, 2, " "));
    if (!value) {
        line.message = QStringLiteral("Invalid IO Value to write");
        return false;
    }
    const uint8_t data[] = {static_cast<uint8_t>((*value >> 8) & 0xFF), static_cast<uint8_t>(*value & 0xFF)};
    return exchangeAcknowledged(line, cmd::TARGET_IO_WRITE, data);
}

bool TQVRScript::targetOnLine(ScriptLine& line)
{
    if (!line.tile.CanPowerTarget)
        return true;
    echoCommand(line, cmd::TARGET_ON);
    // A programmer that refuses TARGET_ON gets as many attempts as the link
    // has tries, each after it was brought back into its mode; a retry
    // line carries the attempts made before it.
    const int attempts = std::max(1, Coms->Attempts);
    const int attempt = std::max(0, platform::TryStrToInt(trimmedField(line.text, 2, "#")).value_or(0));
    uint8_t error = 0;
    // The exchange has the link's tries, as every line's: a reply the line
    // spoilt is asked for again (TARGET_ON sent twice sets the mode up
    // twice, as once).
    const bool sent = attempt < attempts;
    if (sent && Coms->WaitForAck(cmd::TARGET_ON, line.address, {}, error)) {
        line.message = QStringLiteral("Initiated Target On Successfully.");
        return true;
    }
    QString failed = QStringLiteral("Failed to put target ON!");
    if (error == TQVRComs::ErrTimeout)
        failed += timeoutAdvice(Coms->Timeout);
    // Spoilt on every try, it did not fail on the programmer: the line is
    // tried again as it stands, as any spoilt line is.
    if (sent && spoiltLines_.LastExchangeSpoilt(line.QVR)) {
        line.message = failed;
        return false;
    }
    // The programmer may have lost its project and mode: it gets both back
    // before the next attempt.
    if (attempt + 1 < attempts)
        return recoverHostDrivenMode(line, attempt + 1);
    ProcessLine(line.QVR, "ResetQVR", line.message, line.stayOnLine);
    line.message = failed;
    return false;
}

bool TQVRScript::recoverHostDrivenMode(ScriptLine& line, int nextAttempt)
{
    // The reset has the link's tries. The lines after it, which run next,
    // wait for each state as the script's own waits do, so the transitions
    // of a reset and of the mode change are ridden out while the other
    // channels run: the project is loaded after the reset, which clears
    // it, and the mode is entered with it before TARGET_ON is sent again.
    QString message;
    if (!runNestedLine(line.QVR, "ResetQVR", message)) {
        line.message = QStringLiteral("Failed to put target ON!\n") + message;
        return false;
    }
    // The project the script loaded, its override included.
    const QString& overrideText = line.tile.ConfigOverride;
    const QByteArray project = overrideText.isEmpty() ? "#" + line.tile.BaseProject.toLatin1() : overrideText.toLatin1();
    if (!insertLines(line.QVR, {"Wait STATE=WAITING", "LoadConfig " + project, "GoKeldISPMode", "Wait State=KELDISP_MODE",
                                "TargetOn #" + QByteArray::number(nextAttempt)})) {
        line.message = QStringLiteral("Insert Script file error!");
        return false;
    }
    return true;
}

bool TQVRScript::targetSenseLine(ScriptLine& line)
{
    echoCommand(line, cmd::TARGET_SENSE);
    if (!line.tile.ManualConnect())
        return exchangeAcknowledged(line, cmd::TARGET_SENSE);

    // The operator connects the target; the status poll sees the Connect
    // button and lifts the override.
    line.tile.SetOverrideError(oeTargetSense);
    if (ConsoleRun)
        consoleOperatorPress(line.QVR, QStringLiteral("Connected - No wait"),
                             QStringLiteral("WAITING....  Connect target now then press <ANY KEY>"), QStringLiteral("Connected"));
    return true;
}

void TQVRScript::consoleOperatorPress(int QVR, const QString& noWaitLine, const QString& prompt, const QString& doneLine)
{
    // In console mode the operator's key stands for the Connect button.
    TZorq& tile = *StatusPanels[QVR];
    if (NoWaitKey) {
        WriteLine(noWaitLine, QVR, false);
        tile.sbtnConnectClick();
        return;
    }
    WriteLine(prompt, QVR, false);
    std::getchar();
    tile.sbtnConnectClick();
    WriteLine(doneLine, QVR, false);
}

bool TQVRScript::targetEraseLine(ScriptLine& line)
{
    if (isSerialEepromFamily(line.tile.MicroType)) {
        WriteLine(QStringLiteral("Console QDS - Error - Invalid command."), line.QVR, false);
        WriteLine(QStringLiteral("Console QDS - This Device Type does not support the /ERASE command."), line.QVR, false);
        WriteLine(QStringLiteral("Console QDS - Use the /BLANKCHECKEEPROM to Erase and Blank Check."), line.QVR, false);
        line.message = QStringLiteral("This Device Type does not support the TARGET_ERASE command.");
        return false;
    }
    echoCommand(line, cmd::TARGET_ERASE);
    return exchangeAcknowledged(line, cmd::TARGET_ERASE);
}

bool TQVRScript::targetBlankCheckLine(ScriptLine& line)
{
    echoCommand(line, cmd::TARGET_BLANKCHK);
    const TZorq& tile = line.tile;
    const bool eepromFamily = isSerialEepromFamily(tile.MicroType);
    const QString checking = eepromFamily ? QStringLiteral("Erase/Blank Checking") : QStringLiteral("Blank Checking");
    const auto range = [](int start, int end) {
        return gIntToHex(QStringLiteral("0x"), 4, start) + QStringLiteral(" to ") + gIntToHex(QStringLiteral("0x"), 4, end);
    };
    QString text;
    if (tile.FlashBlankEnd > 0)
        text = QStringLiteral("Console QDS - ") + checking + QStringLiteral(" Flash from ") + range(tile.FlashBlankStart, tile.FlashBlankEnd);
    else if (tile.EepromBlankEnd > 0)
        text = QStringLiteral("Console QDS - ") + checking + QStringLiteral(" Eeprom from ") + range(tile.EepromBlankStart, tile.EepromBlankEnd);
    if (eepromFamily)
        text += tile.EraseWith00 ? QStringLiteral(", Erase value: 0x00") : QStringLiteral(", Erase value: 0xFF");
    WriteLine(text, line.QVR, false);
    return exchangeAcknowledged(line, cmd::TARGET_BLANKCHK);
}
