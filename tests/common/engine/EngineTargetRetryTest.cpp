// Blocks that move the programmer's address pointer on, and the checksum,
// against a programmer that carries a chosen block out and then loses or
// spoils its reply, or never gets the block: the board, the read-back file
// and the row end exactly as on a clean line, and a block that never gets
// through fails the line.
#include "engine/EngineTargetFixture.h"
#include "EventLoop.h"
#include "files/HexFile.h"

#include <QDeadlineTimer>

namespace {

using sim::Fault;

constexpr size_t ImageSize = 0x300;
constexpr size_t ProgrammedAt = 0x400;

// One kind of block: the script lines, and the reply that goes wrong (the
// command's `reply`th, from 0).
struct Kind {
    const char* name;
    QList<QByteArray> lines;
    uint8_t command;
    int reply;
    QString failure;  // the message when the block never gets through
    bool fast = false;
};

// What a board came out as.
struct Board {
    bool passed = false;
    QString message;
    Bytes flash;
    Bytes eeprom;
    QByteArray readBack;
    QString serial;
    QString checksum;
};

class EngineTargetRetryTest : public EngineTargetTest {
protected:
    void SetUp() override
    {
        EngineTargetTest::SetUp();
        // A verify that fails says so on the console, not in a dialog.
        engine->ConsoleRun = true;
        engine->OnConsoleWrite = [](const QString&, int, bool) {};
        tile(0).SetVersionNumber(QStringLiteral("Version 5.04M"));
        bank.setBusyPolls('0', 2);
        attachResultsDatabase(*engine, dm, home.filePath(QStringLiteral("results.db")), 64);
        writeScriptFile(QStringLiteral("image.bin"), QByteArray(reinterpret_cast<const char*>(image.data()), ImageSize));
        ASSERT_TRUE(SaveHexFile(scriptFile(QStringLiteral("image.hex")), image, ProgrammedAt));
    }

    // A new board (the image already at ProgrammedAt, a serial number in
    // the EEPROM) and a new row; then the kind's lines as the host runs
    // them, with the faults queued for the programmer.
    Board program(const Kind& kind, const std::vector<sim::FaultSpec>& faults)
    {
        // Whatever the board before left the programmer busy with ends.
        EXPECT_TRUE(run(0, "ResetQVR")) << message.toStdString();
        enterProgrammingMode(0, 256, 64);
        bank.setTargetMemory('0', true, ProgrammedAt, image);
        bank.setTargetMemory('0', false, 0x40, counting(64, 0x90));
        QFile::remove(scriptFile(QStringLiteral("readback.bin")));
        engine->FastWrite = kind.fast;
        EXPECT_TRUE(run(0, "Wait NewRecord @Status=READY")) << message.toStdString();
        EXPECT_FALSE(stay);
        for (const sim::FaultSpec& fault : faults)
            bank.injectFault('0', fault);

        Board board;
        board.passed = runLines(kind.lines);
        board.message = message;
        board.flash = flash(0, 0, 0x800);
        board.eeprom = eeprom(0, 0, 0x200);
        board.readBack = readScriptFile(QStringLiteral("readback.bin"));
        board.serial = rowValue("AutoProgram1");
        board.checksum = rowValue("Flash_CRC");
        return board;
    }

    // As the host runs a script: a status poll before each pass, a line
    // that stays run again on the next. The programmer keeps real time, so
    // the passes are bounded by time, not counted.
    bool runLines(const QList<QByteArray>& lines)
    {
        load(0, lines);
        for (QDeadlineTimer limit(30000); !limit.hasExpired() && engine->LineIndex[0] < lines.size();) {
            engine->GetSystemStatus(0, false);
            if (!run(0, engine->ScriptLines[0][engine->LineIndex[0]]))
                return false;
            if (!stay)
                ++engine->LineIndex[0];
        }
        return engine->LineIndex[0] == lines.size();
    }

    QString rowValue(const char* column)
    {
        return resultsRowValue(dm, tile(0).Id(), column);
    }

