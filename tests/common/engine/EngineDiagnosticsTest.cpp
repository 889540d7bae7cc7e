// The programmer's diagnostic record: its decoding into the channel's
// record, the exchange against the simulated bank, and the script command
// that reads it and shows it in console mode.
#include "CaseNames.h"
#include "engine/EngineFixture.h"
#include "engine/EngineTestSupport.h"

#include <cmath>

namespace {

using Bytes = std::vector<uint8_t>;

// A reply of `size` bytes, zero but for the given ones.
Bytes reply(size_t size, std::initializer_list<std::pair<size_t, uint8_t>> bytes)
{
    Bytes data(size, 0);
    // at() throws for an index beyond the size, so a mistyped case fails instead of writing past
    // the end.
    for (const auto& [index, value] : bytes)
        data.at(index) = value;
    return data;
}

// One error code with its addressing and the text expected from the decoder. The two page fields
// select how a place is worded: 1 counts bytes, 2 (flash) counts words, and larger sizes count
// pages with a byte offset.
struct FailureCase {
    const char* name;
    int code;
    int flashPage;
    int eepromPage;
    Bytes bytes;
    // Empty when the decoder has no explanation for the code.
    const char* text;
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class DiagnosticsFailureText : public testing::TestWithParam<FailureCase> {};

// Bytes 0-1, 2-3 and 4-5 locate the failure; byte 6 is the value read there,
// byte 7 the value that should be there.
TEST_P(DiagnosticsFailureText, NamesThePlaceAndTheKindOfTheFailure)
{
    const FailureCase& c = GetParam();
    TZorq tile;
    // The record does not carry the error code. The decoder takes it, like the page sizes, from
    // the channel, so these have to be set before the call.
    tile.SetSystemErrorStatus(c.code);
    tile.DeviceFlashAlign = c.flashPage;
    tile.DeviceEepromAlign = c.eepromPage;
    // The flag selects the voltage scale. It has no bearing on these texts.
    TQVRScript::DecodeDiagnostics(c.bytes, true, tile);
    EXPECT_EQ(tile.DiagnosticInfo, QString::fromLatin1(c.text));
}

// The three places differ so that a text shows which one it used: bytes 0-1 are 0x0102 = 258,
// bytes 2-3 are 0x0010 = 16 and bytes 4-5 are 5. The value read is 0x12 and the expected one 0x34.
const Bytes Located = reply(11, {{0, 0x01}, {1, 0x02}, {2, 0x00}, {3, 0x10}, {4, 0x00}, {5, 0x05}, {6, 0x12}, {7, 0x34}});

// The hexadecimal number is the byte address: word 16 is 16 * 2 = 0x0020, and page 258, byte 5
// with pages of 256 is 258 * 256 + 5 = 0x10205. The flash blank check takes its byte or word from
// bytes 0-1, the other byte and word cases from bytes 2-3, and page cases use bytes 0-1 with the
// offset in 4-5. The cases named OtherPageSize lose the line with the place but keep the values.
INSTANTIATE_TEST_SUITE_P(
    Codes, DiagnosticsFailureText,
    testing::Values(
        FailureCase{"FlashBlankByte", 46, 1, 1, Located, "Flash blank check fail (Error 46) at byte 258 (0x0102).\nTarget Value read was 0x12."},
        FailureCase{"FlashBlankWord", 46, 2, 1, Located, "Flash blank check fail (Error 46) at Word 258 (0x0204).\nTarget Value read was 0x12."},
        FailureCase{"FlashBlankPage", 46, 256, 1, Located,
                    "Flash blank check fail (Error 46) at Page 258, byte 5 (0x10205).\nTarget Value read was 0x12."},
        FailureCase{"FlashBlankOtherPageSize", 46, 64, 1, Located, "Target Value read was 0x12."},
        FailureCase{"FlashWriteByte", 47, 1, 1, Located,
                    "Failed to write data to target Flash  (Error 47),\nprogram fail at byte 16 (0x0010).\n"
                    "Target Value read was 0x12, Project write data was 0x34."},
        FailureCase{"FlashWriteWord", 47, 2, 1, Located,
                    "Failed to write data to target Flash  (Error 47),\nprogram fail at Word 16 (0x0020).\n"
                    "Target Value read was 0x12, Project write data was 0x34."},
        FailureCase{"FlashWritePage", 47, 128, 1, Located,
                    "Failed to write data to target Flash  (Error 47),\nprogram fail at Page 258, byte 5 (0x8105).\n"
                    "Target Value read was 0x12, Project write data was 0x34."},
        FailureCase{"FlashWriteOtherPageSize", 47, 4, 1, Located, "Target Value read was 0x12, Project write data was 0x34."},
        FailureCase{"FlashVerifyByte", 56, 1, 1, Located,
                    "Flash verify error (Error 56) at byte 16 (0x0010).\nTarget Value read was 0x12, Expected 0x34."},
        FailureCase{"FlashVerifyWord", 56, 2, 1, Located,
                    "Flash verify error (Error 56) at Word 16 (0x0020).\nTarget Value read was 0x12, Expected 0x34."},
        FailureCase{"FlashVerifyPage", 56, 8, 1, Located,
                    "Flash verify error (Error 56) at Page 258, byte 5 (0x0815).\nTarget Value read was 0x12, Expected 0x34."},
        FailureCase{"FlashVerifyOtherPageSize", 56, 512, 1, Located, "Target Value read was 0x12, Expected 0x34."},
        FailureCase{"EepromBlankByte", 48, 1, 1, Located, "EEPROM blank check fail (Error 48) at byte 16 (0x0010).\nTarget Value read was 0x12."},
        FailureCase{"EepromBlankPage", 48, 1, 4, Located,
                    "EEPROM blank check fail (Error 48) at Page 258, byte 5 (0x040D).\nTarget Value read was 0x12."},
        FailureCase{"EepromWriteByte", 49, 1, 1, Located,
                    "Failed to write data to target EEPROM (Error 49),\nprogram fail at byte 16 (0x0010).\n"
                    "Target Value read was 0x12, Project write data was 0x34."},
        FailureCase{"EepromWritePage", 49, 1, 4, Located,
                    "Failed to write data to target EEPROM  (Error 49),\nprogram fail at Page 258, byte 5 (0x040D).\n"
                    "Target Value read was 0x12, Project write data was 0x34."},
        FailureCase{"EepromVerifyByte", 57, 1, 1, Located, "EEPROM verify error (Error 57) at byte 16 (0x0010).\nTarget Value read was 0x12, Expected 0x34."},
        FailureCase{"EepromVerifyPage", 57, 1, 128, Located,
                    "EEPROM verify error (Error 57) at Page 258, byte 5 (0x8105).\nTarget Value read was 0x12, Expected 0x34."},
        FailureCase{"ProgrammingMode", 40, 1, 1, Located, "Failed to enter programming mode."},
        // A short reply names the signature in bytes 2-7.
        FailureCase{"SignatureShortReply", 41, 1, 1, reply(8, {{5, 0x1E}, {6, 0x95}, {7, 0x0F}}), "Invalid Signature Read 0x1E950F"},
        // From 15 bytes on it is the device block's, bytes 16-22 for this family.
        FailureCase{"SignatureLongReply", 41, 1, 1, reply(23, {{7, 0x0F}, {20, 0x1E}, {21, 0x95}, {22, 0x0F}}),
                    "Invalid Signature Read 0x1E950F"},
        FailureCase{"UnexplainedCode", 42, 1, 1, Located, ""}),
    NameFrom<&FailureCase::name>);

TEST(Diagnostics, AFullRecordFillsTheMeasurementsRetriesAndDeviceData)
{
    // Bytes 8-10 are the flash, EEPROM and programming retries, bytes 11-12 the current (0x0064 =
    // 100) and bytes 13-14 the voltage (0x01F4 = 500), high byte first.
    Bytes bytes = reply(39, {{8, 2}, {9, 3}, {10, 1}, {11, 0x00}, {12, 0x64}, {13, 0x01}, {14, 0xF4}});
    // The signature of a device of another family: bytes 16-22.
    for (size_t i = 0; i < 7; ++i)
        bytes[16 + i] = uint8_t(0x11 * (i + 1));
    // Bytes 24, 29 and 34 each head a group of four page lock bytes: 25-28, 30-33 and 35-38. A
    // head of 0xFF marks the group as not valid; 0x00 and 0x01 both let its bytes be shown.
    bytes[24] = 0xFF;
    bytes[29] = 0x00;
    bytes[30] = 0xDE, bytes[31] = 0xAD, bytes[32] = 0xBE, bytes[33] = 0xEF;
    bytes[34] = 0x01;
    TZorq tile;
    // Code 42 has no text of its own, so the old text has to give way to an empty one and not
    // linger.
    tile.SetSystemErrorStatus(42);
    tile.DiagnosticInfo = QStringLiteral("from before");
    TQVRScript::DecodeDiagnostics(bytes, true, tile);

    // An error the record does not explain: no text, but the values count.
    EXPECT_EQ(tile.DiagnosticInfo, "");
    EXPECT_EQ(tile.FlashRetry, 2);
    EXPECT_EQ(tile.EepromRetry, 3);
    EXPECT_EQ(tile.ProgRetry, 1);
    EXPECT_NEAR(tile.TargetCurrent, 100 * 0.533, 1e-4);
    // 500 counts make 4.883 V, about 9.766 mV a count.
    EXPECT_NEAR(tile.TargetVoltage, 4.883, 1e-4);
    EXPECT_EQ(tile.Signature, 0x11223344556677LL);
    EXPECT_EQ(tile.PageLockBytesPreErase, "Not Valid");
    EXPECT_EQ(tile.PageLockBytesPostErase, "[0xDE][0xAD][0xBE][0xEF]");
    EXPECT_EQ(tile.PageLockBytesPostLock, "[0x00][0x00][0x00][0x00]");
    EXPECT_TRUE(tile.DiagnosticBytes.startsWith(QStringLiteral("39 diagnostic bytes returned\n[0x00][0x00]")));
    // The parts are the count "39", the 26 characters of " diagnostic bytes returned", the line
    // feed, and six characters such as [0x00] for each byte: 263 in all.
    EXPECT_EQ(tile.DiagnosticBytes.size(), 2 + 26 + 1 + 39 * 6);

    // The older programmers measure in steps of 10 mV.
    TQVRScript::DecodeDiagnostics(bytes, false, tile);
    EXPECT_NEAR(tile.TargetVoltage, 5.0, 1e-4);

    // A short reply measures nothing and holds no device block.
    TZorq shortReply;
    shortReply.Signature = 0x1E9502;
    // 11 bytes reach just far enough for the programming retries in byte 10. Both measurements
    // become -1, the mark for not measured, so that 0 remains a possible reading. The signature
    // keeps its earlier value.
    TQVRScript::DecodeDiagnostics(reply(11, {{10, 4}}), true, shortReply);
    EXPECT_EQ(shortReply.TargetVoltage, -1.0f);
    EXPECT_EQ(shortReply.TargetCurrent, -1.0f);
    EXPECT_EQ(shortReply.Signature, 0x1E9502);
    EXPECT_EQ(shortReply.ProgRetry, 4);
    EXPECT_TRUE(shortReply.PageLockBytesPreErase.isEmpty());
}

// Checks both sides of each length limit: 14 and 15 bytes for the measurements, 23 and 24 for the
// page locks.
TEST(Diagnostics, MeasurementsFromFifteenBytesAndPageLocksFromTwentyFour)
{
    struct Case {
        size_t size;
        bool measured;
        bool pageLocks;
    } cases[] = {{14, false, false}, {15, true, false}, {23, true, false}, {24, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        TZorq tile;
        tile.SetSystemErrorStatus(42);
        Bytes bytes = reply(15, {{12, 0x64}, {13, 0x01}, {14, 0xF4}});
        // Cutting to 14 bytes removes the low byte of the voltage; the longer sizes are filled up
        // with zeros.
        bytes.resize(c.size);
        TQVRScript::DecodeDiagnostics(bytes, true, tile);
        // An unmeasured value is -1, so a test for more than zero separates the two cases.
        EXPECT_EQ(tile.TargetVoltage > 0, c.measured) << tile.TargetVoltage;
        EXPECT_EQ(tile.TargetCurrent > 0, c.measured) << tile.TargetCurrent;
        EXPECT_EQ(!tile.PageLockBytesPreErase.isEmpty(), c.pageLocks);
        EXPECT_EQ(!tile.PageLockBytesPostLock.isEmpty(), c.pageLocks);
    }
}

TEST(Diagnostics, ArmDevicesReportDebugBytesOrSignatureAndJtagId)
{
    // Family 9: bytes 15-17 are the signature, 18-21 the JTAG id.
    Bytes bytes = reply(24, {{15, 0x03}, {16, 0xAA}, {17, 0xBB}, {18, 0x4F}, {19, 0x0F}, {20, 0x0F}, {21, 0x0F}, {22, 0xCC}});
    TZorq tile;
    tile.MicroType = 9;
    tile.ReadSignature = true;
    tile.ReadJTAGID = true;
    // Error 47 is a failed write and not a failed entry, so no debug bytes are expected.
    tile.SetSystemErrorStatus(47);
    TQVRScript::DecodeDiagnostics(bytes, true, tile);
    EXPECT_EQ(tile.Signature, 0x03AABB);
    EXPECT_EQ(tile.JTAGReadID, 0x4F0F0F0Fu);
    EXPECT_TRUE(tile.Sam7DebugBytes.isEmpty());

    // A failed entry into the programming mode of an ARM7 device: byte 15
    // counts the debug bytes from byte 16. A JTAG id of all ones or 0
    // leaves the last one, and a signature of 0 leaves the last one.
    for (const uint8_t jtag : {uint8_t(0xFF), uint8_t(0x00)}) {
        SCOPED_TRACE(int(jtag));
        tile.SetSystemErrorStatus(40);
        tile.SubSetAlgorithm = 1;
        bytes[18] = bytes[19] = bytes[20] = bytes[21] = jtag;
        TQVRScript::DecodeDiagnostics(bytes, true, tile);
        // The third debug byte is byte 18, the JTAG id's first.
        EXPECT_EQ(tile.Sam7DebugBytes, QString::asprintf("AT91SAM7 Debug Bytes=0xAA, 0xBB, 0x%02X", jtag));
        EXPECT_EQ(tile.JTAGReadID, 0x4F0F0F0Fu);
        EXPECT_EQ(tile.Signature, 0x03AABB);
    }
    // A count of 0 still gives the heading, with no bytes after it.
    bytes[15] = 0;
    TZorq none;
    none.MicroType = 18;
    none.SubSetAlgorithm = 2;
    // The error line of a failed host-driven entry counts like error 40.
    none.SetCurrentErrorMessage(QStringLiteral("Error 3039 - Failed to enter programming mode"));
    TQVRScript::DecodeDiagnostics(bytes, true, none);
    EXPECT_EQ(none.Sam7DebugBytes, "AT91SAM7 Debug Bytes=");
}

using EngineDiagnosticsTest = EngineTest;

TEST_F(EngineDiagnosticsTest, TheRecordIsReadFromTheProgrammer)
{
    // GetDiagnosticsInfo() decodes for the error the channel already holds, so the code is set
    // first.
    tile(0).SetSystemErrorStatus(56);
    tile(0).DiagnosticInfo = QStringLiteral("from before");
    tile(0).PageLockBytesPreErase = QStringLiteral("from before");
    bank.setReply('0', cmd::READ_DIAGNOSTICS, reply(11, {{3, 0x10}, {6, 0x12}, {7, 0x34}, {8, 1}}));
    ASSERT_TRUE(engine->GetDiagnosticsInfo(0));
    EXPECT_EQ(tile(0).DiagnosticInfo, "Flash verify error (Error 56) at byte 16 (0x0010).\nTarget Value read was 0x12, Expected 0x34.");
    EXPECT_EQ(tile(0).FlashRetry, 1);
    // An 11-byte reply has no page locks, and the text of an earlier record must not pass for part
    // of this one.
    EXPECT_TRUE(tile(0).PageLockBytesPreErase.isEmpty());
    // The record takes a single exchange, with no repeat.
    EXPECT_EQ(framesOf(bank, '0', cmd::READ_DIAGNOSTICS).size(), 1u);

    // A bare acknowledgement and a silent programmer are no record: the
    // measurements are cleared, the failure text is kept.
    tile(0).TargetVoltage = 5.0f;
    bank.setReply('0', cmd::READ_DIAGNOSTICS, {0x06});
    EXPECT_FALSE(engine->GetDiagnosticsInfo(0));
    EXPECT_TRUE(tile(0).DiagnosticBytes.isEmpty());
    EXPECT_EQ(tile(0).TargetVoltage, -1.0f);
    EXPECT_TRUE(tile(0).DiagnosticInfo.startsWith(QStringLiteral("Flash verify error")));
    // Two bytes already are one.
    bank.setReply('0', cmd::READ_DIAGNOSTICS, {0x00, 0x01});
    EXPECT_TRUE(engine->GetDiagnosticsInfo(0));
    EXPECT_EQ(tile(0).DiagnosticBytes, "2 diagnostic bytes returned\n[0x00][0x01]");
    // With one attempt a single silence decides the outcome; a retry could otherwise get the
    // prepared reply and succeed.
    engine->Coms->Attempts = 1;
    bank.injectFault('0', {sim::Fault::Silence, 1});
    EXPECT_FALSE(engine->GetDiagnosticsInfo(0));
}

// Follows the command from the exchange to the console. The lines shown depend on the length of
// the record and on the channel's family, so each block below clears the list and changes one of
// these.
TEST_F(EngineDiagnosticsTest, ReadDiagnosticsShowsTheRecordInConsoleMode)
{
    TDataModule dm;
    ASSERT_NO_FATAL_FAILURE(attachResultsDatabase(*engine, dm, home.filePath(QStringLiteral("results.db")), 0));
    QStringList shown;
    engine->ConsoleRun = true;
    // Verbose output is dropped, so the list holds just the lines meant for the operator.
    engine->OnConsoleWrite = [&](const QString& text, int, bool verbose) {
        if (!verbose)
            shown << text;
    };
    // Without a row for the cycle there is nothing to record.
    EXPECT_FALSE(run(0, "ReadDiagnostics Display"));
    EXPECT_EQ(message, "Failed to read Diagnostics!");
    // The failed line leaves its error number, 3048, on the channel.
    EXPECT_EQ(tile(0).CurrentCommand, 3048);

    ASSERT_TRUE(engine->GetUniqueId(0));
    shown.clear();
    // The command also asks for currents and run times for its database row, in replies of 4 and
    // 14 bytes.
    bank.setReply('0', cmd::SUPPLY_CURRENT, Bytes(4, 0));
    bank.setReply('0', cmd::TIME_ELAPSED, Bytes(14, 0));
    // 20 bytes: a text of 149 characters, too short for the measurements.
    bank.setReply('0', cmd::READ_DIAGNOSTICS, reply(20, {{8, 2}}));
    EXPECT_TRUE(run(0, "READDIAGNOSTICS DISPLAY"));
    EXPECT_EQ(message, "Successfully read diagnostics.\n");
    EXPECT_EQ(shown, (QStringList{"Diagnostics:", tile(0).DiagnosticBytes, "Flash Retry= 2", "EEPROM Retry= 0", "Prog Retry= 0"}));
    // The measurements follow from a text of 156 characters: 22 bytes, not 21.
    for (const auto& [size, lines] : {std::pair{21, 5}, std::pair{22, 7}}) {
        SCOPED_TRACE(size);
        shown.clear();
        bank.setReply('0', cmd::READ_DIAGNOSTICS, reply(size_t(size), {}));
        EXPECT_TRUE(run(0, "READDIAGNOSTICS DISPLAY"));
        EXPECT_EQ(shown.size(), lines) << shown.join(QLatin1Char('|')).toStdString();
    }

    shown.clear();
    tile(0).ReadSignature = true;
    tile(0).ReadJTAGID = true;
    tile(0).MicroType = 9;
    // Cleared so that the signature shown can come from nothing but the record.
    tile(0).Signature = 0;
    // The current is 10 * 0.533 = 5.33 mA and bytes 15-17 are the signature. Bytes 18-21 stay
    // zero, which counts as no JTAG id, and the three 0xFF heads make the page locks not valid.
    bank.setReply('0', cmd::READ_DIAGNOSTICS,
                  reply(39, {{12, 10}, {13, 0x01}, {14, 0xF4}, {15, 0x1E}, {16, 0x95}, {17, 0x0F}, {24, 0xFF}, {29, 0xFF}, {34, 0xFF}}));
    // The 500 counts show as 4.88 V and not 5.00 V, so this type is decoded with the finer voltage
    // scale.
    engine->ProgrammerType = ptQVR3;
    EXPECT_TRUE(run(0, "READDIAGNOSTICS DISPLAY"));
    // The first five lines are the heading, the bytes and the three retries, which were compared
    // above.
    EXPECT_EQ(shown.mid(5), (QStringList{"Target Voltage=4.88 V", "Target Current=5.33 mA", "Signature= 0x1E950F", "JTAGReadID= Not Read",
                                         "AT91SAM7 Page Lock Pre-Erase Bits= Not Valid", "AT91SAM7 Page Lock Post-Erase Bits= Not Valid",
                                         "AT91SAM7 Page Lock Post-Lock Bits= Not Valid"}));

    // Without DISPLAY, or outside console mode, nothing is shown.
    shown.clear();
    EXPECT_TRUE(run(0, "READDIAGNOSTICS"));
    engine->ConsoleRun = false;
    EXPECT_TRUE(run(0, "READDIAGNOSTICS DISPLAY"));
    EXPECT_TRUE(shown.isEmpty());
}

}  // namespace
