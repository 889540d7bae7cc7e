// The serial pass-through to the target's own serial port by way of the
// programmer, the programmer's run-time counters, its supply current
// measurement and its firmware version.
#include "engine/QVRScript.h"

#include "Dialogs.h"
#include "engine/MessageTexts.h"
#include "engine/ScriptArguments.h"
#include "IntConvert.h"

#include <QtEndian>
#include <array>

namespace {

// Each handler here runs one script line: it echoes the command, makes one exchange with the
// programmer at the line's address, leaves the outcome in line.message and returns whether the
// line succeeded. Lines that carry data check it before the exchange. Lines that fetch data
// receive it in the PageBuffer entry of their channel, so what an earlier command left there is
// overwritten. No handler records whether a pass-through is open; the order of start, write, read
// and end comes from the script.
constexpr uint8_t CarriageReturn = 0x0D;
constexpr uint8_t EscapeKey = 0x1B;
// Two 4-byte totals, a single byte, another 4-byte total and a last single byte: 4 + 4 + 1 + 4 +
// 1.
constexpr int TimeElapsedReplySize = 14;
constexpr int SupplyCurrentReplySize = 4;
constexpr int VersionReplySize = 4;

}  // namespace

bool TQVRScript::passThroughInitLine(ScriptLine& line)
{
    echoCommand(line, cmd::COMMS_PASSTHROUGH_INIT);
    const QByteArray value = trimmedField(line.text, 2, " ");
    if (value.isEmpty()) {
        line.message = QStringLiteral("No Data Word format and Baud Rate have been passed.");
        return false;
    }
    const std::optional<int32_t> format = platform::TryStrToInt(value);
    // Tests for a missing number, not for zero, so "0" is sent like any other value.
    if (!format) {
        line.message = QStringLiteral("Invalid Pata Word format and Baud Rate has been passed.");
        return false;
    }
    // The programmer decodes the word format and rate; the script's number
    // goes through as it is.
    const std::array<uint8_t, 2> data{static_cast<uint8_t>((*format >> 8) & 0xFF), static_cast<uint8_t>(*format & 0xFF)};
    uint8_t error = 0;
    const bool sent = Coms->WaitForAck(cmd::COMMS_PASSTHROUGH_INIT, line.address, data, error);
    line.message = sent ? QStringLiteral("Initialised Comms Passthrough.")
                        : QStringLiteral("Failed to Initialise Comms Pass Through!");
    return sent;
}

bool TQVRScript::passThroughWriteLine(ScriptLine& line)
{
    echoCommand(line, cmd::COMMS_PASSTHROUGH_WRITE);
    const QByteArray text = trimmedField(line.text, 2, " ");
    if (text.isEmpty()) {
        line.message = QStringLiteral("No Data has been sent to write!");
        return false;
    }
    QByteArray data;
    // Escape goes out as the single byte 0x1B with no line end, while other text gets a carriage
    // return: "AT" becomes 0x41 0x54 0x0D.
    if (text == "<ESC>")
        data.append(static_cast<char>(EscapeKey));
    else
        data = text + static_cast<char>(CarriageReturn);
    // The span only borrows the bytes of data, which must stay alive and unchanged until the
    // exchange is over.
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data.constData()), static_cast<size_t>(data.size()));
    // The added carriage return counts towards the frame here, while the message gives the length
    // of the text alone.
    if (!TQVRComs::FitsFrame(bytes)) {
        line.message = QStringLiteral("Pass through text of %1 characters is too long to send: one command carries "
                                      "at most %2.")
                           .arg(text.size())
                           .arg(TQVRComs::BufferSize - 10);
        return false;
    }
    uint8_t error = 0;
    const bool written = Coms->WaitForAck(cmd::COMMS_PASSTHROUGH_WRITE, line.address, bytes, error);
    line.message = written ? QStringLiteral("Written Pass Through Data OK.")
                           : QStringLiteral("Failed to Write Comms Pass through data!");
    return written;
}

