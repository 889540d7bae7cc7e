// The programmer's host-driven programming mode (state 33), in which the
// host drives the target step by step: the commands that are one exchange
// each, and the hand-over of the flash and EEPROM transfers.
#include "engine/QVRScript.h"

#include "engine/MessageTexts.h"
#include "engine/ScriptArguments.h"
#include "EventLoop.h"
#include "IntConvert.h"
#include "link/LinkSettingsGuard.h"
#include "files/UtilsVCL.h"
#include "record/DeviceFamily.h"

#include <algorithm>
#include <array>

namespace {

constexpr uint8_t AckByte = 0x06;
// The acknowledge sits at index 0 and decodeSignature reads up to index 8, so a signature reply
// needs all nine bytes; a shorter request would leave old buffer content in the last bytes of the
// signature.
constexpr int SignatureReplyBytes = 9;
constexpr uint32_t IspInitPauseMs = 100;
constexpr uint8_t DebugMarker = 0x15;
constexpr uint8_t DebugFollows = 0xAA;
// The limit counts the closing zero byte, so the longest text testModeEepromWriteLine accepts has
// 255 characters.
constexpr int TestModePayload = 256;

// The low 32 bits of a number, least significant byte first.
std::array<uint8_t, 4> lowFirst32(int64_t value)
{
    // The cast keeps the number modulo 2^32, so a negative value goes out in two's complement:
    // 0x1234 becomes 34 12 00 00 and -1 becomes FF FF FF FF. Higher bits are dropped without an
    // error.
    const auto bits = static_cast<uint32_t>(value);
    return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16),
            static_cast<uint8_t>(bits >> 24)};
}

// A missing or unreadable number becomes 0 and the caller is not told. ispInitLine relies on this:
// the plain "KISPISPInit" line carries no number and so counts as attempt 0.
int64_t numberOr0(const QByteArray& text)
{
    return platform::TryStrToInt64(text).value_or(0);
}

}  // namespace

bool TQVRScript::targetTransferLine(ScriptLine& line)
{
    // The lookup is not tested for null because ProcessLine has already found this same keyword
    // before it dispatched here. A call from elsewhere with an unlisted keyword would dereference
    // null.
    const int code = findKeyword(line.keyword)->code;
    const bool polled = code == cmd::KISP_POLLED_EEPROM_WRITE || code == cmd::KISP_POLLED_FLASH_WRITE;
    echoCommand(line, static_cast<uint8_t>(code), !polled);
    if (code == cmd::KISP_FLASH_WRITE || code == cmd::KISP_POLLED_FLASH_WRITE)
        line.tile.LogStage = 3;
    else if (code == cmd::KISP_EEPROM_WRITE || code == cmd::KISP_POLLED_EEPROM_WRITE)
        line.tile.LogStage = 4;
    // File names and text values keep the case the script gives them; the
    // polled writes take the line upper-cased.
    if (code == cmd::KISP_FLASH_READ || code == cmd::KISP_EEPROM_READ)
        return ReadData(code, line.QVR, line.original, line.message);
    return WriteData(code, line.QVR, polled ? line.text : line.original, line.message, line.stayOnLine);
}

bool TQVRScript::setAddressLine(ScriptLine& line)
{
    echoCommand(line, cmd::KISP_SET_ADDRESS);
    const QByteArray argument = trimmedField(line.text, 2, " ");
    if (argument.isEmpty()) {
        line.message = QStringLiteral("No Data Word have been passed.");
        return false;
    }
    // Text that is no number gets its own message, so the range test below deals only with real
    // numbers.
    const std::optional<int32_t> page = platform::TryStrToInt(argument);
    if (!page) {
        line.message = QStringLiteral("Invalid Data Word format has been passed.");
        return false;
    }
    // A page the pointer cannot hold is refused, never cut to 16 bits.
    if (*page < 0 || *page > 0xFFFF) {
        line.message = QStringLiteral("Address pointer ") + QString::fromLatin1(argument)
            + QStringLiteral(" is out of the programmer's range (0 to 0xFFFF).");
        return false;
    }
    // The address goes out high byte first, the opposite order to lowFirst32: 258 (0x0102) is sent
    // as 01 02.
    const uint8_t data[] = {static_cast<uint8_t>(*page >> 8), static_cast<uint8_t>(*page & 0xFF)};
    return exchangeAcknowledged(line, cmd::KISP_SET_ADDRESS, data);
}

