// Target write against the simulated target: values and files into flash
// and EEPROM, whole pages kept around the new bytes, blocks in one call,
// fast or polled, and every way a write line fails.
#include "engine/EngineTargetFixture.h"
#include "files/HexFile.h"

namespace {

class EngineTargetWriteTest : public EngineTargetTest {};

// The start address travels in a command of its own, and the bytes follow in the write command.
// Length 0 lets a STRING take its own size: abc becomes four bytes with its zero byte.
TEST_F(EngineTargetWriteTest, AValueGoesToItsAddressBehindThePointer)
{
    // A polled write's programmer is ready again at once.
    bank.setTiming('0', sim::Timing::Instant);
    bank.setBusyPolls('0', 0);
    // 21845 is 0x5555, which the format hands to DWORD as hex text. The first row that uses INC1
    // writes 5555 and the next 5556, so each use takes a new number and the order of the rows
    // matters.
    defineIncremental(QStringLiteral("INC1"), QStringLiteral("21845"), QStringLiteral("0x%X"));
    struct Case {
        QByteArray line;
        uint8_t code;
        size_t at;
        Bytes bytes;
    } cases[] = {
        {"KISPFlashWrite 0x100 4 DWORD 0x1234", cmd::KISP_FLASH_WRITE, 0x100, {0x00, 0x00, 0x12, 0x34}},
        {"KISPEepromWrite 16 0 STRING abc", cmd::KISP_EEPROM_WRITE, 16, {'a', 'b', 'c', 0x00}},
        {"KISPFlashWrite 0x7F0 4 DWORD #INC1#", cmd::KISP_FLASH_WRITE, 0x7F0, {0x00, 0x00, 0x55, 0x55}},
        {"KISPFlashWrite 0x7F4 4 DWORD #INC1 | serial#", cmd::KISP_FLASH_WRITE, 0x7F4, {0x00, 0x00, 0x55, 0x56}},
        {"KISPEepromWrite $20 3 FILL 0x5A", cmd::KISP_EEPROM_WRITE, 0x20, {0x5A, 0x5A, 0x5A}},
        // Arrives upper-cased.
        {"KISPPolledEepromWrite 0x30 2 word 0xBEEF", cmd::KISP_POLLED_EEPROM_WRITE, 0x30, {0xBE, 0xEF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        bank.clearFrames();
        ASSERT_TRUE(run(0, c.line)) << message.toStdString();
        EXPECT_EQ(message, "Written New Value OK");
        const bool toFlash = c.code == cmd::KISP_FLASH_WRITE;
        EXPECT_EQ(toFlash ? flash(0, c.at, c.bytes.size()) : eeprom(0, c.at, c.bytes.size()), c.bytes);
        // The pointer, then the bytes.
        EXPECT_EQ(commandsTo(bank, '0'), (Bytes{cmd::KISP_SET_ADDRESS, c.code}));
        // The pointer is 16 bits, high byte first: 0x7F0 goes out as 07 F0.
        EXPECT_EQ(dataOf(cmd::KISP_SET_ADDRESS).front(), (Bytes{uint8_t(c.at >> 8), uint8_t(c.at & 0xFF)}));
    }
    EXPECT_EQ(tile(0).LogStage, 4);

    // A type in small letters matches nothing: the pointer is set, nothing written.
    bank.clearFrames();
    // The line still counts as run, because an unknown type encodes to no bytes rather than to an
    // error. The polled row above may spell its type in small letters, since that line is
    // upper-cased before the type is matched.
    EXPECT_TRUE(run(0, "KISPFlashWrite 0x200 4 dword 0x1234"));
    EXPECT_EQ(commandsTo(bank, '0'), (Bytes{cmd::KISP_SET_ADDRESS}));
    EXPECT_EQ(flash(0, 0x200, 4), Bytes(4, 0xFF));
}

TEST_F(EngineTargetWriteTest, WholePagesKeepWhatTheTargetHeldAroundTheNewBytes)
{
    enterProgrammingMode(0, 256, 1);
    // Old contents of 0x100-0x2FF, erased where the new bytes go.
    Bytes old = counting(0x200, 0x40);
    // Offsets into old count from 0x100, so these are the addresses 0x1F0 to 0x20F, 16 bytes in
    // each of two pages.
    std::fill(old.begin() + 0xF0, old.begin() + 0x110, 0xFF);
    bank.setTargetMemory('0', true, 0x100, old);

    ASSERT_TRUE(run(0, "KISPFlashWrite 0x1F0 32 FILL 0x00")) << message.toStdString();
    // Both partial pages read back, then one pointer for the whole pages.
    EXPECT_EQ(commandsTo(bank, '0'), (Bytes{cmd::KISP_SET_ADDRESS, cmd::KISP_FLASH_READ, cmd::KISP_SET_ADDRESS, cmd::KISP_FLASH_READ,
                                            cmd::KISP_SET_ADDRESS, cmd::KISP_FLASH_WRITE, cmd::KISP_FLASH_WRITE}));
    // With 256-byte pages the pointer leaves out the low address byte: 0x100 goes as 00 01 and
    // 0x200 as 00 02. After the two reads it has to return to the first page, or the write would
    // start in the wrong place.
    EXPECT_EQ(dataOf(cmd::KISP_SET_ADDRESS), (std::vector<Bytes>{{0x00, 0x01}, {0x00, 0x02}, {0x00, 0x01}}));
    const std::vector<Bytes> blocks = dataOf(cmd::KISP_FLASH_WRITE);
    ASSERT_EQ(blocks.size(), 2u);
    Bytes sent = blocks[0];
    sent.insert(sent.end(), blocks[1].begin(), blocks[1].end());
    Bytes expected = old;
    std::fill(expected.begin() + 0xF0, expected.begin() + 0x110, 0x00);
    // The 480 bytes around the range must go out with their old values beside the 32 new zeros.
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(flash(0, 0x100, 0x200), expected);

    // Whole pages need no read.
    bank.clearFrames();
    ASSERT_TRUE(run(0, "KISPFlashWrite 0x300 256 FILL 0x11"));
    EXPECT_EQ(commandsTo(bank, '0'), (Bytes{cmd::KISP_SET_ADDRESS, cmd::KISP_FLASH_WRITE}));
    EXPECT_EQ(dataOf(cmd::KISP_SET_ADDRESS).front(), (Bytes{0x00, 0x03}));

    // A polled write a script names goes where it is asked to: no page read.
    bank.clearFrames();
    bank.setTiming('0', sim::Timing::Instant);
    bank.setBusyPolls('0', 0);
    ASSERT_TRUE(run(0, "KISPPolledFlashWrite 0x400 4 DWORD 0x1"));
    EXPECT_EQ(commandsTo(bank, '0'), (Bytes{cmd::KISP_SET_ADDRESS, cmd::KISP_POLLED_FLASH_WRITE}));
    EXPECT_EQ(dataOf(cmd::KISP_SET_ADDRESS).front(), (Bytes{0x00, 0x04}));
    // Off a page boundary the pointer cannot name it: refused, rather than
    // written at the start of its page.
    bank.clearFrames();
    EXPECT_FALSE(run(0, "KISPPolledFlashWrite 0x404 4 DWORD 0x1"));
    EXPECT_EQ(message, "Start location 0x0404 of a polled write is not on a page boundary of 256 bytes.");
    EXPECT_TRUE(commandsTo(bank, '0').empty());
    EXPECT_EQ(flash(0, 0x400, 8), (Bytes{0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}));
}

class EngineTargetStringTest : public EngineTargetTest {
protected:
    void SetUp() override
    {
        EngineTargetTest::SetUp();
        attachResultsDatabase(*engine, dm, home.filePath(QStringLiteral("results.db")), 1);
    }
    TDataModule dm;
};

// A literal keeps its inner blanks, so the split words are not enough to rebuild it; the blank at
// the end is dropped. Searching the line for the value's text would go wrong here: 16 is also the
// start address, and 8 is also part of 0x80.
TEST_F(EngineTargetStringTest, OnlyALiteralTextRunsToTheEndOfTheLineFromItsOwnWord)
{
    ASSERT_TRUE(run(0, "Wait NewRecord @Status=READY")) << message.toStdString();
    platform::AdoQuery sql(dm.ado);
    // Without a WHERE the text lands in each row, so it does not matter which record the engine
    // reads.
    sql.SetSQL(QStringLiteral("UPDATE ProgStatus SET barcode = '16'"));
    sql.ExecSQL();
    defineIncremental(QStringLiteral("INC1"), QStringLiteral("1001"), QStringLiteral("%d"));
    struct Case {
        QByteArray line;
        bool toFlash;
        size_t at;
        QByteArray text;  // what goes in, before its zero byte
    } cases[] = {
        // A field's or a serial's text also found in the line's numbers.
        {"KISPEepromWrite 16 0 STRING @ProgStatus.barcode", false, 16, "16"},
        {"KISPFlashWrite 0x1001 0 STRING #INC1#", true, 0x1001, "1001"},
        // A literal also found earlier in the line, and one with blanks.
        {"KISPEepromWrite 0x80 0 STRING 8", false, 0x80, "8"},
        {"KISPEepromWrite 0x20 0 STRING Hello  World ", false, 0x20, "Hello  World"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        ASSERT_TRUE(run(0, c.line)) << message.toStdString();
        Bytes expected(c.text.begin(), c.text.end());
        expected.push_back(0x00);
        expected.push_back(0xFF);  // nothing written past the zero byte
        EXPECT_EQ(c.toFlash ? flash(0, c.at, expected.size()) : eeprom(0, c.at, expected.size()), expected);
    }
}

// app.hex holds 10 to 37 hex at 0x100 to 0x127, so offset 0x120 starts 32 bytes into the image and
// leaves eight. Where the file name is the fifth word there is no offset: target 0x100 gets source
// 0x100, and the 0x100 at the end has no effect. That range ends at 0x107, hence eight bytes of
// the image.
TEST_F(EngineTargetWriteTest, FilesFromTheirOffset)
{
    const Bytes image = counting(40, 0x10);
    ASSERT_TRUE(SaveHexFile(scriptFile(QStringLiteral("app.hex")), image, 0x100));
    writeScriptFile(QStringLiteral("raw.bin"), QByteArray("0123456789"));
    // %P in a file name becomes the machine name without its @ part, so the last row reads
    // QVR7.bin.
    tile(0).SetMachineName(QStringLiteral("QVR7 @ bench"));
    writeScriptFile(QStringLiteral("QVR7.bin"), QByteArray("PROGRAMMER"));

    struct Case {
        QByteArray line;
        size_t at;
        Bytes bytes;
    } cases[] = {
        // Target byte start + i gets the source's byte offset + i; the
        // offset is the fifth word.
        {"KISPFlashWrite 0x100 40 HEXFILE 0x100 #app.hex#", 0x100, image},
        {"KISPFlashWrite 0x200 8 HEXFILE 0x120 #APP.HEX#", 0x200, Bytes(image.begin() + 0x20, image.end())},
        {"KISPFlashWrite 0x0 0x108 HEXFILE #app.hex# 0x100", 0x100, Bytes(image.begin(), image.begin() + 8)},
        {"KISPFlashWrite 0x300 4 FILE 6 #raw.bin#", 0x300, {'6', '7', '8', '9'}},
        {"KISPFlashWrite 0x310 6 FILE 8 #raw.bin#", 0x310, {'8', '9', 0xFF, 0xFF, 0xFF, 0xFF}},  // past the file: erased
        {"KISPFlashWrite 0x320 4 FILE #%P.bin#", 0x320, {'P', 'R', 'O', 'G'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        ASSERT_TRUE(run(0, c.line)) << message.toStdString();
        EXPECT_EQ(flash(0, c.at, c.bytes.size()), c.bytes);
    }
}

// 768 bytes make three blocks with 256-byte pages. The first two may go fast, and the last goes
// out with the ordinary command. An empty version string is treated like a new firmware, while
// 5.03 gets no fast writes.
TEST_F(EngineTargetWriteTest, FastWritesOnlyFromFirmware504AndNeverForTheLastBlocks)
{
    enterProgrammingMode(0, 256, 1);
    engine->FastWrite = true;
    struct Case {
        const char* version;
        Bytes commands;
    } cases[] = {
        {"Version 5.04M", {cmd::FAST_COMMS_KISP_FLASH_WRITE, cmd::FAST_COMMS_KISP_FLASH_WRITE, cmd::KISP_FLASH_WRITE}},
        {"Version 6.10P", {cmd::FAST_COMMS_KISP_FLASH_WRITE, cmd::FAST_COMMS_KISP_FLASH_WRITE, cmd::KISP_FLASH_WRITE}},
        {"", {cmd::FAST_COMMS_KISP_FLASH_WRITE, cmd::FAST_COMMS_KISP_FLASH_WRITE, cmd::KISP_FLASH_WRITE}},
        {"Version 5.03M", {cmd::KISP_FLASH_WRITE, cmd::KISP_FLASH_WRITE, cmd::KISP_FLASH_WRITE}},
    };
    uint32_t at = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        tile(0).SetVersionNumber(QString::fromLatin1(c.version));
        bank.clearFrames();
        ASSERT_TRUE(run(0, "KISPFlashWrite " + QByteArray::number(at) + " 768 FILL 0"));
        Bytes commands = commandsTo(bank, '0');
        commands.erase(commands.begin());  // the pointer
        EXPECT_EQ(commands, c.commands);
        at += 768;
    }
    // EEPROM writes never go fast.
    tile(0).SetVersionNumber(QStringLiteral("Version 5.04M"));
    bank.clearFrames();
    // FastWrite is still on and this version had fast flash writes above, so the kind of memory
    // alone decides here.
    ASSERT_TRUE(run(0, "KISPEepromWrite 0 256 FILL 0"));
    EXPECT_EQ(commandsTo(bank, '0'), (Bytes{cmd::KISP_SET_ADDRESS, cmd::KISP_EEPROM_WRITE, cmd::KISP_EEPROM_WRITE,
                                            cmd::KISP_EEPROM_WRITE, cmd::KISP_EEPROM_WRITE}));
}

// With iNumQVR at 2 the engine does not finish the line in one go. It sends a block, rewrites the
// script line as a polled continuation and takes that up again on a later pass.
TEST_F(EngineTargetWriteTest, SeveralProgrammersMakeAWritePolled)
{
    enterProgrammingMode(0, 256, 1);
    engine->iNumQVR = 2;
    // Each block keeps the programmer busy for one status poll.
    bank.setTiming('0', sim::Timing::Instant);
    bank.setBusyPolls('0', 1);
    load(0, {"KISPFlashWrite 0 768 FILL 0x42"});
    std::vector<QByteArray> lines;
    std::vector<int> blocksSent;
    // The bound of 20 keeps a write that never ends from hanging the test; LineIndex moves to 1
    // when the line is done.
    for (int pass = 0; pass < 20 && engine->LineIndex[0] < 1; ++pass) {
        // The host polls the programmer before each pass over a line that is no wait.
        engine->GetSystemStatus(0, false);
        engine->ProcessScriptFile(0);
        // The rewritten line carries the write's progress between passes: WAIT is followed by the
        // number of blocks sent and the total length, so it reads WAIT 1 768 after the first block
        // and WAIT 3 768 after the third.
        lines.push_back(engine->ScriptLines[0].first());
        // Frames are not cleared between passes, so this is a running total. Passes 1, 3 and 5
        // send a block, passes 2, 4 and 6 meet a busy programmer, and pass 7 finds the last block
        // done and ends the line.
        blocksSent.push_back(int(dataOf(cmd::KISP_POLLED_FLASH_WRITE).size()));
    }
    EXPECT_EQ(engine->LineIndex[0], 1);
    EXPECT_FALSE(tile(0).FailDisconnected) << tile(0).GetCurrentErrorMessage().toStdString();
    EXPECT_EQ(lines.front(), "KISPPOLLEDFLASHWRITE WAIT 1 768");
    EXPECT_EQ(lines.back(), "KISPPOLLEDFLASHWRITE WAIT 3 768");
    // One block a pass once the programmer is back in its mode; busy passes send nothing.
    EXPECT_EQ(blocksSent, (std::vector<int>{1, 1, 2, 2, 3, 3, 3}));
    EXPECT_EQ(commandsTo(bank, '0').front(), cmd::KISP_SET_ADDRESS);
    EXPECT_EQ(flash(0, 0, 768), Bytes(768, 0x42));
    EXPECT_TRUE(bank.refusedCommands('0').empty());
}

TEST_F(EngineTargetWriteTest, AProgrammerErrorBetweenPolledBlocksFailsTheWrite)
{
    constexpr int KeldIspMode = 33;
    constexpr uint8_t FlashProgramFail = 47;
    struct Case {
        QByteArray line;
        // One programmer with a polled command, or two with an ordinary one: both ways lead to the
        // same polled command and the same message.
        int programmers;
        uint8_t command;  // what goes out, polled
        const char* message;
    } cases[] = {
        {"KISPPolledFlashWrite 0 128 FILL 0x42", 1, cmd::KISP_POLLED_FLASH_WRITE, "KISP Polled FLASH Write Fail"},
        {"KISPPolledEepromWrite 0 128 FILL 0x42", 1, cmd::KISP_POLLED_EEPROM_WRITE, "KISP Polled EEPROM Write Fail"},
        {"KISPFlashWrite 0 128 FILL 0x42", 2, cmd::KISP_POLLED_FLASH_WRITE, "KISP Polled FLASH Write Fail"},
        {"KISPEepromWrite 0 128 FILL 0x42", 2, cmd::KISP_POLLED_EEPROM_WRITE, "KISP Polled EEPROM Write Fail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        ASSERT_TRUE(run(0, "ResetQVR")) << message.toStdString();  // no error left from the case before
        enterProgrammingMode(0, 1, 1);
        engine->iNumQVR = c.programmers;
        bank.setCommandError('0', c.command, FlashProgramFail);
        // The line is loaded as well as run, because the run rewrites it in ScriptLines and the
        // continuation below is taken from there.
        load(0, {c.line});
        ASSERT_TRUE(run(0, c.line)) << message.toStdString();
        ASSERT_TRUE(stay);
        ASSERT_EQ(dataOf(c.command).size(), 1u);

        // The programmer ends its work on the first block with an error.
        for (int poll = 0; poll < 1000; ++poll) {
            engine->GetSystemStatus(0, false);
            if (tile(0).GetSystemStatus() == KeldIspMode)
                break;
        }
        ASSERT_EQ(tile(0).GetSystemErrorStatus(), FlashProgramFail);
        bank.clearFrames();
        EXPECT_FALSE(run(0, engine->ScriptLines[0][0]));
        EXPECT_EQ(message, c.message);
        EXPECT_TRUE(dataOf(c.command).empty());
        bank.setCommandError('0', c.command, 0);
    }
}

// The first run sends one block and stays. A state that is neither ready nor busy fails the
// continuation at once, while a busy one is given up to StateWaitLimitMs.
TEST_F(EngineTargetWriteTest, APolledWriteWhoseProgrammerDoesNotComeBackFailsRatherThanWaitForEver)
{
    engine->iNumQVR = 2;
    engine->StateWaitLimitMs = 60000;
    TestClock clock;
    struct Case {
        const char* what;
        // The third byte is the state number, as the messages show with 37 and 43.
        std::array<uint8_t, 4> status;
        uint32_t waitedMs;  // before the continuation gives up
        QString message;
    } cases[] = {
        {"reset", {0, 0, 1, 0x40}, 0, "KISP Polled FLASH Write Fail\nThe programmer was reset and waits for a command."},
        {"resting elsewhere", {0, 0, 37, 0x40}, 0,
         "KISP Polled FLASH Write Fail\nThe programmer left its host-driven mode and shows \"Waiting to Disconnect\" "
         "(state 37)."},
        {"busy for longer than a wait may last", {0, 0, 43, 0x40}, 60000,
         "KISP Polled FLASH Write Fail\nWaited 60 s for the programmer to finish its work; the programmer still shows "
         "\"Programming Internal Flash Memory\" (state 43)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(run(0, "ResetQVR")) << message.toStdString();  // whatever the case before left
        enterProgrammingMode(0, 1, 1);
        load(0, {"KISPFlashWrite 0 128 FILL 0x42"});
        ASSERT_TRUE(run(0, "KISPFlashWrite 0 128 FILL 0x42")) << message.toStdString();
        ASSERT_TRUE(stay);
        bank.setStatus('0', c.status);
        // The continuation judges the state last polled, so the new status has to be fetched
        // before it runs.
        ASSERT_TRUE(engine->GetSystemStatus(0, false));
        bank.clearFrames();
        if (c.waitedMs > 0) {
            // A busy state is accepted on this pass. Once the clock has been moved on by 60000 ms
            // the next pass fails, so reaching the limit is enough.
            ASSERT_TRUE(run(0, engine->ScriptLines[0][0]));
            EXPECT_TRUE(stay);
            clock.advance(c.waitedMs);
        }
        EXPECT_FALSE(run(0, engine->ScriptLines[0][0]));
        EXPECT_FALSE(stay);
        EXPECT_EQ(message, c.message);
        EXPECT_TRUE(dataOf(cmd::KISP_POLLED_FLASH_WRITE).empty());
    }
}

// Without automatic programming a false return need not mean an error: the message is that of a
// good write, and the run ends after one block of the 128 bytes. With Debugging on, the same line
// returns true.
TEST_F(EngineTargetWriteTest, StepModeSendsOneBlockAndStops)
{
    engine->SetAutoProgram(false);
    EXPECT_FALSE(run(0, "KISPFlashWrite 0 128 FILL 0"));
    EXPECT_EQ(message, "Written New Value OK");
    EXPECT_EQ(dataOf(cmd::KISP_FLASH_WRITE).size(), 1u);
    engine->Debugging = true;
    EXPECT_TRUE(run(0, "KISPFlashWrite 0 128 FILL 0"));
}

TEST_F(EngineTargetWriteTest, SwappedFlashBytesGoInPairs)
{
    tile(0).SwapFlashBytes = true;
    ASSERT_TRUE(run(0, "KISPFlashWrite 0 4 DWORD 0x11223344"));
    // Swapping works within each pair, 11 22 to 22 11 and 33 44 to 44 33. It does not reverse the
    // whole DWORD, and EEPROM is left out.
    EXPECT_EQ(flash(0, 0, 4), (Bytes{0x22, 0x11, 0x44, 0x33}));
    ASSERT_TRUE(run(0, "KISPEepromWrite 0 2 WORD 0x1122"));
    EXPECT_EQ(eeprom(0, 0, 2), (Bytes{0x11, 0x22}));
}

// Ranges are held against the 4 MiB of memory and against the 16-bit pointer: 0x3FFFFE plus 4 is
// 0x400002, past 0x400000, and 0x10000 is one more than the pointer can hold.
TEST_F(EngineTargetWriteTest, AWriteLineFailsWithItsReason)
{
    // The record's bytes 01 00 00 00 11 add up to 12 hex, which calls for the checksum EE; EF is
    // one too many.
    writeScriptFile(QStringLiteral("bad.hex"), ":0100000011EF\n");
    struct Case {
        QByteArray line;
        QString message;
    } cases[] = {
        {"KISPFlashWrite", "No Start Location has been passed."},
        {"KISPFlashWrite START 4 DWORD 1", "Failed to find Start Address START in DB"},  // no database
        {"KISPFlashWrite 0", "No data write length has been passed."},
        {"KISPFlashWrite 0 LEN DWORD 1", "Failed to Data Length  LEN in DB"},
        {"KISPFlashWrite 0x3FFFFE 4 DWORD 1", "Start location and length reach past the 4 MiB of target memory."},
        {"KISPFlashWrite 0x10000 4 DWORD 1", "Start location 0x10000 is out of reach of the programmer's address pointer."},
        {"KISPFlashWrite 0 4 HEXFILE #missing.hex#", "Write file not found!"},
        {"KISPFlashWrite 0 4 HEXFILE #bad.hex#", "Hex file Read - Bad Checksum."},
        {"KISPFlashWrite 0 4 DWORD @Units.Serial", "Failed to find Field Units.Serial in DB"},
        {"KISPFlashWrite 0 4 DWORD #INC9#",
         "'The 'Maximum Value' of Serial Number for INC9 has been reached. This batch is now complete!"},
        {"KISPFlashWrite 0 4 BCDDATE 2024-13-45", "'2024-13-45' is not a valid date"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        bank.clearFrames();
        // File, field, serial number and date are resolved before the first command, which is why
        // not even the pointer has gone out when one of them fails.
        EXPECT_FALSE(run(0, c.line));
        EXPECT_EQ(message, c.message);
        // Nothing was sent.
        EXPECT_TRUE(commandsTo(bank, '0').empty());
    }
    // The last byte the pointer reaches is still written.
    ASSERT_TRUE(run(0, "KISPFlashWrite 0xFFFF 1 FILL 0x5A")) << message.toStdString();
    EXPECT_EQ(flash(0, 0xFFFF, 1), Bytes{0x5A});
}

TEST_F(EngineTargetWriteTest, APagePastTargetMemoryIsRefusedBeforeAnythingIsSizedOrRead)
{
    // Where a script sets it.
    EXPECT_FALSE(run(0, "SetFlashAlign 0x40000000"));
    EXPECT_EQ(message, "Flash alignment 0x40000000 is larger than the 4 MiB of target memory.");
    EXPECT_EQ(tile(0).DeviceFlashAlign, 1);
    // The refused 0x40000000 is 1 GiB, and the old alignment of 1 stayed. 0x300000 is less than
    // the 4 MiB and is accepted, so the range check below has to cope with it as well.
    EXPECT_TRUE(run(0, "SetFlashAlign 0x300000"));
    EXPECT_EQ(tile(0).DeviceFlashAlign, 0x300000);

    // A range widened to such pages, however the page size came.
    writeScriptFile(QStringLiteral("three.crc"), QByteArray(777, 0));
    struct Case {
        int alignment;
        QByteArray line;
    } cases[] = {
        {0x40000000, "KISPFlashWrite 0 16 CRCFILE #three.crc#"},
        {0x40000000, "KISPFlashRead 0 16 BUFFER"},
        {0x40000000, "QDSFlashVerify 0 16 FILE #three.crc#"},
        {0x300000, "KISPFlashWrite 0x3FFF00 16 FILL 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // Set on the tile directly, past the script command's check, since the range check must
        // hold by itself. With pages of 0x300000, address 0x3FFF00 lies in the second page, which
        // would end at 0x600000, although the 16 bytes themselves fit.
        tile(0).DeviceFlashAlign = c.alignment;
        bank.clearFrames();
        EXPECT_FALSE(run(0, c.line));
        EXPECT_EQ(message, QStringLiteral("Start location and length, widened to whole pages of %1 bytes, reach past the 4 MiB "
                                          "of target memory.")
                               .arg(c.alignment));
        EXPECT_TRUE(commandsTo(bank, '0').empty());
    }
}

TEST_F(EngineTargetWriteTest, ALinkFailureLeavesTheTimeOutAsItWas)
{
    // A programmer that answers nothing once the pointer is set: the try
    // waits the line's own time-out (the project asks no longer), which the
    // failure message tells.
    engine->Coms->Attempts = 1;
    // The fault is tied to the write command, so the pointer still goes through and the failure is
    // that of the data.
    bank.injectFault('0', {sim::Fault::Silence, 1, 0, 0, cmd::KISP_FLASH_WRITE});
    EXPECT_FALSE(run(0, "KISPFlashWrite 0 4 DWORD 1"));
    EXPECT_EQ(message, "Failed to write data to target FLASH memory.\nCommunications Timeout Error, Timeout is set to be "
                       "250ms.\nTry increasing the Communications Timeout");
    EXPECT_EQ(engine->Coms->Timeout, 250u);

    bank.injectFault('0', {sim::Fault::Nak, 1, 0, 0, cmd::KISP_SET_ADDRESS});
    EXPECT_FALSE(run(0, "KISPEepromWrite 0 4 DWORD 1"));
    EXPECT_EQ(message, "Failed to Set Address Pointer!");
    EXPECT_EQ(engine->Coms->Timeout, 250u);
    EXPECT_EQ(engine->Coms->Attempts, 1);
}

TEST_F(EngineTargetWriteTest, TheCalibrationByteGoesToFlashAsAWordAndToEepromAsAByte)
{
    // Read from the target (the simulator's byte is 0xA5), then stored twice.
    ASSERT_TRUE(run(0, "KISPOscalRead")) << message.toStdString();
    ASSERT_EQ(tile(0).OscCalByte, 0xA5);
    ASSERT_TRUE(run(0, "WriteOsCalByte FLASH 0x7FFE")) << message.toStdString();
    EXPECT_EQ(flash(0, 0x7FFE, 2), (Bytes{0xA5, 0xA5}));

    // A second value shows that the tile's byte is what gets stored. The address 10 is decimal,
    // and the check starts at 9 so that both neighbours are seen to stay erased.
    tile(0).OscCalByte = 7;
    ASSERT_TRUE(run(0, "WriteOsCalByte EEPROM 10")) << message.toStdString();
    EXPECT_EQ(eeprom(0, 9, 3), (Bytes{0xFF, 0x07, 0xFF}));
}

// 1000 is 03 E8 in hex and 1001 is 03 E9. A pass of the loop uses up one number: the write takes
// the next serial, while the read compares with plain digits and takes none.
TEST_F(EngineTargetWriteTest, EachUnitGetsTheNextSerialNumberReadBackFromItsTarget)
{
    defineIncremental(QStringLiteral("INC2"), QStringLiteral("1000"), QStringLiteral("%d"));
    for (uint32_t serial : {1000u, 1001u}) {
        enterProgrammingMode(0, 1, 1);  // the next board
        ASSERT_TRUE(run(0, "KISPEepromWrite 0 4 DWORD #INC2#")) << message.toStdString();
        EXPECT_EQ(eeprom(0, 0, 4), (Bytes{0, 0, uint8_t(serial >> 8), uint8_t(serial & 0xFF)}));
        // The script's own check reads it back through the programmer.
        EXPECT_TRUE(run(0, "KISPEepromRead 0 4 DWORD =" + QByteArray::number(serial))) << message.toStdString();
    }
}

}  // namespace
