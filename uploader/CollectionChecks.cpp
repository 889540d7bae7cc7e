/*
 * Decides whether a project may go into a programmer and which warnings the operator gets about
 * features newer than the programmer's firmware. FeatureWarnings reads fixed offsets of the
 * project's header and configuration records, turns the stored minimum firmware text into a number
 * through VersionValue, and compares the running version with a threshold per feature. The model
 * checks are plain lookups by type. No state is kept between calls, so their order doesn't matter.
 */
#include "CollectionChecks.h"

#include "engine/QVRScript.h"
#include "record/DeviceFamily.h"

#include <QLocale>
#include <QtEndian>
#include <utility>

namespace {

// The offsets down to SpiWordAt count bytes within a record's data. The device id and the minimum
// firmware text come from the header record, the others from the configuration record.
constexpr int DeviceIdAt = 127;
constexpr int MinimumFirmwareAt = 227;
// Exclusive end: the text takes bytes 227 to 238, at most 12 characters, and needs no terminating
// zero when it fills them.
constexpr int MinimumFirmwareEnd = 239;
constexpr int DeviceKindAt = 52;
constexpr int OptionWordAt = 76;
constexpr int ChainByte1At = 78;
constexpr int ChainByte2At = 79;
constexpr int EepromPageAt = 85;
constexpr int ArmByteAt = 105;
constexpr int SpiWordAt = 128;

constexpr uint16_t ReadyBusyPolling = 0x0001;
constexpr uint16_t JtagIdCheck = 0x0008;
// Tested in the word at SpiWordAt, not in the options word like the two masks above. The device
// kind decides which of its two meanings applies.
constexpr uint16_t HardwareSpiOrFastJtag = 0x0200;
constexpr uint8_t AvrKind = 0;
constexpr uint32_t At89s8253 = 510;

// Fifteen significant digits hide binary rounding, and trailing zeros are dropped: 3.07 prints as
// "3.07", 4.00 as "4".
QString shortest(double value)
{
    return QString::number(value, 'g', 15);
}

const char* const HardwareSpi = "Warning:  This project will use the 'Hardware SPI' algorithm to program the Target IC.";
const char* const Needs307 = "This functionality is only supported in firmware 3.07 or above.";
const char* const Install307 = "Please make sure that firmware 3.07 is installed in any programmer which will be used with this project.";

}  // namespace

bool IsCompatibleProgType(TProgTypes project, TProgTypes attached)
{
    // Each pair reads {built for, attached} and holds in that direction only; a two-way match
    // needs both orders listed. A ptRQ2003 project may go into a ptRQ2009, but not the reverse.
    static constexpr std::pair<TProgTypes, TProgTypes> Shared[] = {
        {ptRQ2003, ptRQ2009}, {ptVANTOR5, ptVANTOR5TAV3}, {ptVANTOR5TAV3, ptVANTOR5},
        {ptKestro, ptKestro3}, {ptKestro3, ptKestro},     {ptQVR3TAV2, ptQVR4TAV1},
    };
    if (project == attached)
        return true;
    for (const auto& [built, accepting] : Shared)
        if (built == project && accepting == attached)
            return true;
    return false;
}

bool TakesOneProjectOrAChain(TProgTypes type)
{
    return type == ptVANTOR5 || type == ptPindle || type == ptVANTOR5TAV3;
}

std::optional<double> VersionValue(const QString& text)
{
    // Firmware versions are written with a point whatever the user's locale.
    bool ok = false;
    // The text is read as a decimal fraction, not as major and minor parts: "3.1" equals "3.10"
    // and ranks above "3.07". Empty text fails to convert and gives no value.
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok ? std::optional(value) : std::nullopt;
}