// Takes the signature out of the reply still lying in the channel's PageBuffer, so it must run
// before another exchange reuses that buffer and after answerConfirmed has accepted the reply.
// signatureRead selects the byte order of the signature read command; false stands for the reply
// to the init command.
void TQVRScript::decodeSignature(int QVR, bool signatureRead)
{
    TZorq& tile = *StatusPanels[QVR];
    const std::array<uint8_t, PageBufferSize>& b = PageBuffer[QVR];
    // Widening to 64 bits comes first because the shifts below go up to 32 places beyond a 24-bit
    // value, which an int could not hold.
    const auto at = [&b](int i) { return static_cast<int64_t>(b[static_cast<size_t>(i)]); };
    if (!IsJtagFamily(tile.MicroType)) {
        // Outside the JTAG family seven bytes form one number, the first three above the last
        // four: 11 22 33 followed by 00 00 00 01 gives 0x11223300000001.
        tile.Signature = (at(2) << 16 | at(3) << 8 | at(4)) << 32 | at(5) << 24 | at(6) << 16 | at(7) << 8 | at(8);
        return;
    }
    // For the JTAG family the signature has three bytes and is 0 unless the tile asks for it. The
    // two commands differ in the order of the first two bytes: 11 22 33 at index 2 to 4 gives
    // 0x221133 after a signature read and 0x112233 after an init.
    if (!tile.ReadSignature)
        tile.Signature = 0;
    else if (signatureRead)
        tile.Signature = at(3) << 16 | at(2) << 8 | at(4);
    else
        tile.Signature = at(2) << 16 | at(3) << 8 | at(4);
    if (tile.ReadJTAGID)
        tile.JTAGReadID = static_cast<uint32_t>(at(5) << 24 | at(6) << 16 | at(7) << 8 | at(8));
}

// Called after a reply has arrived and before its content is stored in the tile, so that bytes
// belonging to another request never become this target's values. On refusal it replaces whatever
// message the line has set so far.
bool TQVRScript::answerConfirmed(ScriptLine& line)
{
    if (spoiltLines_.RepliesCurrent(line.QVR))
        return true;
    line.message = QStringLiteral("The programmer's answer could not be confirmed as its request's.");
    return false;
}

// Makes one try per script line. With three attempts allowed, "KISPISPInit" is try 0; its failure
// resets the programmer and inserts the entry sequence ending in "KISPISPInit 1", which may in
// turn insert "KISPISPInit 2". When that fails no try is left, and the line fails with "tried 3
// times".
bool TQVRScript::ispInitLine(ScriptLine& line)
{
    echoCommand(line, cmd::KISP_ISP_INIT);
    const auto attempt = static_cast<int>(numberOr0(trimmedField(line.text, 2, " ")));
    std::array<uint8_t, PageBufferSize>& reply = PageBuffer[line.QVR];
    uint8_t error = TQVRComs::ErrNone;
    // Read before the block below sets the link to a single attempt, since this is the number of
    // tries for the whole series of lines.
    const int attempts = Coms->Attempts;
    // A line whose number has already reached the limit sends nothing. With number 5 and a limit
    // of 3 it fails at once and reports 3 tries.
    const bool exchanged = attempt < attempts;
    if (exchanged) {
        bool entered = false;
        {
            // Each try is one exchange: a retry is scheduled as new script lines.
            LinkSettingsGuard restore(*Coms);
            Coms->Attempts = 1;
            platform::Sleep(IspInitPauseMs);
            // The first reply byte is looked at only when the exchange succeeded; an answer
            // without the acknowledge counts as a failed try, just like no answer.
            entered = Coms->WaitForData(cmd::KISP_ISP_INIT, line.address, {}, reply, SignatureReplyBytes, error)
                && reply[0] == AckByte;
        }
        // The signature is this target's only once the reply is known to be its request's.
        if (entered && !answerConfirmed(line))
            return false;
        if (entered) {
            line.message = QStringLiteral("Set Programming Mode OK and Read Signature");
            line.tile.BeenInKISPMode = true;
            // Only the acknowledge is wiped; decodeSignature starts at index 2, so the order of
            // these two lines does not matter to it.
            reply[0] = 0;
            decodeSignature(line.QVR, false);
            return true;
        }
        line.tile.Signature = 0;
        line.tile.JTAGReadID = 0;
        // The reset has the link's tries; the lines after it bring the
        // programmer back into the mode with its project for the next try.
        QString resetMessage;
        // The conditions run in this order so that the reset is sent only while a try remains, and
        // lines are inserted only after a reset that passed. Returning true lets the script walk
        // on into the inserted lines. If insertLines refuses because MaxInsertedLines would be
        // exceeded, the code falls through to the failure message.
        if (attempt + 1 < attempts && runNestedLine(line.QVR, "ResetQVR", resetMessage)
            && insertLines(line.QVR, programmingModeEntry(line.QVR, "KISPISPInit " + QByteArray::number(attempt + 1))))
            return true;
    }
    // The tries this channel's lines really made.
    line.message = QStringLiteral("Failed to Enter Programming Mode, tried %1 times!").arg(exchanged ? attempt + 1 : std::min(attempt, attempts));
    // Only what this line's own exchange brought is reported.
    if (!exchanged)
        return false;
    if (error == TQVRComs::ErrTimeout)
        line.message += timeoutAdvice(Coms->Timeout);
    // In a debug reply index 2 holds the count and the data begins at index 3: a count of 2 lists
    // the bytes at 3 and 4.
    if (reply[0] == DebugMarker && reply[1] == DebugFollows) {
        line.message += QStringLiteral("\nDebug Info - ");
        for (int i = 3; i < 3 + reply[2]; ++i)
            line.message += gIntToHex(QStringLiteral("0x"), 2, reply[static_cast<size_t>(i)]) + QStringLiteral(", ");
        // Takes off the ", " that follows the last byte.
        line.message.chop(2);
    }
    return false;
}

