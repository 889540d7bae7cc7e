// The host-driven mode's single commands against the simulated programmer:
// the address pointer, entering programming mode with its retries as new
// script lines, the device's identity, and the commands that start, read
// or send one thing.
#include "engine/EngineTargetFixture.h"

namespace {

// The empty subclass gives these tests a suite name of their own; the engine, the simulated bank
// and helpers such as run() and dataOf() come with the base fixture.
class EngineHostDrivenTest : public EngineTargetTest {};

// 0x06 is the acknowledgement and eight data bytes follow. Depending on the device family, the
// decoding test below takes the first four, 00 1E 95 02, as the signature and the last four, 3F 00
// 00 1F, as the JTAG ID, or all eight as one number.
const Bytes SignatureReply{0x06, 0x00, 0x1E, 0x95, 0x02, 0x3F, 0x00, 0x00, 0x1F};

TEST_F(EngineHostDrivenTest, TheAddressPointerTakesA16BitPage)
{
    // `sent` doubles as the expected result: a value means the line passes and sends these two
    // bytes, high byte first (0x1234 goes out as 12 34); nullopt means the line fails and sends no
    // address command.
    struct Case {
        QByteArray line;
        QString message;
        std::optional<Bytes> sent;
    } cases[] = {
        {"KISPSetAddress 0x1234", "Set new Address Pointer.", Bytes{0x12, 0x34}},
        {"KISPSetAddress 65535", "Set new Address Pointer.", Bytes{0xFF, 0xFF}},
        // A page the pointer cannot hold is refused, not cut to 16 bits.
        {"KISPSetAddress 0x12345", "Address pointer 0X12345 is out of the programmer's range (0 to 0xFFFF).", std::nullopt},
        {"KISPSetAddress -1", "Address pointer -1 is out of the programmer's range (0 to 0xFFFF).", std::nullopt},
        {"KISPSetAddress ABC", "Invalid Data Word format has been passed.", std::nullopt},
        {"KISPSetAddress", "No Data Word have been passed.", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // Without this, frames of earlier rows would still be in the list that dataOf() reads.
        bank.clearFrames();
        EXPECT_EQ(run(0, c.line), c.sent.has_value());
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(dataOf(cmd::KISP_SET_ADDRESS), c.sent ? std::vector<Bytes>{*c.sent} : std::vector<Bytes>{});
    }
}

// A failed entry with tries left does not fail its line: it inserts the way back into the mode
// behind the current line and lets the script run on. The number in the inserted `KISPISPInit n`
// carries the attempt count from one line to the next.
TEST_F(EngineHostDrivenTest, EnteringProgrammingModeRetriesThroughNewScriptLines)
{
    // This text comes back in the first inserted line, behind `LoadConfig #`.
    tile(0).BaseProject = QStringLiteral("PRODUCTS.QVC #BLINKY");
    // The fault is tied to the entry command and its count of 100 outlasts the test, so each entry
    // here is refused while the reset between tries is still answered.
    bank.injectFault('0', {sim::Fault::Nak, 100, 0, 0, cmd::KISP_ISP_INIT});
    load(0, {"KISPISPInit", "Label #after#"});

    // Attempt 0 of 3: the programmer is reset and the re-entry lines follow,
    // the eighth of them the next attempt.
    ASSERT_TRUE(run(0, "KISPISPInit")) << message.toStdString();
    EXPECT_EQ(message, "unchanged");
    const QList<QByteArray> retry = {"LoadConfig #PRODUCTS.QVC #BLINKY", "GoKeldISPMode", "TargetOn", "Wait State=KELDISP_MODE",
                                     "TimeReset", "KISPPreProgramingMode", "Wait State=KELDISP_MODE", "KISPISPInit 1",
                                     "Wait State=KELDISP_MODE"};
    EXPECT_EQ(engine->ScriptLines[0], QList<QByteArray>{"KISPISPInit"} + retry + QList<QByteArray>{"Label #after#"});
    // One entry frame goes out although Attempts is 3: the tries are spent on the inserted lines,
    // not on repeating the frame, and the setting itself must still read 3 afterwards.
    EXPECT_EQ(commandsTo(bank, '0'), (Bytes{cmd::KISP_ISP_INIT, cmd::RESET_QVR}));
    EXPECT_EQ(engine->Coms->Attempts, 3);
    EXPECT_EQ(tile(0).Signature, 0);

    // Index 0 is the original line and the nine inserted ones take 1 to 9, so the eighth,
    // `KISPISPInit 1`, stands at 8. Its own failure puts nine more lines at 9 to 17, which places
    // `KISPISPInit 2` at 16.
    engine->LineIndex[0] = 8;
    ASSERT_TRUE(run(0, "KISPISPInit 1"));
    EXPECT_EQ(engine->ScriptLines[0].at(16), "KISPISPInit 2");

    // The last attempt fails the line.
    bank.clearFrames();
    // Attempts count from 0, so number 2 is the third and last of 3.
    EXPECT_FALSE(run(0, "KISPISPInit 2"));
    EXPECT_EQ(message, "Failed to Enter Programming Mode, tried 3 times!");
    // No RESET_QVR follows this time, as there is no further try to prepare.
    EXPECT_EQ(commandsTo(bank, '0'), (Bytes{cmd::KISP_ISP_INIT}));
    EXPECT_EQ(engine->Coms->Attempts, 3);

    // No attempt left: nothing is sent.
    for (const QByteArray& line : {QByteArray("KISPISPInit 3"), QByteArray("KISPISPInit 5")}) {
        SCOPED_TRACE(line.toStdString());
        bank.clearFrames();
        EXPECT_FALSE(run(0, line));
        // The text names the allowed number of tries, not the number in the line: `KISPISPInit 5`
        // still reads 3.
        EXPECT_EQ(message, "Failed to Enter Programming Mode, tried 3 times!");
        EXPECT_TRUE(commandsTo(bank, '0').empty());
    }

    // With one try the first failure is the last.
    engine->Coms->Attempts = 1;
    // Taken before the failing line, to show that it inserts nothing when no retry is left.
    const qsizetype lines = engine->ScriptLines[0].size();
    EXPECT_FALSE(run(0, "KISPISPInit"));
    EXPECT_EQ(message, "Failed to Enter Programming Mode, tried 1 times!");
    EXPECT_EQ(engine->ScriptLines[0].size(), lines);
    EXPECT_EQ(engine->Coms->Attempts, 1);
}

TEST_F(EngineHostDrivenTest, AFailedEntryReportsTheProgrammersDebugInformation)
{
    // With a single try the first refusal ends the entry, so its message can be read straight away
    // instead of retry lines being inserted.
    engine->Coms->Attempts = 1;
    // 0x15 is the refusal; a second byte of 0xAA brings in the debug part, and the third counts
    // the bytes to list. A count of 2 lists 0x11 and 0x22, a count of 0 leaves the bare heading,
    // and without 0xAA the message ends at the number of tries.
    struct Case {
        Bytes reply;
        QString ending;
    } cases[] = {
        {{0x15, 0xAA, 0x02, 0x11, 0x22}, "tried 1 times!\nDebug Info - 0x11, 0x22"},
        {{0x15, 0xAA, 0x00}, "tried 1 times!\nDebug Info "},
        {{0x15, 0x00}, "tried 1 times!"},
    };
    for (const Case& c : cases) {
        bank.setReply('0', cmd::KISP_ISP_INIT, c.reply);
        EXPECT_FALSE(run(0, "KISPISPInit"));
        EXPECT_TRUE(message.endsWith(c.ending)) << message.toStdString();
    }
    // A silent programmer gets the time-out advice.
    bank.injectFault('0', {sim::Fault::Silence, 1, 0, 0, cmd::KISP_ISP_INIT});
    EXPECT_FALSE(run(0, "KISPISPInit"));
    EXPECT_EQ(message, "Failed to Enter Programming Mode, tried 1 times!\nCommunications Timeout Error, Timeout is set to be "
                       "250ms.\nTry increasing the Communications Timeout");
}

TEST_F(EngineHostDrivenTest, TheSignatureIsDecodedByTheDeviceFamily)
{
    // Both commands get the same nine bytes, so a difference between `entered` and `read` comes
    // from the decoding alone.
    bank.setReply('0', cmd::KISP_ISP_INIT, SignatureReply);
    bank.setReply('0', cmd::KISP_SIGNATURE_READ, SignatureReply);
    // For types 9 and 18 the entry gives 0x1E9502, while the signature read has 1E and 95
    // exchanged, 0x951E02. Type 3 takes all eight data bytes as one number, whose leading zero
    // byte vanishes in 0x1E95023F00001F. With ReadSignature off, both commands leave a signature
    // of 0.
    struct Case {
        char microType;
        bool readSignature;
        bool readJtagId;
        int64_t entered;
        int64_t read;
        uint32_t jtagId;
    } cases[] = {
        {9, true, true, 0x1E9502, 0x951E02, 0x3F00001F},
        {18, true, false, 0x1E9502, 0x951E02, 0x12345678},  // the JTAG ID is left alone
        {9, false, true, 0, 0, 0x3F00001F},
        {3, true, true, 0x1E95023F00001F, 0x1E95023F00001F, 0x12345678},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.microType));
        TZorq& t = tile(0);
        t.MicroType = c.microType;
        t.ReadSignature = c.readSignature;
        t.ReadJTAGID = c.readJtagId;
        // A marker that the reply does not yield: if it is still there after the entry, the line
        // did not write the JTAG ID.
        t.JTAGReadID = 0x12345678;
        t.BeenInKISPMode = false;
        ASSERT_TRUE(run(0, "KISPISPInit"));
        EXPECT_EQ(message, "Set Programming Mode OK and Read Signature");
        EXPECT_TRUE(t.BeenInKISPMode);
        EXPECT_EQ(t.Signature, c.entered);
        EXPECT_EQ(t.JTAGReadID, c.jtagId);
        EXPECT_EQ(engine->PageBuffer[0][0], 0);
        // The marker is put back because the two commands differ: the entry leaves an ID it does
        // not decode untouched, but the signature read sets it to 0. Type 3 shows both: 0x12345678
        // after the entry, 0 after the read.
        t.JTAGReadID = 0x12345678;
        ASSERT_TRUE(run(0, "KISPSignatureRead"));
        EXPECT_EQ(message, "Read Signature OK");
        EXPECT_EQ(t.Signature, c.read);
        EXPECT_EQ(t.JTAGReadID, c.readJtagId && (c.microType == 9 || c.microType == 18) ? c.jtagId : 0u);
    }
    bank.setReply('0', cmd::KISP_SIGNATURE_READ, {0x15});
    // The last row left type 3's signature in the record, so the 0 below shows that a refused read
    // clears it rather than keeping the old value.
    EXPECT_FALSE(run(0, "KISPSignatureRead"));
    EXPECT_EQ(message, "Failed to Get Signature!");
    EXPECT_EQ(tile(0).Signature, 0);
}

