// Device signatures as text, and the checks that the device on a channel
// is the one its project is for: the signature, with its retries through
// new script lines, and the JTAG identification code by its fields.
#include "engine/QVRScript.h"

#include "engine/ScriptArguments.h"
#include "EventLoop.h"
#include "IntConvert.h"
#include "files/UtilsVCL.h"
#include "link/LinkSettingsGuard.h"

#include <algorithm>

namespace {

// Compares what earlier lines left in the tile, Signature and JTAGReadID, with the values written
// on the script line, and puts the verdict in line.message. On a mismatch checkSignatureLine
// resets the programmer and loads its configuration again. Then it either compares again in its
// own loop or inserts a new programming-mode entry into the script, ending in a copy of itself.
// The attempt number travels in that copy's text after "#", so the count survives from one run of
// the line to the next. The JTAG check has no retries and splits both codes into fields before it
// compares them.
constexpr uint32_t RetryPauseMs = 100;
// The signature bytes 00 01 02: what a locked or silent device answers.
constexpr int64_t LockedSignature = 258;

// The fields of a JTAG identification code; bit 0 is not one of them.
struct JtagFields {
    uint32_t revision;
    uint32_t part;
    uint32_t manufacturer;
};

// 0x4BA00477 gives revision 4, part 0xBA00 and manufacturer 0x23B, which is 0x477 without its
// lowest bit.
JtagFields jtagFieldsOf(uint32_t code)
{
    return {code >> 28, (code >> 12) & 0xFFFF, (code >> 1) & 0x7FF};
}

QString hex4(uint32_t value)
{
    return gIntToHex(QStringLiteral("0x"), 4, value);
}

QString hex8(uint32_t value)
{
    return gIntToHex(QStringLiteral("0x"), 8, value);
}

}  // namespace

// The limits are tested from the largest down, so the first hit sets the width: 255 gets 2 digits,
// 258 gets 6 and 0x1000000 gets 8. There is no 10-digit width either: 0x100000000 already gets 12.
QString TQVRScript::FormatSignature(int64_t signature)
{
    // No 4-digit width; a negative value prints all the digits it needs.
    int digits = 2;
    if (signature > 0xFFFFFFFFFFFFLL)
        digits = 14;
    else if (signature > 0xFFFFFFFFLL)
        digits = 12;
    else if (signature > 0xFFFFFF)
        digits = 8;
    else if (signature >= 256)
        digits = 6;
    return gIntToHex(QStringLiteral("0x"), digits, signature);
}

bool TQVRScript::checkSignatureLine(ScriptLine& line)
{
    TZorq& tile = line.tile;
    // Fields 2 to 4 of the line. A missing or unreadable one becomes 0, and matches() skips zeros,
    // so a signature of 0 (nothing read back) cannot pass against an empty field.
    std::array<int64_t, 3> expected{};
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = platform::TryStrToInt64(trimmedField(line.text, static_cast<int>(i) + 2, " ")).value_or(0);
    // The first run carries no "#" number and starts at 0.
    int64_t attempt = platform::TryStrToInt64(trimmedField(line.text, 2, "#")).value_or(0);
    // Reads tile.Signature anew at each call, because the lines run inside the loop can change it.
    const auto matches = [&] {
        return std::any_of(expected.begin(), expected.end(), [&](int64_t value) { return value != 0 && tile.Signature == value; });
    };
    {
        // Each entry into programming mode is one attempt of the line.
        LinkSettingsGuard restore(*Coms);
        // Taken before the next line lowers it: the same setting is the limit of this loop, which
        // would otherwise end after one attempt.
        const int attempts = Coms->Attempts;
        Coms->Attempts = 1;
        // The signature of every attempt is compared, the last one's too.
        for (; !matches() && attempt < attempts; ++attempt) {
            platform::Sleep(RetryPauseMs);
            // A failed reset uses up an attempt: continue still counts it and compares again
            // before the next one.
            if (!ProcessLine(line.QVR, "ResetQVR", line.message, line.stayOnLine))
                continue;
            platform::Sleep(RetryPauseMs);
            const QByteArray load = GetLoadConfigCommand(line.QVR).toLatin1();
            // With UseAutoInit the load runs at once and the loop compares the signature after it.
            // A failed load ends the line with the load's own message.
            if (UseAutoInit) {
                if (!ProcessLine(line.QVR, load, line.message, line.stayOnLine))
                    return false;
                continue;
            }
            // The text before "#" keeps the expected values. With a limit of 3 the copies carry
            // #1, #2 and #3; the one with #3 only compares, since 3 < 3 fails, and reports the
            // result.
            const QByteArray checkAgain = trimmedField(line.text, 1, "#") + " #" + QByteArray::number(attempt + 1);
            // True here means that the lines are queued, not that the signature matched: the
            // verdict is left to checkAgain, the last of them. If they cannot be inserted, the
            // loop ends and the failure is reported below.
            if (insertLines(line.QVR, {load, "GoKeldISPMode", "TargetOn", "Wait State=KELDISP_MODE", "TimeReset",
                                       "KISPPreProgramingMode", "Wait State=KELDISP_MODE", "KISPISPInit",
                                       "Wait State=KELDISP_MODE", checkAgain}))
                return true;
            break;
        }
    }
    if (matches()) {
        line.message = QStringLiteral("Signature Pass");
        return true;
    }
    QString text = tile.Signature != 0 ? QStringLiteral("Signature Failure: read back ") + FormatSignature(tile.Signature)
                                       : QStringLiteral("Signature Failure: failed to read back signature");
    if (tile.Signature == LockedSignature)
        text += QStringLiteral(".\nDevice is LOCKED or NOT RESPONDING");
    text += QStringLiteral(", Expected: ");
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] == 0)
            continue;
        if (i > 0)
            text += QStringLiteral(" or ");
        text += FormatSignature(expected[i]);
    }
    line.message = text;
    return false;
}