bool TQVRScript::signatureReadLine(ScriptLine& line)
{
    // Both values are cleared before the exchange, so a failed or unconfirmed read leaves zeros
    // and not the values of the previous target.
    line.tile.Signature = 0;
    line.tile.JTAGReadID = 0;
    echoCommand(line, cmd::KISP_SIGNATURE_READ, false);
    std::array<uint8_t, PageBufferSize>& reply = PageBuffer[line.QVR];
    uint8_t error = TQVRComs::ErrNone;
    if (!Coms->WaitForData(cmd::KISP_SIGNATURE_READ, line.address, {}, reply, SignatureReplyBytes, error)
        || reply[0] != AckByte) {
        line.message = QStringLiteral("Failed to Get Signature!");
        if (error == TQVRComs::ErrTimeout)
            line.message += timeoutAdvice(Coms->Timeout);
        return false;
    }
    if (!answerConfirmed(line))
        return false;
    line.message = QStringLiteral("Read Signature OK");
    reply[0] = 0;
    decodeSignature(line.QVR, true);
    return true;
}

// Serves several keywords that need nothing but an acknowledge: the table code of the keyword is
// itself the command byte sent, so a new keyword of this kind needs only a table entry.
bool TQVRScript::kispAcknowledgedLine(ScriptLine& line)
{
    const auto command = static_cast<uint8_t>(findKeyword(line.keyword)->code);
    const bool verbose = command == cmd::KISP_PRE_PROGRAMING_MODE || command == cmd::GO_KELDISP_MODE;
    echoCommand(line, command, verbose);
    return exchangeAcknowledged(line, command);
}

bool TQVRScript::readAddressLine(ScriptLine& line)
{
    echoCommand(line, cmd::KISP_READ_ADDRESS, false);
    uint8_t error = TQVRComs::ErrNone;
    const bool read = Coms->WaitForData(cmd::KISP_READ_ADDRESS, line.address, {}, PageBuffer[line.QVR], 2, error);
    line.message = read ? QStringLiteral("Read KISP Address OK..") : QStringLiteral("Failed to read KISP Address");
    // The success text is already set here; answerConfirmed replaces it if the reply is not this
    // request's. The address bytes themselves stay in PageBuffer.
    return read && answerConfirmed(line);
}

bool TQVRScript::oscCalReadLine(ScriptLine& line)
{
    // The command has no name of its own in the link's table.
    WriteLine(QStringLiteral("Console QDS - KISP_OSCAL_READ"), line.QVR, false);
    line.tile.OscCalByte = 0;
    // The argument goes out as four bytes, lowest first: "KISPOscalRead 1" sends 01 00 00 00, and
    // a line without a number sends four zeros.
    const std::array<uint8_t, 4> data = lowFirst32(numberOr0(trimmedField(line.text, 2, " ")));
    std::array<uint8_t, PageBufferSize>& reply = PageBuffer[line.QVR];
    uint8_t error = TQVRComs::ErrNone;
    // Must stay equal to the code of KISPOSCALREAD in the table of findKeyword, which is written
    // there as a bare number too.
    constexpr uint8_t OscCalRead = 45;
    if (!Coms->WaitForData(OscCalRead, line.address, data, reply, 2, error) || reply[0] != AckByte) {
        line.message = QStringLiteral("Failed to Read Oscillator calibration byte!");
        return false;
    }
    if (!answerConfirmed(line))
        return false;
    line.tile.OscCalByte = reply[1];
    line.message = QStringLiteral("Read Oscillator calibration byte");
    WriteLine(QStringLiteral("Console QDS - Read Calibration Byte = ") + gIntToHex(QStringLiteral("0x"), 2, reply[1]),
              line.QVR, false);
    return true;
}