QStringList FeatureWarnings(std::span<const uint8_t, PageRecord::DataSize> header,
                            std::span<const uint8_t, PageRecord::DataSize> config, double version, TProgTypes attached)
{
    QStringList warnings;
    QByteArray minimumText;
    for (int i = MinimumFirmwareAt; i < MinimumFirmwareEnd && header[i] != 0; ++i)
        minimumText += static_cast<char>(header[i]);
    // An empty or unreadable minimum becomes 0, which the check below takes as no requirement.
    const double minimum = VersionValue(QString::fromLatin1(minimumText)).value_or(0);
    const uint8_t kind = config[DeviceKindAt];
    // The configuration words are stored high byte first, so the 0x0001 and 0x0008 options sit in
    // byte 77, and the 0x0200 flag is bit 1 of byte 128.
    const uint16_t options = qFromBigEndian<quint16>(config.data() + OptionWordAt);
    const bool spiOrFastJtag = (qFromBigEndian<quint16>(config.data() + SpiWordAt) & HardwareSpiOrFastJtag) != 0;
    // Unlike those words, the device id is stored low byte first, in header bytes 127 to 130.
    const uint32_t device = qFromLittleEndian<quint32>(header.data() + DeviceIdAt);

    if (minimum > 0 && minimum > version) {
        QByteArray name;
        for (int i = 0; i < ProjectConfig::NameSize && config[i] != 0; ++i)
            name += static_cast<char>(config[i]);
        warnings << QStringLiteral("Warning, your programmer firmware is out-of-date.\n\nProgrammer Firmware Version: ")
                        + shortest(version) + QStringLiteral("\nThe project '") + QString::fromLatin1(name)
                        + QStringLiteral("' requires a Minimum Firmware Version: ") + shortest(minimum)
                        + QStringLiteral("\n\nTo upgrade your programmer firmware, please consult the ") + QChar(0x2018)
                        + QStringLiteral("Firmware update instructions") + QChar(0x2019)
                        + QStringLiteral(" in program files\\corvane\\firmware.\nIf you have any questions, please email ")
                        + QLatin1String(SupportEmail) + QLatin1Char('.');
    }
    const bool hardwareSpi = !IsJtagFamily(kind) && spiOrFastJtag;
    // The device-specific case must come first. On firmware 3.05 an AT89S8253 project is warned
    // here while other hardware SPI projects pass; on 3.03 this device gets only this text, not
    // the general one below.
    if (hardwareSpi && version < 3.07 && device == At89s8253) {
        warnings << QLatin1String(HardwareSpi)
                        + QStringLiteral("This functionality for the device AT89S8253 is only supported in firmware 3.07 or above.\n")
                        + QLatin1String(Install307) + QLatin1Char('\n')
                        + QStringLiteral("If you want this project to work with any version of firmware below 3.04, change the "
                                         "'SPI Mode' from 'Hardware SPI' to 'Software SPI'.");
    } else if (hardwareSpi && version < 3.04) {
        warnings << QLatin1String(HardwareSpi) + QStringLiteral("This functionality is only supported in firmware 3.04 or above.\n")
                        + QStringLiteral("Please make sure that firmware 3.04 is installed in any programmer which will be used "
                                         "with this project.\n")
                        + QStringLiteral("If you want this project to work with any version of firmware below 3.04, change the "
                                         "'SPI Mode' from 'Hardware SPI' to 'Software SPI'.");
    }
    // Both chain bytes must be nonzero; one alone doesn't count as a chain.
    if (version < 3.07 && IsJtagFamily(kind) && config[ChainByte1At] != 0 && config[ChainByte2At] != 0)
        warnings << QStringLiteral("Warning:  This project will attempt to program a JTAG device which is part of a 'JTAG Chain'.\n")
                        + QLatin1String(Needs307) + QLatin1String(Install307);
    if (version < 3.07 && (options & JtagIdCheck) != 0)
        warnings << QStringLiteral("Warning:  This project will attempt to read / verify the 'JTAG ID' from the Target IC.\n")
                        + QLatin1String(Needs307) + QLatin1String(Install307)
                        + QStringLiteral("If you want this project to work with any version of firmware below 3.07, disable the "
                                         "'JTAG ID' check and then re-compile the project.");
    // Page sizes 0 and 1 raise no warning; from 2 up the size is quoted in the text.
    if (version < 3.07 && kind == AvrKind && config[EepromPageAt] > 1)
        warnings << QStringLiteral("Warning:  The 'EEPROM Page Size' has been set to ") + QString::number(config[EepromPageAt])
                        + QStringLiteral(" bytes in this project. This means that the project will now only work on firmware "
                                         "3.07 or above. Please ensure that your programmer(s) are upgraded to this firmware "
                                         "version.  If you want to run this project on programmers running older versions of "
                                         "firmware, set the 'EEPROM Page Size' to '1 byte' in the project and then recompile "
                                         "the project.\n");
    if (version < 3.07 && kind == AvrKind && (options & ReadyBusyPolling) != 0)
        warnings << QStringLiteral("Warning:  Atmel AVR - Ready/Busy polling is enabled in this project. This means that the "
                                   "project will now only work on firmware 3.07 or above. Please ensure that your "
                                   "programmer(s) are upgraded to this firmware version.  If you want to run this project on "
                                   "programmers running older versions of firmware, set the 'Polling Method' to be "
                                   "'Conventional BYTE polling' in the project and then recompile the project.\n");
    if (version < 4.00 && IsJtagFamily(kind) && config[ArmByteAt] != 0)
        warnings << QStringLiteral("Warning:  The selected AT91SAM7 device requires firmware 4.00 or above. Please ensure that "
                                   "your programmer(s) are upgraded to this firmware version.");
    // The same flag that means hardware SPI for other kinds means fast JTAG here, and it is
    // checked only for these three attached models.
    if (version < 4.00 && (attached == ptRQ2003 || attached == ptVANTOR5 || attached == ptVANTOR5TAV3) && IsJtagFamily(kind)
        && spiOrFastJtag)
        warnings << QStringLiteral("Warning:  FAST JTAG is enabled in this project. This means that the project will now only "
                                   "work on firmware 4.00 or above. Please ensure that your programmer(s) are upgraded to "
                                   "this firmware version.  If you want to run this project on programmers running older "
                                   "versions of firmware, set the 'JTAG Frequency' to be 'Slow Frequency' in the project and "
                                   "then recompile the project.\n");
    return warnings;
}
