// Control of the link and of the programmers outside the run of scripts:
// the port test, the uploader's link switches, the change of the line's
// rate, and the single-command services (reset, calibration, identifier,
// keypad lock).
#include "engine/QVRScript.h"

#include "Dialogs.h"
#include "EventLoop.h"
#include "RegistryStore.h"

#include <array>

namespace {

// RestoreBaudRate brings the line back to this rate, and TestComPort records it as TempBaudRate
// when a port fails above SafeBaud. It has to stay one of the rates ConvertBaudRate knows, because
// the programmers are told the rate by its code.
constexpr int DefaultBaud = 38400;
// The highest rate every PC port takes; above it the port is tried first.
constexpr int SafeBaud = 115200;
constexpr uint32_t PortSettleMs = 100;
constexpr uint32_t RateChangeTicks = 3;
// Travels high byte first in both keypad services: 0x000E goes out as 0x00, 0x0E.
constexpr uint16_t KeypadLockAddress = 0x000E;
constexpr uint8_t KeypadLocked = 0xFF;
constexpr uint8_t KeypadUnlocked = 0xAA;

// The error code of the exchange is dropped here, so the services built on this can say only
// whether the programmer acknowledged.
bool acknowledged(TQVRComs& coms, char address, uint8_t command, std::span<const uint8_t> data)
{
    uint8_t error = 0;
    return coms.WaitForAck(command, address, data, error);
}

// A step of -1 (down) or +1 (up) as one signed byte.
uint8_t stepByte(bool down)
{
    return down ? 0xFF : 0x01;
}

}  // namespace

// A console run gets the text as an output line, with -1 in place of a channel, since a message
// box would hold it until someone answered.
void TQVRScript::reportControlError(const QString& message)
{
    if (ConsoleRun)
        WriteLine(message, -1, false);
    else
        platform::MessageDlg(message, platform::DialogType::Error, platform::mbOK);
}

// Once a test has passed, later calls return at once without touching the port. Whoever changes
// the rate must therefore clear PortChecked, or the new setting is never tried. A failed test
// leaves it clear, so the next call tries again.
bool TQVRScript::TestComPort(bool /*flag*/)
{
    if (PortChecked)
        return true;
    if (Coms->PortName().isEmpty()) {
        platform::MessageDlg(QStringLiteral("No valid communication ports were found on this computer.\n"
                                            "Please close Quistor and install a serial communication port!"),
                             platform::DialogType::Error, platform::mbOK);
        PortChecked = false;
        return false;
    }
    WriteLine(QStringLiteral("Console QDS - OPENING COM PORT"), -1, true);
    // Reopening applies the present settings, the rate above all.
    Coms->SetOpen(false);
    platform::Sleep(PortSettleMs);
    try {
        if (!Coms->Open()) {
            Coms->SetOpen(true);
            platform::Sleep(PortSettleMs);
        }
    } catch (const platform::EComPortError& error) {
        const QString port = Coms->PortDisplayName();
        const QString rate = QString::number(Coms->Baud());
        // Only a refused rate gets the advice to lower it; any other port error shows the driver's
        // own reason instead.
        const QString message = dynamic_cast<const platform::ERateRefused*>(&error)
            ? QStringLiteral("Unable to use ") + port + QStringLiteral(" at the selected Baud Rate.\nSelected Baud Rate:\t ")
                + rate
                + QStringLiteral(".\nMaximum supported Baud Rate:\t115,200.\n\nPlease lower the Baud rate or select a "
                                 "different COM port.")
            : QStringLiteral("Unable to use ") + port + QStringLiteral(" at baudrate ") + rate
                + QStringLiteral(".\nPlease change to another serial port.\n") + QString::fromLocal8Bit(error.what());
        reportControlError(message);
        // A failure at 230400 records 38400 under the port's name; one at 115200 or below records
        // nothing. The trial in IncreaseBaudRate comes through here too, with the faster rate
        // already set.
        if (Coms->Baud() > SafeBaud)
            platform::RegistryStore(QStringLiteral("Software\\Corvane\\Tools"))
                .WriteString(port, QStringLiteral("TempBaudRate"), QString::number(DefaultBaud));
        PortChecked = false;
        // The handler is called only for this kind of error, and after PortChecked is cleared, so
        // it finds the port marked as untested.
        if (dynamic_cast<const platform::EBadId*>(&error) && OnComPortError)
            OnComPortError(nullptr);
        return false;
    }
    PortChecked = true;
    WriteLine(QStringLiteral("Console QDS - COM PORT OPEN"), -1, true);
    return true;
}

