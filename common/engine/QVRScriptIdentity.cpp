// What is attached to a channel: the programmer's firmware version and
// model, its serial number, the test of the firmware against the minimum
// with the operator's warnings, and the texts around them.
#include "engine/QVRScript.h"

#include "ComPort.h"
#include "Dialogs.h"
#include "engine/MessageTexts.h"
#include "EventLoop.h"
#include "files/UtilsVCL.h"
#include "record/DeviceFamily.h"

#include <QLocale>
#include <QtEndian>
#include <cmath>

namespace {

// The type letter is the last of these four bytes; versionText receives the whole reply.
constexpr int VersionReplySize = 4;
// A programmer left in its text protocol needs a moment before it listens.
constexpr uint32_t TextProtocolPauseMs = 1000;
constexpr uint32_t SerialNumberAt = 4;

// The model a version reply's type letter names.
TProgTypes modelOfTypeLetter(uint8_t letter)
{
    // Case matters: 'M' and 'm' are different models, as are 'F' and 'f'. A letter not listed
    // gives ptNotKnown, which GetFirmwareVersion still reports as a successful read.
    switch (letter) {
    case 'B':
    case 'F':
    case 'H':
        return ptRQ2000A;
    case 'M':
        return ptQVR3;
    case 'E':
    case 'e':
        return ptVANTOR5;
    case 'f':
        return ptRQ2003;
    case 'm':
        return ptQVR3TAV2;
    case 'K':
        return ptPindle;
    case 'G':
        return ptRQ2009;
    case 'i':
        return ptQVR4TAV1;
    case 'j':
        return ptVANTOR5TAV3;
    case 'k':
        return ptKestro;
    case 'n':
        return ptKestro3;
    case 'P':
    case 'p':
        return ptQVR;
    default:
        return ptNotKnown;
    }
}

QString decimalText(double value)
{
    // Uses the default locale, the same one TestVersion parses with, so a number shown to the
    // operator has the decimal sign that would be read back. Fifteen significant digits keep
    // binary rounding out of the text: 2.1 does not become 2.1000000000000001.
    return QLocale().toString(value, 'g', 15);
}

// Asks, unless the operator has turned the warnings off; Yes turns them off.
void warn(const QString& text, platform::DialogType type, bool& warnings)
{
    if (warnings && platform::MessageDlg(text, type, platform::mbYes | platform::mbNo) == platform::mbYes)
        warnings = false;
}

}  // namespace

bool TQVRScript::GetFirmwareVersion(int QVR, TProgTypes& model)
{
    TZorq& tile = *StatusPanels[QVR];
    std::array<uint8_t, VersionReplySize> reply{};
    uint8_t error = 0;
    if (!Coms->WaitForData(cmd::VERSION, tile.AddressChar(), {}, reply, VersionReplySize, error)) {
        model = ptNotKnown;
        return false;
    }
    const TProgTypes found = modelOfTypeLetter(reply[3]);
    // ProgrammerType is one member for all channels, so it holds the model that answered last, on
    // whichever channel. A failed read leaves it as it was, although the caller's model is set to
    // ptNotKnown.
    ProgrammerType = found;
    model = found;
    tile.SetVersionNumber(versionText(reply.data()));
    return true;
}