TEST_F(EngineHostDrivenTest, CommandsThatStartOrSendOneThing)
{
    // A programmer that takes no time: each command may follow the last.
    bank.setTiming('0', sim::Timing::Instant);
    bank.setBusyPolls('0', 0);
    // Text for the test mode goes out in upper case with a closing zero, and 48 becomes 30 00 00
    // 00, its value in the first of four bytes. "unchanged" marks a line that passes without
    // setting a message.
    struct Case {
        QByteArray line;
        bool passes;
        QString message;
        uint8_t command;
        Bytes sent;
    } cases[] = {
        {"KISPFlashChecksum", true, "Initiated KISP Checksum Check OK", cmd::KISP_FLASH_CHECKSUM, {}},
        {"KISPEepromChecksum", true, "Initiated KISP Checksum Check OK", cmd::KISP_EEPROM_CHECKSUM, {}},
        {"KISPReadAddress", true, "Read KISP Address OK..", cmd::KISP_READ_ADDRESS, {}},
        {"TestModeEepromWrite STRING abc", true, "Written New Value OK", cmd::TEST_MODE_EEPROM_WRITE, {'A', 'B', 'C', 0}},
        {"KISPOscalRead 48", true, "Read Oscillator calibration byte", 45, {0x30, 0x00, 0x00, 0x00}},
        {"KISPReadPageLockBits", true, "unchanged", cmd::KISP_READ_PAGE_LOCK_BITS, {}},
        // The last of these leaves the target's programming mode.
        {"TimeReset", true, "Reset Time OK", cmd::TIME_RESET, {}},
        {"KISPPreProgramingMode", true, "Set KISP Pre-Programming OK", cmd::KISP_PRE_PROGRAMING_MODE, {}},
        {"GoKeldISPMode", true, "Set KISP Mode OK", cmd::GO_KELDISP_MODE, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        bank.clearFrames();
        EXPECT_EQ(run(0, c.line), c.passes);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(dataOf(c.command), std::vector<Bytes>{c.sent});
    }
    // These values were stored by the KISPOscalRead and KISPReadPageLockBits rows; the rows after
    // them, the one that leaves programming mode included, must not disturb them.
    EXPECT_EQ(tile(0).OscCalByte, 0xA5);
    EXPECT_EQ(tile(0).KISPPageLockBits, "[0x00][0x00][0x00][0x00]");

    // The checksum the programmer computed comes back through the address read.
    enterProgrammingMode(0, 1, 1);
    // Three bytes are set at the start of the flash; the expected sum counts the rest of its 128
    // KiB as 0xFF.
    bank.setTargetMemory('0', true, 0, {0x01, 0x02, 0x03});
    ASSERT_TRUE(run(0, "KISPFlashChecksum"));
    ASSERT_TRUE(run(0, "KISPReadAddress"));
    // The sum is cut to 16 bits. 128 * 1024 * 0xFF is a multiple of 65536 and drops out, which
    // leaves 6 - 3 * 255 = -759, or 0xFD09; the page buffer then holds 0xFD followed by 0x09.
    const uint16_t sum = uint16_t(0x01 + 0x02 + 0x03 + (128 * 1024 - 3) * 0xFF);
    EXPECT_EQ(engine->PageBuffer[0][0], sum >> 8);
    EXPECT_EQ(engine->PageBuffer[0][1], sum & 0xFF);
}

TEST_F(EngineHostDrivenTest, WhatTheCommandsSayWhenTheyFail)
{
    // One injected fault must be enough to fail a line; a repeated command could meet a programmer
    // that answers again.
    engine->Coms->Attempts = 1;
    // The two pre-programming rows show what silence adds: a refusal gives the bare text, a
    // time-out appends the advice with the time-out in force. The flash checksum times out too but
    // keeps its bare text.
    struct Case {
        QByteArray line;
        QString message;
        bool silent;  // the programmer does not answer: a link time-out
    } cases[] = {
        {"KISPFlashChecksum", "KISP Flash Checksum Failure!", true},  // no advice
        {"KISPEepromChecksum", "KISP EEPROM Checksum Failure!", false},
        {"KISPPreProgramingMode", "Failed to Set KISP Pre-Programming!", false},
        {"KISPPreProgramingMode",
         "Failed to Set KISP Pre-Programming!\nCommunications Timeout Error, Timeout is set to be 250ms.\nTry increasing the "
         "Communications Timeout",
         true},
        {"GoKeldISPMode",
         "Failed to Go KELDISP Mode!\nCommunications Timeout Error, Timeout is set to be 250ms.\nTry increasing the Communications "
         "Timeout",
         true},
        {"KISPReadAddress", "Failed to read KISP Address", false},
        {"KISPOscalRead 48", "Failed to Read Oscillator calibration byte!", false},
        {"KISPReadPageLockBits", "Failed to read Page Lock Bytes!", false},
        {"DirectSPIIO 0x3000", "Failed to read calibartion byte!", false},
        {"TestModeEepromWrite STRING abc", "Failed to Write Test Mode Data!", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // The fault names no command, so it needs no column of its own in the table and meets what
        // the line sends.
        bank.injectFault('0', {c.silent ? sim::Fault::Silence : sim::Fault::Nak, 1});
        EXPECT_FALSE(run(0, c.line));
        EXPECT_EQ(message, c.message);
    }
    // Nothing is sent for a value the programmer cannot take.
    bank.clearFrames();
    EXPECT_FALSE(run(0, "TestModeEepromWrite NUMBER 12"));
    EXPECT_EQ(message, "Test mode data type NUMBER is not supported.");
    // 256 characters are one more than the limit, so this is the shortest text that must be
    // refused.
    EXPECT_FALSE(run(0, "TestModeEepromWrite STRING " + QByteArray(256, 'X')));
    EXPECT_EQ(message, "Test mode data longer than 255 characters.");
    EXPECT_TRUE(commandsTo(bank, '0').empty());
    // The page lock bits of a device that has none.
    bank.setReply('0', cmd::KISP_READ_PAGE_LOCK_BITS, {0x06, 0xFF, 0, 0, 0, 0});
    // The reply is acknowledged, so the line passes; the 0xFF in its second byte is what turns the
    // stored text into "Not Valid".
    EXPECT_TRUE(run(0, "KISPReadPageLockBits"));
    EXPECT_EQ(tile(0).KISPPageLockBits, "Not Valid");
}

TEST_F(EngineHostDrivenTest, AReplyOfTheRightLengthThatIsNoAcknowledgementFails)
{
    engine->Coms->Attempts = 1;
    tile(0).BeenInKISPMode = false;
    // Values other than 0 make it visible what a bad reply does to the record: the signature and
    // the calibration byte are cleared, the lock-bit text keeps its old value, and the mode flag
    // stays false.
    tile(0).Signature = 0x1E9502;
    tile(0).OscCalByte = 0x33;
    tile(0).KISPPageLockBits = QStringLiteral("before");
    // The first byte of each reply is 0x00 where 0x06 belongs; the rest
    // would be a good answer.
    Bytes signature = SignatureReply;
    signature[0] = 0x00;
    struct Case {
        QByteArray line;
        uint8_t command;
        Bytes reply;
        QString message;
    } cases[] = {
        {"KISPISPInit", cmd::KISP_ISP_INIT, signature, "Failed to Enter Programming Mode, tried 1 times!"},
        {"KISPSignatureRead", cmd::KISP_SIGNATURE_READ, signature, "Failed to Get Signature!"},
        {"KISPOscalRead 48", 45, {0x00, 0xA5}, "Failed to Read Oscillator calibration byte!"},
        {"KISPReadPageLockBits", cmd::KISP_READ_PAGE_LOCK_BITS, {0x00, 0x00, 0x00, 0x00, 0x00, 0x0F}, "Failed to read Page Lock Bytes!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        bank.setReply('0', c.command, c.reply);
        EXPECT_FALSE(run(0, c.line));
        EXPECT_EQ(message, c.message);
    }
    EXPECT_EQ(tile(0).Signature, 0);
    EXPECT_FALSE(tile(0).BeenInKISPMode);
    EXPECT_EQ(tile(0).OscCalByte, 0);
    EXPECT_EQ(tile(0).KISPPageLockBits, "before");

    // The address read takes its two bytes as they come: a checksum may
    // well begin with any byte.
    bank.setReply('0', cmd::KISP_READ_ADDRESS, {0x15, 0x2B});
    // A first byte of 0x15 fails a signature read above; here it is the high half of the result
    // and lands in the page buffer like any other value.
    EXPECT_TRUE(run(0, "KISPReadAddress"));
    EXPECT_EQ(engine->PageBuffer[0][0], 0x15);
    EXPECT_EQ(engine->PageBuffer[0][1], 0x2B);
}

TEST_F(EngineHostDrivenTest, TheDirectSpiTransferGoesIntoTheCyclesRow)
{
    TDataModule dm;
    attachResultsDatabase(*engine, dm, home.filePath(QStringLiteral("results.db")), 0);
    tile(0).SetMachineName(QStringLiteral("QVR1"));
    // The cycle's row has to exist before the transfer line can write into it; the query below
    // finds it again by the record's Id.
    ASSERT_TRUE(engine->GetUniqueId(0));
    ASSERT_TRUE(run(0, "DirectSPIIO 0x3000 @ProgStatus.Flash_CRC=")) << message.toStdString();
    // The word goes out low byte first, 0x3000 as 00 30, followed by two zeros, whereas the
    // address pointer sends its high byte first.
    EXPECT_EQ(dataOf(cmd::DIRECT_SPI_IO), (std::vector<Bytes>{{0x00, 0x30, 0x00, 0x00}}));
    platform::AdoQuery sql(dm.ado);
    sql.SetSQL(QStringLiteral("SELECT Flash_CRC FROM ProgStatus WHERE Id = :id"));
    sql.SetParameter(QStringLiteral("id"), tile(0).Id());
    sql.Open();
    EXPECT_EQ(sql.Fields(0).AsString(), "165");  // the calibration byte 0xA5
}

}  // namespace