QString TQVRScript::GetArgString() const
{
    // A port without a number travels as its device name.
    const QString port = Coms->ComNumber() > 0 ? QString::number(Coms->ComNumber()) : Coms->PortName();
    return QStringLiteral("/COMPORT=") + port + QStringLiteral(" /TIMEOUT=") + QString::number(Coms->Timeout)
        + QStringLiteral(" /RETRY=") + QString::number(Coms->Attempts) + QStringLiteral(" /ADDRESS0=")
        + QLatin1Char(StatusPanels[0]->AddressChar());
}

// Gives the one-byte code that CHANGE_BAUD_RATE carries, so 115200 travels as 3. The rate must be
// one of the five listed; -1 marks any other.
int TQVRScript::ConvertBaudRate(int rate)
{
    switch (rate) {
    case 38400:
        return 0;
    case 57600:
        return 1;
    case 76800:
        return 2;
    case 115200:
        return 3;
    case 230400:
        return 4;
    default:
        return -1;
    }
}

// Serves a decrease as well as an increase. The order matters: the first programmer must answer at
// the old rate, the PC port is tried if the rate is above SafeBaud, the programmers are told, and
// only then does the PC follow.
bool TQVRScript::IncreaseBaudRate(int rate)
{
    const int oldRate = Coms->Baud();
    if (!GetSystemStatusRetried(0)) {
        reportControlError(QStringLiteral("Failed to communicate with attached programmer!\n")
                           + TQVRComs::GetCommsError(static_cast<uint8_t>(StatusPanels[0]->GetCommsErrorStatus()))
                           + QLatin1Char('.'));
        return false;
    }
    if (rate > SafeBaud) {
        // Not every PC port goes that fast: try it before the programmers move.
        Coms->SetOpen(false);
        Coms->SetBaud(rate);
        // Without this TestComPort would return true at once and the trial would prove nothing.
        PortChecked = false;
        const bool usable = TestComPort(true);
        Coms->SetOpen(false);
        // The programmers still listen at the old rate, so the command below has to go out at it.
        // If the trial failed, the port stays closed at the old rate and the next TestComPort
        // reopens it.
        Coms->SetBaud(oldRate);
        PortChecked = false;
        if (!usable)
            return false;
    }
    const std::array<uint8_t, 1> code{static_cast<uint8_t>(ConvertBaudRate(rate))};
    // A single programmer can acknowledge, so its refusal is noticed while the PC is still at the
    // old rate.
    if (iNumQVR > 1) {
        // Nobody answers a broadcast: a programmer that missed it stays behind.
        Coms->SendMessageA(TQVRComs::BroadcastAddress, cmd::CHANGE_BAUD_RATE, code);
        Coms->DelayTicks(RateChangeTicks);
    } else if (!acknowledged(*Coms, StatusPanels[0]->AddressChar(), cmd::CHANGE_BAUD_RATE, code)) {
        reportControlError(QStringLiteral(
            "Operation: Change BAUD Rate\nResult: FAIL\n\nIt was not possible to change the communications BAUD rate of "
            "the attached programmer(s) to the faster baud rate specified.\n\nPlease try changing the Baud Rate to "
            "38,400 and then try again.\nIf this does not work, try power cycling the programmer as this will set the "
            "Baud Rate back to 38,400."));
        return false;
    }
    // Set any earlier, the command itself would leave at a rate the programmers do not use yet.
    Coms->SetBaud(rate);
    Coms->DelayTicks(RateChangeTicks);
    // Goes out at the new rate, so only programmers that made the change can take it.
    Coms->SendMessageA(TQVRComs::BroadcastAddress, cmd::CLEAR_COMMS_ERRORS);
    Coms->DelayTicks(RateChangeTicks);
    // The trial above may have cleared this; set again, it keeps the next TestComPort from
    // reopening a working port.
    PortChecked = true;
    WriteLine((oldRate > rate ? QStringLiteral("Console QDS - Programmer Baud rate decreased to ")
                              : QStringLiteral("Console QDS - Programmer Baud rate increased to "))
                  + QString::number(rate),
              -1, false);
    return true;
}

// Broadcasts even to a single programmer and waits for no answer, so the PC returns to the default
// rate whether or not the programmers followed.
void TQVRScript::RestoreBaudRate()
{
    if (Coms->Baud() == DefaultBaud)
        return;
    const std::array<uint8_t, 1> code{static_cast<uint8_t>(ConvertBaudRate(DefaultBaud))};
    Coms->SendMessageA(TQVRComs::BroadcastAddress, cmd::CHANGE_BAUD_RATE, code);
    // The pause comes before the port is closed, which could otherwise cut the command short.
    Coms->DelayTicks(RateChangeTicks);
    WriteLine(QStringLiteral("Console QDS - Baud rate returned back to ") + QString::number(DefaultBaud), -1, false);
    // The next user of the port opens it again at the rate now set.
    Coms->SetOpen(false);
    Coms->SetBaud(DefaultBaud);
    PortChecked = false;
}