// Asks for the version in binary first and, if that fails, tries to switch the programmer out of
// its text protocol and asks again. The caller's model is written only on success. With
// showMessages false the same steps run without a dialog.
bool TQVRScript::GetVersion(int QVR, TProgTypes& model, bool showMessages, bool setMachineName)
{
    TZorq& tile = *StatusPanels[QVR];
    TProgTypes found = ptNotKnown;
    bool answered = GetFirmwareVersion(QVR, found);
    if (!answered) {
        // The programmer may be in its text protocol: switch it back.
        platform::Sleep(TextProtocolPauseMs);
        QByteArray reply;
        bool switched = false;
        try {
            switched = Coms->SendSimpleText(tile.AddressChar(), "GO BINARY\r\n", "OK\r\n", reply);
        } catch (const platform::EComPortError&) {
            // The port itself failed: open it again and try once more.
            PortChecked = false;
            if (!TestComPort(true)) {
                if (showMessages)
                    platform::MessageDlg(GetCommsErrorMessage(QVR), platform::DialogType::Error, platform::mbOK);
                return false;
            }
            // This second send stands inside the handler, so a further port error is not caught
            // here and passes to the caller.
            switched = Coms->SendSimpleText(tile.AddressChar(), "GO BINARY\r\n", "OK\r\n", reply);
        }
        if (switched) {
            if (showMessages)
                platform::MessageDlg(QStringLiteral("This programmer was configured for ASCII Text communications protocol,\n"
                                                    "but has now been switch back to binary mode!\n\n"
                                                    "To convert back to binary mode click Programmer->Options->ASCII Text "
                                                    "Communications Protocol"),
                                     platform::DialogType::Information, platform::mbOK);
            // The switch alone does not count as an answer: the version must now be read in
            // binary, and if that fails too the common error path below is taken.
            answered = GetFirmwareVersion(QVR, found);
        }
    }
    if (!answered) {
        if (showMessages)
            platform::MessageDlg(GetCommsErrorMessage(QVR), platform::DialogType::Error, platform::mbOK);
        return false;
    }
    // The text before "@" names the programmer in the results rows and in
    // the claims of rows: the node number there keeps two programmers of
    // one model apart.
    if (setMachineName)
        tile.SetMachineName(QStringLiteral("%1-%2 @address:%2").arg(GetProgDescription(found)).arg(tile.AddressNode()));
    model = found;
    return true;
}

// Fails only when the programmer does not answer or its major version is too low. A lower minor
// version brings a warning but passes, and the operator's reply changes just the warnings flag,
// not the result.
bool TQVRScript::TestVersion(int QVR, TProgTypes& model, bool showMessages, bool& warnings)
{
    if (!GetVersion(QVR, model, showMessages, true))
        return false;
    const QString number = StripVersionNumber(StatusPanels[QVR]->GetVersionNumber());
    bool converted = false;
    const double version = QLocale().toDouble(number, &converted);
    // A version text the locale cannot read is not held against the programmer.
    if (!converted)
        return true;
    const double minimum = GetMinVersion(model);
    // Compares whole-number parts: firmware 3.9 against a minimum of 4.1 fails the test, while 3.5
    // against 3.9 goes on to the milder check below.
    if (std::trunc(minimum) > std::trunc(version)) {
        warn(QStringLiteral("Warning, your programmer firmware is out-of-date.\n\nProgrammer Firmware Version: ") + decimalText(version)
                 + QStringLiteral("\nMinimum Firmware Version: ") + decimalText(minimum)
                 + QStringLiteral("\n\nTo upgrade your programmer firmware, please consult the ") + QChar(0x2018)
                 + QStringLiteral("Firmware update instructions") + QChar(0x2019)
                 + QStringLiteral(" in program files\\corvane\\firmware.\nIf you have any questions, please email ")
                 + QLatin1String(SupportEmail) + QStringLiteral(".\n\nWould you like to ignore any further warnings?"),
             platform::DialogType::Error, warnings);
        return false;
    }
    // Reached only when the major version is high enough, so what is left is a shortfall in the
    // fraction.
    if (version < minimum) {
        const QString details = QStringLiteral("Programmer:\t") + GetProgDescription(model)
            + QStringLiteral("\nCurrent firmware version ") + number + QStringLiteral("\nLatest firmware version ")
            + decimalText(minimum)
            + (version > 3.0 ? QStringLiteral("\n\nPlease use the 'Fendrel' utility to upgrade your programmer firmware.")
                             : QStringLiteral("\n\nPlease use the 'Flenbit' utility to upgrade your programmer firmware."));
        warn(QStringLiteral("Warning!!! The attached programmer is running outdated firmware,\nplease contact Corvane for an "
                            "upgrade.\n\n")
                 + details + QStringLiteral("\n\nWould you like to ignore any further warnings?"),
             platform::DialogType::Information, warnings);
    }
    return true;
}