bool TQVRScript::readPageLockBitsLine(ScriptLine& line)
{
    // A local buffer takes this reply, so the channel's PageBuffer keeps what an earlier command
    // put there.
    std::array<uint8_t, 6> reply{};
    uint8_t error = TQVRComs::ErrNone;
    if (!Coms->WaitForData(cmd::KISP_READ_PAGE_LOCK_BITS, line.address, {}, reply, 6, error) || reply[0] != AckByte) {
        line.message = QStringLiteral("Failed to read Page Lock Bytes!");
        WriteLine(QStringLiteral("Console QDS - Error failed to read AT91SAM7 FLASH Page Lock Bitss"), line.QVR, false);
        return false;
    }
    QString bits;
    // An 0xFF here marks the four lock bytes as unusable. The line still passes, and the text "Not
    // Valid" is stored in their place.
    if (reply[1] == 0xFF) {
        bits = QStringLiteral("Not Valid");
    } else {
        for (int i = 2; i < 6; ++i)
            bits += QLatin1Char('[') + gIntToHex(QStringLiteral("0x"), 2, reply[static_cast<size_t>(i)]) + QLatin1Char(']');
    }
    line.tile.KISPPageLockBits = bits;
    WriteLine(QStringLiteral("Console QDS - Read AT91SAM7 FLASH Page Lock Bits: ") + bits, line.QVR, false);
    return true;
}

bool TQVRScript::directSpiIoLine(ScriptLine& line)
{
    echoCommand(line, cmd::DIRECT_SPI_IO, false);
    const std::array<uint8_t, 4> data = lowFirst32(numberOr0(trimmedField(line.text, 2, " ")));
    std::array<uint8_t, PageBufferSize>& reply = PageBuffer[line.QVR];
    uint8_t error = TQVRComs::ErrNone;
    if (!Coms->WaitForData(cmd::DIRECT_SPI_IO, line.address, data, reply, 4, error)) {
        line.message = QStringLiteral("Failed to read calibartion byte!");
        return false;
    }
    line.message = QStringLiteral("Read Calibration Byte");
    // The destination is written as "@table.field=": from "@UNITS.CAL=" come table UNITS and field
    // CAL, both upper-cased because line.text is.
    const QByteArray destination = trimmedField(trimmedField(line.text, 2, "@"), 1, "=");
    const QString table = QString::fromLatin1(trimmedField(destination, 1, "."));
    const QString field = QString::fromLatin1(trimmedField(destination, 2, "."));
    // The last of the four reply bytes is stored as decimal text, 0x1F as "31". The line passes
    // only if the database write does.
    return DBData(false, line.QVR, table, field, QString::number(reply[3]), line.stayOnLine, line.message);
}

bool TQVRScript::testModeEepromWriteLine(ScriptLine& line)
{
    echoCommand(line, cmd::TEST_MODE_EEPROM_WRITE, false);
    // The value has two sources: the database field named after "@", or else the third word of the
    // line. The word comes upper-cased and ends at the next space.
    const QByteArray type = trimmedField(line.text, 2, " ");
    const QByteArray field = trimmedField(line.text, 2, "@");
    QByteArray value;
    if (!field.isEmpty()) {
        QString stored;
        if (!GetWriteData(line.QVR, stored, QString::fromLatin1(field))) {
            line.message = QStringLiteral("Failed to find Field ") + QString::fromLatin1(field) + QStringLiteral(" in DB");
            return false;
        }
        value = stored.toLatin1();
    } else {
        value = trimmedField(line.text, 3, " ");
    }
    // Only a text is defined, and it must fit the payload with its zero byte.
    if (type != "STRING") {
        line.message = QStringLiteral("Test mode data type ") + QString::fromLatin1(type) + QStringLiteral(" is not supported.");
        return false;
    }
    // Equality is refused as well, because the zero byte needs a place: 255 characters fill the
    // payload exactly and 256 would overrun it.
    if (value.size() >= TestModePayload) {
        line.message = QStringLiteral("Test mode data longer than %1 characters.").arg(TestModePayload - 1);
        return false;
    }
    std::array<uint8_t, TestModePayload> payload;
    payload.fill(0xFF);
    std::copy(value.begin(), value.end(), payload.begin());
    // Only the text and its zero byte are sent, not the 0xFF fill: "AB" goes out as 41 42 00, and
    // an empty value as a single 00.
    payload[static_cast<size_t>(value.size())] = 0x00;
    return exchangeAcknowledged(line, cmd::TEST_MODE_EEPROM_WRITE,
                                std::span<const uint8_t>(payload).first(static_cast<size_t>(value.size() + 1)));
}
