// Checks of what the programmer read back: the checksums (also against the
// simulated target's memory after a write), the fuse bytes against values
// on the line or a table in a data file.
#include "engine/EngineTargetFixture.h"

#include <numeric>

namespace {

class EngineTargetChecksTest : public EngineTargetTest {
protected:
    void setPageBuffer(const Bytes& bytes) { std::copy(bytes.begin(), bytes.end(), engine->PageBuffer[0].begin()); }
};

TEST_F(EngineTargetChecksTest, AChecksumReadIsValidatedAgainstTheLine)
{
    bank.setReply('0', cmd::KISP_READ_ADDRESS, {0x1A, 0x2B});
    ASSERT_TRUE(run(0, "ReadFlashChecksum"));
    EXPECT_EQ(message, "Read KISP Address OK..");
    EXPECT_EQ(tile(0).FlashCRC, 0x1A2B);
    EXPECT_EQ(tile(0).CurrentCommand, 3043);  // left by the nested address read
    struct Case {
        QByteArray line;
        bool passes;
    } cases[] = {
        {"ValidateFlashChecksum 6699", true},
        {"ValidateFlashChecksum $1A2B", true},
        {"ValidateFlashChecksum 0x1A2B", true},
        {"ValidateFlashChecksum 1A2B", false},
        {"ValidateFlashChecksum", false},
        {"ValidateEepromChecksum 0", true},  // never read: 0
        {"ValidateEepromChecksum 6699", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(run(0, c.line), c.passes);
        const bool flash = c.line.contains("Flash");
        EXPECT_EQ(message, c.passes ? (flash ? "Flash CRC calculated OK" : "Eeprom CRC calculated OK")
                                    : (flash ? "Invalid Flash CRC calculated" : "Invalid Eeprom CRC calculated"));
    }

    // Into the cycle's row too.
    TDataModule dm;
    attachResultsDatabase(*engine, dm, home.filePath(QStringLiteral("results.db")), 0);
    tile(0).SetMachineName(QStringLiteral("QVR1"));
    ASSERT_TRUE(engine->GetUniqueId(0));
    ASSERT_TRUE(run(0, "ReadEepromChecksum @ProgStatus.EEPROM_CRC"));
    EXPECT_EQ(tile(0).EepromCRC, 0x1A2B);
    platform::AdoQuery sql(dm.ado);
    sql.SetSQL(QStringLiteral("SELECT EEPROM_CRC FROM ProgStatus WHERE Id = :id"));
    sql.SetParameter(QStringLiteral("id"), tile(0).Id());
    sql.Open();
    EXPECT_EQ(sql.Fields(0).AsString(), "0x1A2B");

    // A row that cannot take it fails the line, with the checksum kept.
    bank.setReply('0', cmd::KISP_READ_ADDRESS, {0x1A, 0x2C});
    EXPECT_FALSE(run(0, "ReadFlashChecksum @ProgStatus.No_Such_Field"));
    EXPECT_EQ(tile(0).FlashCRC, 0x1A2C);

    bank.setReply('0', cmd::KISP_READ_ADDRESS, {0x15});
    EXPECT_FALSE(run(0, "ReadFlashChecksum"));
    EXPECT_EQ(message, "Failed to read KISP Address");
}

TEST_F(EngineTargetChecksTest, TheChecksumOfWhatWasWritten)
{
    // The checksum keeps the programmer busy for one status poll.
    bank.setTiming('0', sim::Timing::Instant);
    bank.setBusyPolls('0', 1);
    load(0, {"KISPFlashWrite 0x100 8 HEXSTRING 0102030405060708", "KISPFlashChecksum", "Wait State=KELDISP_MODE",
             "ReadFlashChecksum"});
    for (int pass = 0; pass < 10 && engine->LineIndex[0] < 4; ++pass)
        engine->ProcessScriptFile(0);
    ASSERT_EQ(engine->LineIndex[0], 4) << tile(0).GetCurrentErrorMessage().toStdString();
    const Bytes flash = bank.targetFlash('0');
    const auto sum = static_cast<uint16_t>(std::accumulate(flash.begin(), flash.end(), 0u));
    EXPECT_TRUE(run(0, "ValidateFlashChecksum " + QByteArray::number(sum)));
    EXPECT_FALSE(run(0, "ValidateFlashChecksum " + QByteArray::number(uint16_t(sum + 1))));
}

TEST_F(EngineTargetChecksTest, FusesAgainstValuesAndMasksOnTheLine)
{
    setPageBuffer({0x01, 0x55});
    struct Case {
        QByteArray line;
        bool passes;
    } cases[] = {
        {"KISPFuseVerify 1 255 0 0", true},      // any second fuse
        {"KISPFuseVerify 1 255", false},         // no second expected value
        {"KISPFuseVerify 1 -1 0x55 -1", true},   // a mask of -1 compares every bit
        {"KISPFuseVerify 0x101 -1 0x55 -1", false},
        {"KISPFuseVerify 0 0xF0 0x05 0x0F", true},
        {"KISPFuseVerify", false},
        // Each fuse against its own value.
        {"KISPFuseVerify 1 255 0x54 255", false},
        {"KISPFuseVerify 0x55 255 1 255", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(run(0, c.line), c.passes);
        EXPECT_EQ(message, c.passes ? "Fuse Verify Pass" : "Fuse Verify Fail");
    }
}

TEST_F(EngineTargetChecksTest, LockBytesAgainstTheValuesOnTheLine)
{
    setPageBuffer({0xC0, 0xF0, 0xFF, 0x3F});
    struct Case {
        QByteArray line;
        QString failure;  // empty: the line passes
    } cases[] = {
        {"KISPLockVerify #0xC0,0xF0,0xFF,0x3F#", ""},
        {"KISPLockVerify #0xC1#", "Security Verify FAIL: Fuse 0 read 0xC0, expected 0xC1"},
        {"KISPLockVerify #,,,0x3E#", "Security Verify FAIL: Fuse 3 read 0x3F, expected 0x3E"},
        // Only the low byte of a value counts; one that does not convert is skipped.
        {"KISPLockVerify #0x1C0,x,,0x3F#", ""},
        {"KISPLockVerify #0x1C1#", "Security Verify FAIL: Fuse 0 read 0xC0, expected 0xC1"},
        {"KISPLockVerify", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(run(0, c.line), c.failure.isEmpty());
        EXPECT_EQ(message, c.failure.isEmpty() ? QStringLiteral("unchanged") : c.failure);
    }
}

TEST_F(EngineTargetChecksTest, FusesAgainstTheTableOfADataFile)
{
    // Entries of 10 bytes: the expected value at 3, the mask at 8, the check byte at 9.
    QByteArray file(3 * 259, '\0');
    const auto entry = [&](int tableAt, int i, uint8_t expected, uint8_t mask) {
        char* at = file.data() + 2 * 259 + tableAt + 10 * i;
        at[3] = char(expected);
        at[8] = char(mask);
        at[9] = char(expected & mask);
    };
    for (int i = 0; i < 6; ++i) {
        entry(22, i, uint8_t(0x10 + i), 0xFF);  // before the erase
        entry(82, i, uint8_t(0x20 + i), 0x0F);  // after it: low nibbles only
    }
    writeScriptFile(QStringLiteral("FUSES.DAT"), file);
    struct Case {
        Bytes read;
        QByteArray line;
        bool passes;
    } cases[] = {
        {{0x10, 0x11, 0x12, 0x13, 0x14, 0x15}, "KISPPreEraseFuseVerify #FUSES.DAT#", true},
        {{0x10, 0x11, 0x00, 0x13, 0x00, 0x15}, "KISPPreEraseFuseVerify #FUSES.DAT#", true},  // fuses read as 0 are skipped
        {{0x10, 0x11, 0x12, 0x13, 0x14, 0x16}, "KISPPreEraseFuseVerify #FUSES.DAT#", false},
        {{0xF0, 0xF1, 0xA2, 0x03, 0x04, 0x05}, "KISPPostEraseFuseVerify #FUSES.DAT#", true},
        // One override: fuse 0 against it, the others not compared.
        {{0x3F, 0x99, 0x99, 0x99, 0x99, 0x99}, "KISPPreEraseFuseVerify #FUSES.DAT#0x3F#", true},
        {{0x3E, 0x99, 0x99, 0x99, 0x99, 0x99}, "KISPPreEraseFuseVerify #FUSES.DAT#0x3F#", false},
        {{0x10, 0x11, 0x12, 0x13, 0x14, 0x15}, "KISPPreEraseFuseVerify #NONE.DAT#", false},
    };
    QStringList console;
    engine->ConsoleRun = true;
    engine->OnConsoleWrite = [&](const QString& text, int, bool) { console << text; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        setPageBuffer(c.read);
        EXPECT_EQ(run(0, c.line), c.passes);
        EXPECT_EQ(message, c.passes ? "Fuse Verify Pass" : "Fuse Verify Fail");
    }
    EXPECT_TRUE(console.contains("Console QDS - Fuse Verify Fail, no file found"));
    EXPECT_TRUE(console.contains("Console QDS - Checking Fuse 5,Read=0x16,AndMask=0xFF,CheckByte=0x15"));
    EXPECT_TRUE(console.contains("Console QDS - Read Byte not equal to 0x16"));
}

}  // namespace