// Reports only, so it succeeds even when the signature is 0.
bool TQVRScript::displaySignatureLine(ScriptLine& line)
{
    WriteLine(QStringLiteral("Console QDS - Signature read back: ") + FormatSignature(line.tile.Signature), line.QVR, false);
    return true;
}

bool TQVRScript::checkJtagIdLine(ScriptLine& line)
{
    const auto expected = static_cast<uint32_t>(HexStringToInt(trimmedField(line.text, 2, " ")));
    const uint32_t read = line.tile.JTAGReadID;
    // A code of 0 counts as no answer, so it fails before any field is compared, whatever the line
    // expects.
    bool ok = read != 0;
    QString report;
    if (!ok) {
        report = QStringLiteral("\nFailed to read JTAG ID");
    } else {
        const JtagFields got = jtagFieldsOf(read);
        // An expected 0x0BA00477 accepts a read 0x4BA00477: its revision is 0, and part and
        // manufacturer agree.
        const JtagFields want = jtagFieldsOf(expected);
        // An expected revision of 0 accepts any; bit 0 is not compared.
        ok = (want.revision == 0 || want.revision == got.revision) && want.part == got.part && want.manufacturer == got.manufacturer;
        if (ok) {
            report = QStringLiteral("\nJTAG ID: \t") + hex8(read) + QStringLiteral("\nRevision: \t") + QString::number(got.revision)
                + QStringLiteral("\nPart Number:\t") + hex4(got.part) + QStringLiteral("\nManufacturer:\t") + hex4(got.manufacturer)
                + QStringLiteral("\n");
        } else if (ConsoleRun) {
            // The console gets the two codes as tabbed columns; otherwise each field is a line of
            // text.
            report = QStringLiteral("Invalid JTAG ID!\nRead JTAG ID:\t\t") + hex8(read) + QStringLiteral("\nExpected JTAG ID:\t")
                + hex8(expected) + QStringLiteral("\n\n\t\tRead\t\tExpected\nRevision\t") + QString::number(got.revision)
                + QStringLiteral("\t\t") + QString::number(want.revision) + QStringLiteral("\nPart Number\t") + hex4(got.part)
                + QStringLiteral("\t\t") + hex4(want.part) + QStringLiteral("\nManufacturer\t") + hex4(got.manufacturer)
                + QStringLiteral("\t\t") + hex4(want.manufacturer);
        } else {
            report = QStringLiteral("Invalid JTAG ID!\nRead JTAG ID: ") + hex8(read) + QStringLiteral(", expected JTAG ID: ")
                + hex8(expected) + QStringLiteral("\nRevision Read: ") + QString::number(got.revision) + QStringLiteral(", expected: ")
                + QString::number(want.revision) + QStringLiteral("\nPart Number Read: ") + hex4(got.part)
                + QStringLiteral(", expected: ") + hex4(want.part) + QStringLiteral("\nManufacturer Read: ")
                + hex4(got.manufacturer) + QStringLiteral(", expected: ") + hex4(want.manufacturer);
        }
    }
    report += QStringLiteral("\n");
    WriteLine(report, line.QVR, false);
    line.message = report;
    return ok;
}