bool TQVRScript::passThroughReadLine(ScriptLine& line)
{
    echoCommand(line, cmd::COMMS_PASSTHROUGH_READ);
    auto& buffer = PageBuffer[line.QVR];
    // The read hands back no length, so the zeros mark where the reply stops; without them, the
    // tail of an earlier, longer reply would be taken for new text.
    buffer.fill(0);
    uint8_t error = 0;
    if (!Coms->WaitForData(cmd::COMMS_PASSTHROUGH_READ, line.address, {}, buffer, -1, error)) {
        line.message = QStringLiteral("Failed to Read Comms Passthrough!");
        return false;
    }
    // The target's text ends at its line end, or at any other control byte.
    QString received;
    for (uint8_t byte : buffer) {
        // Bytes 0x00 to 0x0D end the text, tab and line feed included, while 0x1B is kept. "OK"
        // with a line end gives "OK"; a reply that starts with its line end gives nothing and
        // fails below, although the exchange itself succeeded.
        if (byte <= CarriageReturn)
            break;
        received += QChar::fromLatin1(static_cast<char>(byte));
    }
    if (received.isEmpty()) {
        line.message = QStringLiteral("Comms Passthrough Read Fail!");
        return false;
    }
    // Stands as the result when the line names neither SHOW nor an "@" destination.
    line.message = received;
    const QByteArray target = trimmedField(line.text, 2, " ");
    if (target == "SHOW") {
        const QString caption = QString::fromLatin1(trimmedField(line.text, 2, "#"));
        platform::MessageDlg(caption + QLatin1Char(' ') + received, platform::DialogType::Information, platform::mbOK);
    } else if (target.contains('@')) {
        const QString destination = QString::fromLatin1(trimmedField(line.text, 2, "@"));
        // A failed transfer leaves its own reason in line.message; after a good one the received
        // text is put back.
        if (!TransferReadData(line.QVR, -1, received, destination, line.message))
            return false;
        line.message = received;
    }
    return true;
}

bool TQVRScript::passThroughEndLine(ScriptLine& line)
{
    echoCommand(line, cmd::COMMS_PASSTHROUGH_END);
    uint8_t error = 0;
    const bool ended = Coms->WaitForAck(cmd::COMMS_PASSTHROUGH_END, line.address, {}, error);
    line.message = ended ? QStringLiteral("Ended Comms Passthrough") : QStringLiteral("Failed to end Comms Passthrough!");
    return ended;
}

bool TQVRScript::timeElapsedLine(ScriptLine& line)
{
    echoCommand(line, cmd::TIME_ELAPSED);
    auto& buffer = PageBuffer[line.QVR];
    uint8_t error = 0;
    // The reply has a fixed size and is decoded only after success, so the buffer needs no
    // clearing first.
    if (!Coms->WaitForData(cmd::TIME_ELAPSED, line.address, {}, buffer, TimeElapsedReplySize, error)) {
        line.message = QStringLiteral("Failed to Get Time Elapsed!");
        return false;
    }
    const auto total = qFromBigEndian<qint32>(buffer.data());
    const auto flash = qFromBigEndian<qint32>(buffer.data() + 4);
    // A single byte, so this time cannot read higher than 255 ms.
    const int page = buffer[8];
    // Offset 9 is not a multiple of four; qFromBigEndian reads from any address, where a cast to
    // an integer pointer would need alignment.
    const auto eeprom = qFromBigEndian<qint32>(buffer.data() + 9);
    const int byte = buffer[13];
    // Each arg() binds to its own literal before the parts are joined. Called on the joined text,
    // the first arg() would fill every %1 at once.
    line.message = QStringLiteral("Total Programming time is %1 ms\n").arg(total)
        + QStringLiteral("Total Flash Programming time is %1 ms\n").arg(flash)
        + QStringLiteral("Worst case successful flash page write time is %1 ms\n").arg(page)
        + QStringLiteral("Total Eeprom Programming time is %1ms\n").arg(eeprom)
        + QStringLiteral("Worst case successful Eeprom byte write time is %1ms\n").arg(byte);
    return true;
}

bool TQVRScript::timeResetLine(ScriptLine& line)
{
    echoCommand(line, cmd::TIME_RESET);
    uint8_t error = 0;
    const bool reset = Coms->WaitForAck(cmd::TIME_RESET, line.address, {}, error);
    line.message = reset ? QStringLiteral("Reset Time OK") : QStringLiteral("Failed to Reset time!");
    return reset;
}

bool TQVRScript::supplyCurrentLine(ScriptLine& line)
{
    echoCommand(line, cmd::SUPPLY_CURRENT);
    auto& buffer = PageBuffer[line.QVR];
    uint8_t error = 0;
    if (!Coms->WaitForData(cmd::SUPPLY_CURRENT, line.address, {}, buffer, SupplyCurrentReplySize, error)) {
        line.message = QStringLiteral("Failed to Get Supply current!");
        return false;
    }
    // Two unsigned 16-bit values, high byte first: 00 0C 00 2D reads as 12 mA before programming
    // and 45 mA supply.
    line.message = QStringLiteral("Pre-programming current was %1mA, Supply current was %2mA.")
                       .arg(qFromBigEndian<quint16>(buffer.data()))
                       .arg(qFromBigEndian<quint16>(buffer.data() + 2));
    return true;
}

bool TQVRScript::versionLine(ScriptLine& line)
{
    echoCommand(line, cmd::VERSION);
    auto& buffer = PageBuffer[line.QVR];
    uint8_t error = 0;
    if (!Coms->WaitForData(cmd::VERSION, line.address, {}, buffer, VersionReplySize, error)) {
        line.message = QStringLiteral("Failed to Get QVR Version!");
        return false;
    }
    // versionText gets a bare pointer without a length, so VersionReplySize has to cover all the
    // bytes it reads.
    line.message = versionText(buffer.data());
    return true;
}
