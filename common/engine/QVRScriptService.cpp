// Commands that serve the programmer itself rather than the target: the fill
// test of its external flash, the read of its top flash bytes (where its
// serial number lives), the end-of-cycle wait for the target's removal, a
// reboot, and the A/D read this system does not offer.
#include "engine/QVRScript.h"

#include "engine/ScriptArguments.h"
#include "IntConvert.h"

#include <array>

namespace {

constexpr int TopFlashBytes = 32;
constexpr int ExtFlashTestBytes = 256;

}  // namespace

bool TQVRScript::testExtFlashLine(ScriptLine& line)
{
    echoCommand(line, cmd::TEST_EXT_FLASH);
    const QByteArray argument = trimmedField(line.text, 2, " ");
    if (argument.isEmpty()) {
        line.message = QStringLiteral("No Data has been passed.");
        return false;
    }
    const auto value = platform::TryStrToInt(argument);
    if (!value) {
        line.message = QStringLiteral("Invalid Data  has been passed.");
        return false;
    }
    std::array<uint8_t, ExtFlashTestBytes> fill;
    fill.fill(static_cast<uint8_t>(*value & 0xFF));
    uint8_t error = 0;
    const bool written = Coms->WaitForAck(cmd::TEST_EXT_FLASH, line.address, fill, error);
    line.message = written ? QStringLiteral("Written Test External Flash Data OK") : QStringLiteral("Failed to Test Ext Flash!");
    return written;
}

bool TQVRScript::readTopFlashLine(ScriptLine& line)
{
    echoCommand(line, cmd::READ_TOP_FLASH);
    uint8_t error = 0;
    const bool read = Coms->WaitForData(cmd::READ_TOP_FLASH, line.address, {}, PageBuffer[line.QVR], TopFlashBytes, error);
    line.message = read ? QStringLiteral("Read back 32 bytes OK") : QStringLiteral("Failed to read Top 32 Flash Bytes");
    return read;
}

bool TQVRScript::goWaitDisconnectLine(ScriptLine& line)
{
    const bool forced = findKeyword(line.keyword)->code == cmd::FORCE_GO_WAIT_DISCONNECT;
    const uint8_t command = forced ? cmd::FORCE_GO_WAIT_DISCONNECT : cmd::GO_WAIT_DISCONNECT;
    WriteLine(QStringLiteral("Console QDS - ") + TQVRComs::GetCommandName(command), line.QVR, !forced);
    UpdateDB(line.QVR);
    TZorq& tile = line.tile;
    if (!tile.CanGoWaitDisconnect)
        return true;
    if (!tile.ManualConnect()) {
        // The programmer watches for the removal; the wait lines after this
        // one read its state. A refusal is told, not failed.
        uint8_t error = 0;
        line.message = Coms->WaitForAck(command, line.address, {}, error) ? QStringLiteral("Set Wait Disconnect OK")
                                                                          : QStringLiteral("Failed to Set Wait Disconnect");
        return true;
    }
    // The operator tells the removal with the Connect button.
    if (tile.GetSystemErrorStatus() == 0 && tile.GetOverrideError() == oeNone)
        tile.SetOverrideError(oeWaitDisconnect);
    if (!forced)
        runNestedLine(line.QVR, "ResetQVR", line.message);
    tile.SetConnectCaption(QStringLiteral("Disconnect"));
    tile.SetConnectHint(
        QStringLiteral("Click <Disconnect> button to indicate that the Target System has been disconnected from the programming channel")
        + (forced ? QStringLiteral(".") : QString()));
    tile.SetConnectEnabled(true);
    line.message = QStringLiteral("Set Wait Disconnect OK");
    if (!forced && ConsoleRun)
        consoleOperatorPress(line.QVR, QStringLiteral("Disconnected - No wait"),
                             QStringLiteral("WAITING....  Disconnect target now then press <ANY KEY> to finish"),
                             QStringLiteral("Disconnected"));
    return true;
}

bool TQVRScript::readA2DValueLine(ScriptLine& line)
{
    line.message = QStringLiteral("Read A2D Value not supported");
    return false;
}

bool TQVRScript::rebootMeLine(ScriptLine& line)
{
    WriteLine(QStringLiteral("Console QDS - ") + TQVRComs::GetCommandName(cmd::REBOOT_ME), line.QVR, false);
    static constexpr std::array<uint8_t, 2> RebootKey{0xAA, 0x55};
    uint8_t error = 0;
    const bool rebooted = Coms->WaitForAck(cmd::REBOOT_ME, line.address, RebootKey, error);
    line.message = rebooted ? QStringLiteral("Performed REBOOT command successfully.") : QStringLiteral("Failed to Reboot programmer");
    return rebooted;
}
