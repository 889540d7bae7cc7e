// Fuse and lock bytes of the simulated target: instruction records from
// hexadecimal text or a data file, values patched from the line, the
// values read back into the page buffer and a file, and every line that
// cannot send what it was given.
#include "engine/EngineTargetFixture.h"

#include <QFileInfo>
#include <algorithm>

namespace {

constexpr uint8_t Program = sim::instruction::Program;
constexpr uint8_t Read = sim::instruction::Read;
constexpr uint8_t Settle = sim::instruction::Settle;

// An instruction record: instruction, register, value, the verify bytes,
// the mask and the check byte.
Bytes record(uint8_t instruction, uint8_t reg, uint8_t value = 0, uint8_t mask = 0xFF, size_t size = 10)
{
    Bytes bytes(std::max<size_t>(size, 10), 0x00);
    const uint8_t fields[] = {instruction, reg, 0x00, value, 0x58, reg, 0x00, 0x00, mask, static_cast<uint8_t>(value & mask)};
    std::copy(std::begin(fields), std::end(fields), bytes.begin());
    bytes.resize(size);
    return bytes;
}

QByteArray hexOf(const Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toHex().toUpper();
}

// Six fuse records, zero-filled behind the ones given.
Bytes fuseRecords(std::initializer_list<Bytes> records)
{
    Bytes all;
    for (const Bytes& one : records)
        all.insert(all.end(), one.begin(), one.end());
    all.resize(60, 0x00);
    return all;
}

// Lock records 1 and 2 (11 bytes each), then 3 and 4 (10 bytes each).
Bytes lockRecords(const Bytes& first, const Bytes& second, const Bytes& third, const Bytes& fourth)
{
    Bytes all = first;
    for (const Bytes* next : {&second, &third, &fourth})
        all.insert(all.end(), next->begin(), next->end());
    return all;
}

class EngineFuseLockTest : public EngineTargetTest {
protected:
    // A data file whose third page record holds the fuse records at `at`.
    void writeDataFile(const QString& name, const Bytes& records, int at = 22, int pageRecords = 3)
    {
        QByteArray file(259 * pageRecords, '\0');
        if (pageRecords >= 3)
            std::copy(records.begin(), records.end(), file.begin() + 2 * 259 + at);
        writeScriptFile(name, file);
    }
};

TEST_F(EngineFuseLockTest, FusesWrittenFromTextThenVerified)
{
    const Bytes records = fuseRecords({record(Program, 0, 0xE2), record(Program, 1, 0xD9)});
    ASSERT_TRUE(run(0, "KISPFuseWrite " + hexOf(records))) << message.toStdString();
    EXPECT_EQ(message, "Written new Fuse Bytes OK..");
    EXPECT_EQ(dataOf(cmd::KISP_FUSE_WRITE), (std::vector<Bytes>{record(Program, 0, 0xE2), record(Program, 1, 0xD9)}));
    EXPECT_EQ(bank.targetFuses('0')[0], 0xE2);
    EXPECT_EQ(bank.targetFuses('0')[1], 0xD9);
    EXPECT_EQ(engine->Coms->Timeout, 250u);

    // The values the programmer answered are what the verify compares.
    EXPECT_TRUE(run(0, "KISPFuseVerify 0xE2 0xFF 0xD9 0xFF"));
    EXPECT_EQ(message, "Fuse Verify Pass");
    EXPECT_FALSE(run(0, "KISPFuseVerify 0xE3 0xFF 0xD9 0xFF"));
    EXPECT_EQ(message, "Fuse Verify Fail");

    // PROGRAMONLY clears the verify bytes of each record.
    bank.clearFrames();
    ASSERT_TRUE(run(0, "KISPFuseWrite " + hexOf(fuseRecords({record(Program, 2, 0x07)})) + " #PROGRAMONLY#"));
    Bytes programOnly = record(Program, 2, 0x07);
    std::fill(programOnly.begin() + 4, programOnly.begin() + 8, 0x00);
    EXPECT_EQ(dataOf(cmd::KISP_FUSE_WRITE), std::vector<Bytes>{programOnly});
}

TEST_F(EngineFuseLockTest, FusesFromADataFileWithValuesFromTheLine)
{
    writeDataFile(QStringLiteral("FUSES.DAT"), fuseRecords({record(Program, 0, 0x11, 0xF0), record(Program, 1, 0x22, 0x0F),
                                                            record(Program, 2, 0x33)}));
    // Entry 1 empty: record 1 skipped; entry 2: its value; no entry: skipped.
    ASSERT_TRUE(run(0, "KISPFuseWrite #FUSES.DAT##NORMAL#,0x3F#")) << message.toStdString();
    Bytes patched = record(Program, 1, 0x3F, 0x0F);
    EXPECT_EQ(patched[9], 0x0F);
    EXPECT_EQ(dataOf(cmd::KISP_FUSE_WRITE), std::vector<Bytes>{patched});
    EXPECT_EQ(bank.targetFuses('0')[1], 0x3F);

    // The records after an erase, and those before locking, lie elsewhere in the record.
    writeDataFile(QStringLiteral("POST.DAT"), fuseRecords({record(Program, 3, 0x44)}), 82);
    bank.clearFrames();
    ASSERT_TRUE(run(0, "KISPFuseWrite #POST.DAT##POSTERASE#"));
    EXPECT_EQ(bank.targetFuses('0')[3], 0x44);
    EXPECT_TRUE(run(0, "KISPFuseWrite #POST.DAT#"));  // nothing at the normal place: nothing sent
    EXPECT_EQ(dataOf(cmd::KISP_FUSE_WRITE).size(), 1u);
}

TEST_F(EngineFuseLockTest, AFuseReadKeepsTheValuesInOrderAndInAFile)
{
    // The settling record 1 is skipped; records 5 and 6 are empty.
    writeDataFile(QStringLiteral("READ.DAT"),
                  fuseRecords({Bytes{Settle, 0, 0, 0, 0, 0, 0, 0, 0, 0}, record(Read, 0), record(Read, 1), record(Read, 2)}));
    writeScriptFile(QStringLiteral("OUT.BIN"), QByteArray(100, 'x'));
    QStringList console;
    engine->ConsoleRun = true;
    engine->OnConsoleWrite = [&](const QString& text, int, bool) { console << text; };
    engine->PageBuffer[0].fill(0x77);

    ASSERT_TRUE(run(0, "KISPFuseRead #READ.DAT#OUT.BIN#")) << message.toStdString();
    EXPECT_EQ(message, "Read Fuse Bytes OK..");
    EXPECT_EQ(dataOf(cmd::KISP_FUSE_READ).size(), 3u);
    EXPECT_EQ(Bytes(engine->PageBuffer[0].begin(), engine->PageBuffer[0].begin() + 11),
              (Bytes{0x62, 0xDF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0x77}));
    EXPECT_EQ(console, (QStringList{"Console QDS - KISP_FUSE_READ", "Console QDS - Read Fuses 0x62 0xDF 0xFF 0x00 0x00 "}));
    EXPECT_EQ(readScriptFile(QStringLiteral("OUT.BIN")), QByteArray("\x62\xDF\xFF\x00\x00\x00", 6));
}

TEST_F(EngineFuseLockTest, LockBytesWrittenAndReadBack)
{
    const Bytes write = lockRecords(record(Program, 0, 0xFC, 0xFF, 11), record(Program, 1, 0xF0, 0xFF, 11), Bytes(10, 0),
                                    Bytes(10, 0));
    // Entry 2 does not convert: record 2 goes unchanged.
    ASSERT_TRUE(run(0, "KISPLockWrite " + hexOf(write) + " #-#PROGRAMONLY#0xC0,zz#")) << message.toStdString();
    EXPECT_EQ(message, "Written new Lock Bytes OK..");
    const std::vector<Bytes> sent = dataOf(cmd::KISP_LOCK_WRITE);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (Bytes{Program, 0, 0, 0xC0, 0, 0, 0, 0, 0xFF, 0xC0, 0}));
    EXPECT_EQ(sent[1], (Bytes{Program, 1, 0, 0xF0, 0, 0, 0, 0, 0xFF, 0xF0, 0}));
    EXPECT_EQ(bank.targetLocks('0'), (std::array<uint8_t, 4>{0xC0, 0xF0, 0xFF, 0xFF}));