    const Bytes image = counting(ImageSize, 0x21);
    TDataModule dm;
};

const Kind PolledWrite{"polled write", {"KISPPolledEepromWrite 0x80 0xC0 FILE #image.bin#"},
                      cmd::KISP_POLLED_EEPROM_WRITE, 1, "Failed to write data to target EEPROM memory."};

// The replies before the chosen one come back on time.
std::vector<sim::FaultSpec> atReply(const Kind& kind, sim::FaultSpec fault)
{
    std::vector<sim::FaultSpec> faults;
    if (kind.reply > 0)
        faults.push_back({Fault::Delay, kind.reply, 0, 0, kind.command});
    fault.command = kind.command;
    faults.push_back(fault);
    return faults;
}

TEST_F(EngineTargetRetryTest, ABlockCarriedOutWhoseReplyWentWrongIsSentAgainToItsOwnAddress)
{
    const Kind kinds[] = {
        {"write", {"KISPFlashWrite 0 0x300 FILE #image.bin#"}, cmd::KISP_FLASH_WRITE, 1,
         "Failed to write data to target FLASH memory."},
        {"fast write", {"KISPFlashWrite 0 0x300 FILE #image.bin#"}, cmd::FAST_COMMS_KISP_FLASH_WRITE, 1,
         "Failed to write data to target FLASH memory.", true},
        PolledWrite,
        {"read into a file", {"KISPFlashRead 0x400 0x300 FILE #readback.bin#"}, cmd::KISP_FLASH_READ, 1,
         "Failed to read data from target FLASH memory."},
        {"read into the row", {"KISPEepromRead 0x44 4 DWORD @ProgStatus.AutoProgram1"}, cmd::KISP_EEPROM_READ, 0,
         "Failed to read data from target EEPROM memory."},
        {"verify", {"QDSFlashVerify 0x400 0x300 FILE #image.hex#"}, cmd::KISP_FLASH_READ, 1, "Failed to Read back data!"},
        {"erase", {"TargetErase", "Wait State=KELDISP_MODE"}, cmd::TARGET_ERASE, 0, "Failed to start Target Erasing!"},
        {"checksum", {"KISPFlashChecksum", "Wait State=KELDISP_MODE", "ReadFlashChecksum @ProgStatus.Flash_CRC"},
         cmd::KISP_FLASH_CHECKSUM, 0, "KISP Flash Checksum Failure!"},
    };
    struct Spoil {
        const char* name;
        sim::FaultSpec fault;
    } spoils[] = {
        {"reply lost", {Fault::Silence}},
        {"reply damaged", {Fault::CorruptData}},
        {"request damaged", {Fault::DamagedRequest}},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const Board clean = program(kind, {});
        ASSERT_TRUE(clean.passed) << clean.message.toStdString();
        for (const Spoil& spoil : spoils) {
            SCOPED_TRACE(spoil.name);
            const Board board = program(kind, atReply(kind, spoil.fault));
            EXPECT_TRUE(board.passed) << board.message.toStdString();
            EXPECT_EQ(board.message, clean.message);
            EXPECT_EQ(board.flash, clean.flash);
            EXPECT_EQ(board.eeprom, clean.eeprom);
            EXPECT_EQ(board.readBack, clean.readBack);
            EXPECT_EQ(board.serial, clean.serial);
            EXPECT_EQ(board.checksum, clean.checksum);
        }
        // A block that no try gets through fails the line.
        const Board failed = program(kind, atReply(kind, {Fault::BadChecksum, 3}));
        EXPECT_FALSE(failed.passed);
        EXPECT_EQ(failed.message, kind.failure);
    }
}

// A block of a write waits for its reply as long as the project says its
// pages take, but the status polls of its retry are the line's own: a lost
// one costs the line's time-out, not the block's.
TEST_F(EngineTargetRetryTest, TheRetryOfABlockPollsWithTheLinesOwnTimeOut)
{
    const uint32_t lineTimeout = engine->Coms->Timeout;
    engine->MinWriteTimeout = 4 * lineTimeout;
    // The block's request arrives damaged: the programmer notes a comms
    // error, which the retry's first poll finds and has cleared.
    std::vector<uint32_t> pollTimeouts;
    engine->OnConsoleWrite = [&](const QString& text, int, bool) {
        if (text.startsWith(QLatin1String("Console QDS - Programmer Comms Error")))
            pollTimeouts.push_back(engine->Coms->Timeout);
    };
    const Board board = program(PolledWrite, atReply(PolledWrite, {Fault::DamagedRequest}));
    EXPECT_TRUE(board.passed) << board.message.toStdString();
    ASSERT_EQ(pollTimeouts.size(), 1u);
    EXPECT_EQ(pollTimeouts[0], lineTimeout);
    // The line has its own time-out back.
    EXPECT_EQ(engine->Coms->Timeout, lineTimeout);
}

// The polls are short, but a programmer that misses a few of them is not
// given up on before it has been silent as long as the block may take.
TEST_F(EngineTargetRetryTest, ARetryOutlastsMoreLostPollsThanTheLinksTries)
{
    // Each block may take three seconds, far longer than three of the
    // line's polls.
    engine->MinWriteTimeout = 3000;
    // The second block's reply spoilt, then as many polls lost in a row as
    // the link has tries.
    sim::FaultSpec spoilt{Fault::BadChecksum, 1, 0, 0, PolledWrite.command};
    spoilt.after = PolledWrite.reply;
    bank.scriptFaults('0', {spoilt, {Fault::Silence, engine->Coms->Attempts, 0, 0, cmd::SYSTEM_STATUS}});
    const Board board = program(PolledWrite, {});
    EXPECT_EQ(bank.scriptedFaultsLeft('0'), 0u);
    EXPECT_TRUE(board.passed) << board.message.toStdString();
    EXPECT_EQ(board.eeprom, program(PolledWrite, {}).eeprom);
}

// A command refused (NAK) after a try of its own that the line spoilt did
// not fail on the programmer where the programmer's state, asked before
// the line fails, shows why: still at work on what the spoilt try carried
// out, or a damaged frame noted (asked again when the line loses the
// status reply). The line is tried again and passes. A refusal with no
// spoilt try before it fails the line.
TEST_F(EngineTargetRetryTest, ANakAfterASpoiltTryAsksTheProgrammersStateBeforeTheLineFails)
{
    // The checksum keeps the programmer busy a while.
    bank.setBusyTime('0', 300, cmd::KISP_FLASH_CHECKSUM);
    const auto runScript = [&](const QList<QByteArray>& lines) {
        load(0, lines);
        tile(0).SetCurrentErrorMessage(QString());
        for (int pass = 0; pass < 200 && engine->LineIndex[0] < engine->ScriptLines[0].size(); ++pass) {
            engine->ProcessScriptFile(0);
            platform::WaitWithEvents(5);
        }
        return tile(0).GetCurrentErrorMessage();
    };
    const QList<QByteArray> readWhileBusy{"KISPFlashChecksum", "KISPReadAddress", "CRC 1"};

    // Its first reply lost, its other tries refused by the busy programmer.
    bank.scriptFaults('0', {{Fault::Silence, 1, 0, 0, cmd::KISP_READ_ADDRESS}});
    EXPECT_EQ(runScript(readWhileBusy), "");
    EXPECT_EQ(bank.scriptedFaultsLeft('0'), 0u);
    EXPECT_FALSE(bank.refusedCommands('0').empty());

    // Its frames damaged on every try and refused; the first status reply lost.
    ASSERT_NO_FATAL_FAILURE(enterProgrammingMode(0, 1, 1));
    bank.setNakDamagedRequests('0', true);
    bank.scriptFaults('0', {{Fault::DamagedRequest, 3, 0, 0, cmd::KISP_READ_ADDRESS}, {Fault::Silence, 1, 0, 0, cmd::SYSTEM_STATUS}});
    EXPECT_EQ(runScript({"KISPReadAddress", "CRC 1"}), "");
    EXPECT_EQ(bank.scriptedFaultsLeft('0'), 0u);
    bank.setNakDamagedRequests('0', false);

    // Refused while busy, nothing spoilt: the line fails.
    ASSERT_NO_FATAL_FAILURE(enterProgrammingMode(0, 1, 1));
    EXPECT_EQ(runScript(readWhileBusy), "Error 3043 - Failed to read KISP Address");
}

}  // namespace