// True means the programmer acknowledged the command; nothing here waits for the reset to finish.
bool TQVRScript::ResetQVR(int QVR)
{
    static constexpr std::array<uint8_t, 2> ResetKey{0xAA, 0x55};
    return acknowledged(*Coms, StatusPanels[QVR]->AddressChar(), cmd::RESET_QVR, ResetKey);
}

bool TQVRScript::SetupPSUCalib(int QVR, uint8_t value)
{
    return acknowledged(*Coms, StatusPanels[QVR]->AddressChar(), cmd::SETUP_PSU_CAL, std::array{value});
}

// Each call moves the value by one step: down sends 0xFF, up sends 0x01.
bool TQVRScript::AdjustPSUValue(int QVR, bool down)
{
    return acknowledged(*Coms, StatusPanels[QVR]->AddressChar(), cmd::ADJUST_PSU_VALUE, std::array{stepByte(down)});
}

// Only the acknowledgement comes back, no calibration value.
bool TQVRScript::AutoCalibratePSU(int QVR)
{
    static constexpr std::array<uint8_t, 2> CalibrationKey{0xAA, 0x55};
    return acknowledged(*Coms, StatusPanels[QVR]->AddressChar(), cmd::AUTO_CALIBRATE_PSU, CalibrationKey);
}

bool TQVRScript::SetupVppCalib(int QVR, uint8_t value)
{
    return acknowledged(*Coms, StatusPanels[QVR]->AddressChar(), cmd::SETUP_VPP_CAL, std::array{value});
}

bool TQVRScript::AdjustVppValue(int QVR, bool down)
{
    return acknowledged(*Coms, StatusPanels[QVR]->AddressChar(), cmd::ADJUST_VPP_VALUE, std::array{stepByte(down)});
}

bool TQVRScript::AutoCalibrateVpp(int QVR)
{
    static constexpr std::array<uint8_t, 2> CalibrationKey{0xAA, 0x55};
    return acknowledged(*Coms, StatusPanels[QVR]->AddressChar(), cmd::AUTO_CALIBRATE_VPP, CalibrationKey);
}

bool TQVRScript::StoreVppCalib(int QVR, uint8_t value)
{
    return acknowledged(*Coms, StatusPanels[QVR]->AddressChar(), cmd::STORE_ABSOLUTE_VPP_CAL, std::array{value});
}

// An id of 7 is sent as '7', 10 as 'A' (10 + 55 = 65) and 35 as 'Z'. Ids have to lie between 0 and
// 35 to stay within digits and capital letters.
bool TQVRScript::StoreGID(int QVR, int id)
{
    // Named as node addresses are: digits, then letters from 10 on.
    const uint8_t character = id < 10 ? static_cast<uint8_t>(QByteArray::number(id).at(0)) : static_cast<uint8_t>(id + 55);
    std::array<uint8_t, 2> reply{};
    uint8_t error = 0;
    // An acknowledgement alone is not enough: the second reply byte must repeat the character
    // sent. The reply is looked at only once WaitForData has succeeded.
    return Coms->WaitForData(cmd::STORE_GID, StatusPanels[QVR]->AddressChar(), std::array{character}, reply, 2, error)
        && reply[0] == TQVRComs::Ack && reply[1] == character;
}

bool TQVRScript::SetLockKeyPad(int QVR, bool lock)
{
    // Address first, then the value: locking sends 0x00, 0x0E, 0xFF.
    const std::array<uint8_t, 3> data{KeypadLockAddress >> 8, KeypadLockAddress & 0xFF,
                                      lock ? KeypadLocked : KeypadUnlocked};
    return acknowledged(*Coms, StatusPanels[QVR]->AddressChar(), cmd::EEPROM_WRITE, data);
}

// The result tells whether the read succeeded, not whether the keypad is locked. After a failed
// read, locked keeps the value the caller gave it.
bool TQVRScript::GetLockKeyPad(int QVR, bool& locked)
{
    const std::array<uint8_t, 3> data{KeypadLockAddress >> 8, KeypadLockAddress & 0xFF, 1};
    std::array<uint8_t, 1> reply{};
    uint8_t error = 0;
    if (!Coms->WaitForData(cmd::EEPROM_READ, StatusPanels[QVR]->AddressChar(), data, reply, 1, error))
        return false;
    // Only 0xFF counts as locked; any other stored byte, not just 0xAA, reads as unlocked.
    locked = reply[0] == KeypadLocked;
    return true;
}