    const Bytes read = lockRecords(record(Read, 0, 0, 0, 11), record(Read, 1, 0, 0, 11), record(Read, 2), record(Read, 3));
    QStringList console;
    engine->ConsoleRun = true;
    engine->OnConsoleWrite = [&](const QString& text, int, bool) { console << text; };
    ASSERT_TRUE(run(0, "KISPLockRead " + hexOf(read) + " #LOCKS.BIN#"));
    engine->ConsoleRun = false;
    EXPECT_EQ(message, "Read Lock Bytes OK");
    EXPECT_EQ(Bytes(engine->PageBuffer[0].begin(), engine->PageBuffer[0].begin() + 4), (Bytes{0xC0, 0xF0, 0xFF, 0xFF}));
    EXPECT_EQ(console.value(1), "Console QDS - Security Fuses 0xC0 0xF0 0xFF 0xFF ");
    EXPECT_EQ(readScriptFile(QStringLiteral("LOCKS.BIN")), QByteArray("\xC0\xF0\xFF\xFF", 4));
    ASSERT_TRUE(run(0, "KISPLockVerify #0xC0,,0xFF#"));
    EXPECT_FALSE(run(0, "KISPLockVerify #0xC1#"));
    EXPECT_EQ(message, "Security Verify FAIL: Fuse 0 read 0xC0, expected 0xC1");
    ASSERT_TRUE(run(0, "KISPLockVerify"));