QString TQVRScript::GetProgDescription(TProgTypes type) const
{
    // Model 0 with a "B" firmware is the B variant; channel 0's version
    // decides, whichever programmer the model came from.
    if (type == ptRQ2000A && StatusPanels[0]) {
        // The letter is looked for at index 12, the thirteenth character of the stored version
        // text; the length is tested first so that a short or empty text is never indexed past its
        // end.
        const QString version = StatusPanels[0]->GetVersionNumber();
        if (version.size() > 12 && version[12] == QLatin1Char('B'))
            return QStringLiteral("RQ2000B");
    }
    // The leading :: is essential: without it the name would resolve to this member and call
    // itself without end.
    return ::GetProgDescription(type);
}

QString TQVRScript::StripVersionNumber(const QString& version)
{
    // Catches both a text without a space (-1) and one that begins with a space (0); these are
    // returned unchanged.
    if (version.indexOf(QLatin1Char(' ')) < 1)
        return version;
    const QString number = gGetWord(version, 2, QStringLiteral(" "));
    // The last character of the second word is dropped whatever it is: "V 2.10B" gives "2.10",
    // which TestVersion can then read as a number.
    return number.left(number.size() - 1);
}

bool TQVRScript::GetSerialNo(int QVR, uint32_t& serial)
{
    // Clears the channel's buffer first, so bytes of an earlier command cannot be taken for a
    // serial number.
    PageBuffer[QVR].fill(0);
    QString message;
    // The nested command passes through ProcessLine like a script line, so it can also fail
    // because the run was aborted. Its message is dropped and serial is left untouched.
    if (!runNestedLine(QVR, "READTOPFLASH", message))
        return false;
    // Four bytes, lowest first and independent of the host's byte order: 78 56 34 12 at index 4 to
    // 7 gives 0x12345678.
    serial = qFromLittleEndian<quint32>(PageBuffer[QVR].data() + SerialNumberAt);
    return true;
}

bool TQVRScript::GetSerialNumber(int QVR)
{
    TZorq& tile = *StatusPanels[QVR];
    uint32_t serial = 0;
    const bool read = GetSerialNo(QVR, serial);
    // A failed read stores all ones instead of keeping the former programmer's number.
    tile.SerialNo = read ? serial : 0xFFFFFFFFu;
    return read;
}

QString TQVRScript::GetCommsErrorMessage(int QVR) const
{
    return QStringLiteral("Error could not detect attached programmer, using:\n\nCom Port:\t") + Coms->PortDisplayName()
        + QStringLiteral("\nBaud Rate:\t") + QString::number(Coms->Baud()) + QStringLiteral("\nAddress:\t")
        + QString::number(StatusPanels[QVR]->AddressNode()) + QStringLiteral("\nTimeout:\t") + QString::number(Coms->Timeout)
        + QStringLiteral("ms.\n\nPlease try using the <Detect Programmer> function as the programmer may not be on the "
                         "specified communications address.");
}

bool TQVRScript::CanReadCurrent(TProgTypes type)
{
    return type == ptQVR3TAV2 || type == ptQVR4TAV1 || type == ptKestro || type == ptKestro3;
}

bool TQVRScript::ISSAM7Device(std::span<const uint8_t> device)
{
    constexpr size_t FamilyAt = 7783;
    constexpr size_t Sam7FlagAt = 8951;
    // Testing the larger offset covers both reads below, since 7783 lies before 8951. The data
    // must have at least 8952 bytes; anything shorter counts as not being such a device.
    if (device.size() <= Sam7FlagAt)
        return false;
    return IsJtagFamily(device[FamilyAt]) && device[Sam7FlagAt] != 0;
}
