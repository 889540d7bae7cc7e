// Target read against the simulated target: whole pages read for the bytes
// asked, files, the page buffer, typed values into the cycle's row and
// their comparisons, and the CRC data file's round trip through a write.
#include "engine/EngineTargetFixture.h"
#include "files/HexFile.h"

namespace {

class EngineTargetReadTest : public EngineTargetTest {
protected:
    // The cycle's row in a new results database.
    void attachDatabase()
    {
        attachResultsDatabase(*engine, dm, home.filePath(QStringLiteral("results.db")), 0);
        tile(0).SetMachineName(QStringLiteral("QVR1"));
        ASSERT_TRUE(engine->GetUniqueId(0));
    }
    QString rowValue(const char* column)
    {
        return resultsRowValue(dm, tile(0).Id(), column);
    }
    TDataModule dm;
};

TEST_F(EngineTargetReadTest, TheBytesAskedForLandInThePageBuffer)
{
    enterProgrammingMode(0, 256, 1);
    bank.setTargetMemory('0', true, 0x100, counting(256, 0x80));
    bank.setTargetMemory('0', false, 0x10, {0xA1, 0xA2, 0xA3, 0xA4});

    ASSERT_TRUE(run(0, "KISPFlashRead 0x104 4 BUFFER")) << message.toStdString();
    EXPECT_EQ(message, "Read back data successfully");
    // The whole page from 0x100, in one block.
    EXPECT_EQ(dataOf(cmd::KISP_SET_ADDRESS), (std::vector<Bytes>{{0x00, 0x01}}));
    EXPECT_EQ(dataOf(cmd::KISP_FLASH_READ), (std::vector<Bytes>{{0x01, 0x00}}));
    EXPECT_EQ(Bytes(engine->PageBuffer[0].begin(), engine->PageBuffer[0].begin() + 4), (Bytes{0x84, 0x85, 0x86, 0x87}));

    // Without pages exactly the bytes asked, in blocks of 64 at most. A
    // last block of a status's length is confirmed by setting the pointer
    // again, whose acknowledgement has another length.
    bank.clearFrames();
    ASSERT_TRUE(run(0, "KISPEepromRead 0x10 4 buffer"));
    EXPECT_EQ(dataOf(cmd::KISP_SET_ADDRESS), (std::vector<Bytes>{{0x00, 0x10}, {0x00, 0x10}}));
    EXPECT_EQ(dataOf(cmd::KISP_EEPROM_READ), (std::vector<Bytes>{{0x00, 0x04}}));
    EXPECT_EQ(Bytes(engine->PageBuffer[0].begin(), engine->PageBuffer[0].begin() + 4), (Bytes{0xA1, 0xA2, 0xA3, 0xA4}));
    EXPECT_EQ(tile(0).CurrentCommand, 3033);
}

TEST_F(EngineTargetReadTest, NumbersAreComparedWithTheExpectedValue)
{
    struct Case {
        Bytes bytes;
        QByteArray line;
        QString failure;  // empty: the line passes
    } cases[] = {
        {{0x12}, "KISPEepromRead 0 1 BYTE =0x12", ""},
        {{0x13}, "KISPEepromRead 0 1 BYTE =0x12", "Verify Error - read BYTE  = 0x13 expected = 0x12"},
        {{0x13}, "KISPEepromRead 0 1 BYTE =0x12 |Cal byte|", "Verify Error - read BYTE 'Cal byte' = 0x13 expected = 0x12"},
        // Two characters compare too.
        {{0x05}, "KISPEepromRead 0 1 BYTE =5", ""},
        {{0x13}, "KISPEepromRead 0 1 BYTE =5", "Verify Error - read BYTE  = 0x13 expected = 0x05"},
        {{0x13}, "KISPEepromRead 0 1 BYTE <>0x13", "Verify Error - read BYTE  = 0x13 expected <> 0x13"},
        {{0x34, 0x12}, "KISPEepromRead 0 2 WORD <0x1235", ""},
        {{0x34, 0x12}, "KISPEepromRead 0 2 WORD >0x1235", "Verify Error - read WORD  = 0x1234 expected > 0x1235"},
        // The limits themselves: "<" and ">" are strict.
        {{0x34, 0x12}, "KISPEepromRead 0 2 WORD <0x1234", "Verify Error - read WORD  = 0x1234 expected < 0x1234"},
        {{0x34, 0x12}, "KISPEepromRead 0 2 WORD >0x1234", "Verify Error - read WORD  = 0x1234 expected > 0x1234"},
        {{0x34, 0x12}, "KISPEepromRead 0 2 WORD >0x1233", ""},
        {{0x13}, "KISPEepromRead 0 1 BYTE <>0x12", ""},
        // The expected value is cut to the type's width.
        {{0x12}, "KISPEepromRead 0 1 BYTE =0x112", ""},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "KISPEepromRead 0 8 DWORD64 >0x10", ""},
        // Compared unsigned: -1 is above 0x10.
        {{0xFF, 0xFF, 0xFF, 0xFF}, "KISPEepromRead 0 4 DWORD >0x10", ""},
        {{0x00, 0x00, 0x00, 0x01}, "KISPEepromRead 0 4 DWORD >0x10", "Verify Error - read DWORD   = 0x00000001 expected > 0x00000010"},
        {{0, 0, 0, 0, 0, 0, 0, 9}, "KISPEepromRead 0 8 DWORD64 =9", ""},
        {{0x12}, "KISPEepromRead 0 1 BYTE", ""},       // nothing to compare
        {{0x12}, "KISPEepromRead 0 1 BYTE !0x13", ""},  // no such operator
        {{0x12}, "KISPEepromRead 0 1 BCD =0x13", ""},   // only numbers compare
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        bank.setTargetMemory('0', false, 0, c.bytes);
        EXPECT_EQ(run(0, c.line), c.failure.isEmpty());
        EXPECT_EQ(message, c.failure.isEmpty() ? QStringLiteral("Read back data successfully") : c.failure);
    }
}