    // A record not sent repeats the value of the last one read after record 1.
    const Bytes gaps = lockRecords(Bytes(11, 0), record(Read, 1, 0, 0, 11), Bytes(10, 0), record(Read, 3));
    ASSERT_TRUE(run(0, "KISPLockRead " + hexOf(gaps)));
    EXPECT_EQ(Bytes(engine->PageBuffer[0].begin(), engine->PageBuffer[0].begin() + 4), (Bytes{0x00, 0xF0, 0xF0, 0xFF}));
}

TEST_F(EngineFuseLockTest, NothingIsSentThatWasNotGiven)
{
    writeDataFile(QStringLiteral("SHORT.DAT"), fuseRecords({record(Program, 0, 0x11)}), 22, 2);
    const QByteArray fuses = hexOf(fuseRecords({record(Program, 0, 0x11)}));
    const QByteArray locks = hexOf(lockRecords(record(Program, 0, 0xFC, 0xFF, 11), Bytes(11, 0), Bytes(10, 0), Bytes(10, 0)));
    struct Case {
        QByteArray line;
        QString message;
    } cases[] = {
        {"KISPFuseWrite " + fuses.left(118), "Invalid Fuse Data passed!"},
        {"KISPFuseRead " + fuses.left(118) + "ZZ", "Invalid Fuse Data passed!"},
        {"KISPLockWrite " + locks + "00", "Invalid Lock Data passed."},
        {"KISPLockRead " + locks.left(82) + "G0", "Invalid Lock Data passed."},
        {"KISPFuseWrite #SHORT.DAT#",
         "The data file SHORT.DAT cannot be read or holds fewer than three page records."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        bank.clearFrames();
        EXPECT_FALSE(run(0, c.line));
        EXPECT_EQ(message, c.message);
        EXPECT_TRUE(commandsTo(bank, '0').empty());
    }
}

TEST_F(EngineFuseLockTest, FailuresSayWhichRecordAndTheTimeOutComesBack)
{
    const QByteArray fuses = hexOf(fuseRecords({record(Program, 0, 0x11), record(Program, 7, 0x22)}));  // no register 7
    engine->PageBuffer[0].fill(0x77);
    EXPECT_FALSE(run(0, "KISPFuseWrite " + fuses));
    EXPECT_EQ(message, "Failed to write Fuse Bytes!");
    EXPECT_EQ(engine->Coms->Timeout, 250u);
    // What went in before the failure stays, and so does its value.
    EXPECT_EQ(bank.targetFuses('0')[0], 0x11);
    EXPECT_EQ(engine->PageBuffer[0][0], 0x11);
    EXPECT_EQ(engine->PageBuffer[0][1], 0x77);
    const QByteArray settle = hexOf(fuseRecords({Bytes{Settle, 0, 0, 0, 0, 0, 0, 0, 0, 0}}));
    bank.injectFault('0', {sim::Fault::Nak, 3, 0, 0, cmd::KISP_FUSE_WRITE});
    EXPECT_FALSE(run(0, "KISPFuseWrite " + settle));
    EXPECT_EQ(message, "Failed to Program or Verify the Fuse Bytes!");

    // A longer time-out stays as it is.
    engine->Coms->Timeout = 1500;
    ASSERT_TRUE(run(0, "KISPFuseWrite " + settle));
    EXPECT_EQ(engine->Coms->Timeout, 1500u);
    // Record 1 and three tries of record 2, three failed tries, six settling pulses.
    EXPECT_EQ(dataOf(cmd::KISP_FUSE_WRITE).size(), 4u + 3u + 6u);

    EXPECT_FALSE(run(0, "KISPFuseRead " + fuses));
    EXPECT_EQ(message, "Failed to read Fuse Bytes!");
    const Bytes locks = lockRecords(record(Read, 0, 0, 0, 11), record(Read, 1, 0, 0, 11), record(Read, 9), Bytes(10, 0));
    EXPECT_FALSE(run(0, "KISPLockRead " + hexOf(locks)));
    EXPECT_EQ(message, "Failed to read Lock Bytes 3!");
    const Bytes badWrite = lockRecords(Bytes(11, 0), record(Program, 8, 0, 0xFF, 11), Bytes(10, 0), Bytes(10, 0));
    EXPECT_FALSE(run(0, "KISPLockWrite " + hexOf(badWrite)));
    EXPECT_EQ(message, "Failed to write Lock Bytes 2!");
}

// A fuse or lock write whose exchange the line spoils on every one of the
// link's tries (a misaddressed reply, a damaged one, a bad frame) is
// sent again, all its records, after the programming-mode macro, which
// finds the programmer still in its mode: the bytes are written and the
// script goes on. A write spoilt on every attempt fails with its own text.
TEST_F(EngineFuseLockTest, AWriteSpoiltOnEveryTryIsTriedAgainAfterTheMacro)
{
    const QByteArray fuses = hexOf(fuseRecords({record(Program, 0, 0xE2), record(Program, 1, 0xD9)}));
    const QByteArray locks =
        hexOf(lockRecords(record(Program, 0, 0xFC, 0xFF, 11), record(Program, 1, 0xF0, 0xFF, 11), Bytes(10, 0), Bytes(10, 0)));
    const std::array<uint8_t, 6> fusesWritten{0xE2, 0xD9, 0xFF, 0xFF, 0xFF, 0xFF};
    const std::array<uint8_t, 4> locksWritten{0xFC, 0xF0, 0xFF, 0xFF};
    // The second record's tries, each spoilt another way; `attempts` times over.
    const auto spoiltTries = [](uint8_t command, int attempts) {
        std::vector<sim::FaultSpec> steps;
        for (int attempt = 0; attempt < attempts; ++attempt) {
            for (const sim::Fault kind : {sim::Fault::WrongAddress, sim::Fault::CorruptData, sim::Fault::BadFrame}) {
                sim::FaultSpec step{kind};
                step.command = command;
                // Record 1 of each attempt goes through.
                step.after = kind == sim::Fault::WrongAddress ? 1 : 0;
                steps.push_back(step);
            }
        }
        return steps;
    };
    struct Case {
        const char* what;
        QByteArray line;
        uint8_t command;
        int spoiltAttempts;
        size_t frames;
        QString failure;  // none: the script passes
    } cases[] = {
        {"fuse write spoilt once", "KISPFuseWrite " + fuses, cmd::KISP_FUSE_WRITE, 1, 4 + 2, {}},
        {"lock write spoilt once", "KISPLockWrite " + locks, cmd::KISP_LOCK_WRITE, 1, 4 + 2, {}},
        {"fuse write spoilt on every attempt", "KISPFuseWrite " + fuses, cmd::KISP_FUSE_WRITE, 3, 3 * 4,
         QStringLiteral("Failed to write Fuse Bytes!")},
        {"lock write spoilt on every attempt", "KISPLockWrite " + locks, cmd::KISP_LOCK_WRITE, 3, 3 * 4,
         QStringLiteral("Failed to write Lock Bytes 2!")},
    };
    ASSERT_EQ(engine->Coms->Attempts, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        enterProgrammingMode(0, 1, 1);
        bank.scriptFaults('0', spoiltTries(c.command, c.spoiltAttempts));
        load(0, {c.line, "GetSystemStatus"});
        tile(0).SetCurrentErrorMessage(QString());
        engine->ProcessScriptFile(0);
        EXPECT_EQ(bank.scriptedFaultsLeft('0'), 0u);
        EXPECT_EQ(dataOf(c.command).size(), c.frames);
        EXPECT_EQ(engine->Coms->Timeout, 250u);
        if (c.failure.isEmpty()) {
            EXPECT_FALSE(tile(0).FailDisconnected) << tile(0).GetCurrentErrorMessage().toStdString();
            EXPECT_EQ(engine->LineIndex[0], engine->ScriptLines[0].size());
            EXPECT_TRUE(engine->ScriptLines[0].contains("PutInKISPMode"));
            if (c.command == cmd::KISP_FUSE_WRITE)
                EXPECT_EQ(bank.targetFuses('0'), fusesWritten);
            else
                EXPECT_EQ(bank.targetLocks('0'), locksWritten);
        } else {
            EXPECT_TRUE(tile(0).FailDisconnected);
            EXPECT_TRUE(tile(0).GetCurrentErrorMessage().contains(c.failure)) << tile(0).GetCurrentErrorMessage().toStdString();
        }
    }
}

// A programmer that answers the frames the line spoilt with NAK notes a
// comms error for each: the write was spoilt, not refused, and is tried
// again after the macro. A programmer that refuses the write (NAK, no
// comms error) fails the line at once.
TEST_F(EngineFuseLockTest, AWriteNakkedForFramesTheLineSpoiltIsTriedAgainARefusedOneIsNot)
{
    const QByteArray fuses = hexOf(fuseRecords({record(Program, 0, 0xE2), record(Program, 1, 0xD9)}));
    const std::array<uint8_t, 6> written{0xE2, 0xD9, 0xFF, 0xFF, 0xFF, 0xFF};
    bank.setNakDamagedRequests('0', true);
    const struct {
        const char* what;
        sim::Fault kind;
        size_t frames;
        bool passes;
    } cases[] = {
        {"three NAKs for damaged frames", sim::Fault::DamagedRequest, 4 + 2, true},
        {"three refusals", sim::Fault::Refused, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        enterProgrammingMode(0, 1, 1);
        // Record 1 goes through; every try of record 2 is answered NAK.
        sim::FaultSpec nak{c.kind, 3};
        nak.command = cmd::KISP_FUSE_WRITE;
        nak.after = 1;
        bank.scriptFaults('0', {nak});
        load(0, {"KISPFuseWrite " + fuses, "GetSystemStatus"});
        tile(0).SetCurrentErrorMessage(QString());
        engine->ProcessScriptFile(0);
        EXPECT_EQ(dataOf(cmd::KISP_FUSE_WRITE).size(), c.frames);
        EXPECT_EQ(tile(0).FailDisconnected, !c.passes) << tile(0).GetCurrentErrorMessage().toStdString();
        if (c.passes)
            EXPECT_EQ(bank.targetFuses('0'), written);
        else
            EXPECT_TRUE(tile(0).GetCurrentErrorMessage().contains(QStringLiteral("Failed to write Fuse Bytes!")));
    }
}

TEST_F(EngineFuseLockTest, AReplyThatIsNoAcknowledgementFailsTheLine)
{
    // Every exchange gets a reply of the right length whose first byte is not ACK.
    for (const uint8_t command : {cmd::KISP_FUSE_READ, cmd::KISP_FUSE_WRITE, cmd::KISP_LOCK_READ, cmd::KISP_LOCK_WRITE})
        bank.setReply('0', command, {0x00, 0x3F});
    const Bytes settle{Settle, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes none(10, 0);
    struct Case {
        QByteArray line;
        QString message;
    } cases[] = {
        {"KISPFuseRead " + hexOf(fuseRecords({record(Read, 0)})) + " #OUT.BIN#", "Failed to read Fuse Bytes!"},
        {"KISPFuseWrite " + hexOf(fuseRecords({record(Program, 0, 0x11)})), "Failed to write Fuse Bytes!"},
        {"KISPFuseWrite " + hexOf(fuseRecords({settle})), "Failed to Program or Verify the Fuse Bytes!"},
        {"KISPLockRead " + hexOf(lockRecords(Bytes(11, 0), record(Read, 1, 0, 0, 11), none, none)) + " #OUT.BIN#",
         "Failed to read Lock Bytes 2!"},
        {"KISPLockRead " + hexOf(lockRecords(Bytes(11, 0), Bytes(11, 0), none, record(Read, 3))), "Failed to read Lock Bytes 4!"},
        {"KISPLockWrite " + hexOf(lockRecords(Bytes(11, 0), Bytes(11, 0), record(Program, 2, 0xC0), none)) + " #-#",
         "Failed to write Lock Bytes 3!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        engine->PageBuffer[0].fill(0x77);
        bank.clearFrames();
        EXPECT_FALSE(run(0, c.line));
        EXPECT_EQ(message, c.message);
        // One exchange, and the answer it brought is no value.
        EXPECT_EQ(commandsTo(bank, '0').size(), 1u);
        EXPECT_NE(engine->PageBuffer[0][0], 0x3F);
        EXPECT_NE(engine->PageBuffer[0][1], 0x3F);
        // A read that failed leaves no file of values.
        EXPECT_FALSE(QFileInfo::exists(scriptFile(QStringLiteral("OUT.BIN"))));
    }
    EXPECT_EQ(engine->Coms->Timeout, 250u);
}

TEST_F(EngineFuseLockTest, ShortInstructionFamiliesKeepTheirValueAndVerifyBytesElsewhere)
{
    bank.setReply('0', cmd::KISP_FUSE_WRITE, {0x06, 0x00});
    bank.setReply('0', cmd::KISP_LOCK_WRITE, {0x06, 0x00});
    // A record whose instruction is only its first three bytes (byte 3 is
    // its value), and one with an instruction in every form.
    const Bytes valueOnly{0x00, 0x00, 0x00, 0x5A, 0x11, 0x22, 0x33, 0x44, 0xFF, 0x5A};
    const Bytes full{Program, 0x01, 0x0A, 0xE2, 0x58, 0x01, 0x77, 0x66, 0xFF, 0xE2};
    // For locks the short instruction is the first two bytes.
    Bytes lockValueOnly{0x00, 0x00, 0x01, 0x00, 0x11, 0x22, 0x33, 0x44, 0xFF, 0x5A, 0x00};
    Bytes lockFull = full;
    lockFull.push_back(0x00);
    const Bytes none(10, 0);
    const QByteArray fuses = hexOf(fuseRecords({valueOnly, full}));
    const QByteArray locks = hexOf(lockRecords(lockValueOnly, lockFull, none, none));

    const auto cleared = [](Bytes record, size_t from, size_t count) {
        std::fill_n(record.begin() + ptrdiff_t(from), count, 0x00);
        return record;
    };
    struct Case {
        char family;
        std::vector<Bytes> fuses;  // the fuse records sent with PROGRAMONLY
        std::vector<Bytes> locks;  // the lock records sent with PROGRAMONLY
    } cases[] = {
        {0, {cleared(valueOnly, 4, 4), cleared(full, 4, 4)}, {cleared(lockValueOnly, 4, 4), cleared(lockFull, 4, 4)}},
        {7, {cleared(full, 3, 2)}, {cleared(lockFull, 2, 2)}},
        {8, {cleared(full, 3, 2)}, {cleared(lockFull, 2, 2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.family));
        tile(0).MicroType = c.family;
        bank.clearFrames();
        ASSERT_TRUE(run(0, "KISPFuseWrite " + fuses + " #PROGRAMONLY#")) << message.toStdString();
        EXPECT_EQ(dataOf(cmd::KISP_FUSE_WRITE), c.fuses);
        ASSERT_TRUE(run(0, "KISPLockWrite " + locks + " #-#PROGRAMONLY#")) << message.toStdString();
        EXPECT_EQ(dataOf(cmd::KISP_LOCK_WRITE), c.locks);
    }
}

TEST_F(EngineFuseLockTest, TheRecordsBeforeLockingAndTheLastLockRecords)
{
    // Only the records of the mode named are sent.
    Bytes third(259, 0);
    const std::pair<int, uint8_t> places[] = {{22, 0x11}, {82, 0x22}, {155, 0x33}};
    for (const auto& [at, value] : places) {
        const Bytes one = record(Program, 0, value);
        std::copy(one.begin(), one.end(), third.begin() + at);
    }
    QByteArray file(2 * 259, '\0');
    file.append(reinterpret_cast<const char*>(third.data()), qsizetype(third.size()));
    writeScriptFile(QStringLiteral("MODES.DAT"), file);
    const std::pair<QByteArray, uint8_t> modes[] = {{"PRELOCK", 0x33}, {"POSTERASE", 0x22}, {"", 0x11}, {"OTHER", 0x11}};
    for (const auto& [mode, value] : modes) {
        SCOPED_TRACE(mode.toStdString());
        bank.clearFrames();
        ASSERT_TRUE(run(0, "KISPFuseWrite #MODES.DAT##" + mode + "#")) << message.toStdString();
        EXPECT_EQ(dataOf(cmd::KISP_FUSE_WRITE), std::vector<Bytes>{record(Program, 0, value)});
        EXPECT_EQ(bank.targetFuses('0')[0], value);
    }

    // Lock records 3 and 4 go out with the byte that follows each.
    const Bytes locks = lockRecords(Bytes(11, 0), Bytes(11, 0), record(Read, 2, 0x00, 0x00), record(Read, 3, 0x00, 0x00));
    ASSERT_TRUE(run(0, "KISPLockRead " + hexOf(locks))) << message.toStdString();
    Bytes thirdSent = record(Read, 2, 0x00, 0x00);
    thirdSent.push_back(Read);  // the first byte of record 4
    Bytes fourthSent = record(Read, 3, 0x00, 0x00);
    fourthSent.push_back(0x00);
    EXPECT_EQ(dataOf(cmd::KISP_LOCK_READ), (std::vector<Bytes>{thirdSent, fourthSent}));
}

}  // namespace