TEST_F(EngineTargetReadTest, ValuesGoIntoTheCyclesRow)
{
    ASSERT_NO_FATAL_FAILURE(attachDatabase());
    bank.setTargetMemory('0', false, 0, {0x12, 0x34, 0xFF, 'S', 'N', '4', '2', 0x00, 0x34, 0x12});
    struct Case {
        QByteArray line;
        QString stored;
    } cases[] = {
        {"KISPEepromRead 0 3 BCD @ProgStatus.barcode", "1234"},
        {"KISPEepromRead 3 8 STRING @ProgStatus.barcode |serial|", "SN42"},
        {"KISPEepromRead 8 2 WORD @ProgStatus.barcode", "4660"},
        {"KISPEepromRead 3 2 HEXSTRING @ProgStatus.barcode", "534E"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        ASSERT_TRUE(run(0, c.line)) << message.toStdString();
        EXPECT_EQ(rowValue("barcode"), c.stored);
    }
    // One byte of the page buffer, by its index; no index stores an empty text.
    ASSERT_TRUE(run(0, "KISPEepromRead 0 4 BUFFER"));
    ASSERT_TRUE(run(0, "PUTREADBUFFER 3 @ProgStatus.Flash_CRC"));
    EXPECT_EQ(rowValue("Flash_CRC"), "83");
    ASSERT_TRUE(run(0, "PUTREADBUFFER X @ProgStatus.Flash_CRC"));
    EXPECT_EQ(rowValue("Flash_CRC"), "");
    EXPECT_FALSE(run(0, "PUTREADBUFFER 5000 @ProgStatus.Flash_CRC"));
    // The start and the length may come from the row.
    ASSERT_TRUE(run(0, "PUTREADBUFFER 1 @ProgStatus.Flash_CRC"));  // 0x34: 52
    ASSERT_TRUE(run(0, "KISPEepromRead 2 ProgStatus.Flash_CRC BUFFER"));
    EXPECT_EQ(dataOf(cmd::KISP_EEPROM_READ).back(), (Bytes{0x00, 52}));
}

TEST_F(EngineTargetReadTest, FilesOfWhatWasRead)
{
    enterProgrammingMode(0, 256, 1);
    const Bytes contents = counting(0x300, 0x30);
    bank.setTargetMemory('0', true, 0, contents);

    // A CRC data file of two page records, written back elsewhere.
    ASSERT_TRUE(run(0, "KISPFlashRead 0 512 CRCFILE #dump.crc#")) << message.toStdString();
    const QByteArray records = readScriptFile(QStringLiteral("dump.crc"));
    ASSERT_EQ(records.size(), 518);
    EXPECT_EQ(records.mid(256, 2), QByteArray("\x00\x00", 2));
    EXPECT_EQ(records.mid(259 + 256, 2), QByteArray("\x00\x01", 2));
    ASSERT_TRUE(run(0, "KISPFlashWrite 0x400 512 CRCFILE #dump.crc#")) << message.toStdString();
    EXPECT_EQ(flash(0, 0x400, 512), Bytes(contents.begin(), contents.begin() + 512));
    QByteArray spoilt = records;
    spoilt[10] = char(spoilt[10] + 1);
    writeScriptFile(QStringLiteral("spoilt.crc"), spoilt);
    EXPECT_FALSE(run(0, "KISPFlashWrite 0x800 512 CRCFILE #spoilt.crc#"));
    EXPECT_EQ(message, "Write File CRC failure");

    // A raw file without a name is Image.bin, replaced each time.
    writeScriptFile(QStringLiteral("Image.bin"), QByteArray(1000, 'x'));
    ASSERT_TRUE(run(0, "KISPFlashRead 0x10 8 FILE"));
    EXPECT_EQ(readScriptFile(QStringLiteral("Image.bin")), QByteArray(reinterpret_cast<const char*>(contents.data()) + 0x10, 8));

    // A HEX file of the bytes at their addresses.
    ASSERT_TRUE(run(0, "KISPFlashRead 0x1F0 32 HEXFILE #part.hex#"));
    Bytes image(0x400, 0xFF);
    HexImage hex;
    hex.buffer = image;
    ASSERT_TRUE(loadHexFile(scriptFile(QStringLiteral("part.hex")), hex));
    EXPECT_EQ(hex.lowest, 0x1F0);
    EXPECT_EQ(hex.highest, 0x210);
    EXPECT_EQ(Bytes(image.begin() + 0x1F0, image.begin() + 0x210), Bytes(contents.begin() + 0x1F0, contents.begin() + 0x210));

    // A read into nothing.
    bank.clearFrames();
    ASSERT_TRUE(run(0, "KISPFlashRead 0 256 BLOCK"));
    EXPECT_EQ(message, "Read back data successfully");
    EXPECT_EQ(dataOf(cmd::KISP_FLASH_READ).size(), 1u);
}

TEST_F(EngineTargetReadTest, AReadLineFailsWithItsReason)
{
    struct Case {
        QByteArray line;
        QString message;
        bool reads;  // the failure comes after the target was read
    } cases[] = {
        {"KISPFlashRead 0", "No data read length has been passed.", false},
        {"KISPFlashRead 0 LEN BUFFER", "Failed to find Data Length  LEN in DB", false},
        {"KISPFlashRead -1 4 BUFFER", "Failed to find Start Address -1 in DB", false},
        {"KISPFlashRead 0 4", "No destination specified.", true},
        {"KISPFlashRead 0 1025 BUFFER", "Failed to transfer data from buffer", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        bank.clearFrames();
        EXPECT_FALSE(run(0, c.line));
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(!dataOf(cmd::KISP_FLASH_READ).empty(), c.reads);
    }
    engine->SetAutoProgram(false);
    EXPECT_FALSE(run(0, "KISPFlashRead 0 128 BUFFER"));
    EXPECT_EQ(message, "Read data OK");
    EXPECT_EQ(engine->Coms->Timeout, 250u);
}

}  // namespace
