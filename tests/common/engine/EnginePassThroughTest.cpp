// The pass-through to the target's serial port, the run-time counters, the
// supply current and the version keyword, against the simulated bank.
#include "Dialogs.h"
#include "engine/EngineFixture.h"
#include "engine/EngineTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Fixture for lines run on channel 0 against the simulated bank. A test runs a line, then compares
// the message it left with the frames the bank recorded and, for reads, with the engine's page
// buffer. Dialogs are answered by the fixture itself, so a line that shows text to the operator
// does not hold up the run.
class EnginePassThroughTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        platform::SetDialogHandler([this](platform::DialogRequest& request) {
            shown.push_back(request.text);
            // The answer is OK at once; the text was recorded just before, so a test can check it
            // afterwards.
            return platform::mbOK;
        });
    }
    void TearDown() override
    {
        // The handler captures this fixture and writes to its list, so it must be gone before the
        // fixture is; a dialog opened later would otherwise reach a dead object.
        platform::SetDialogHandler({});
        EngineTest::TearDown();
    }

    // The data bytes of the frames channel 0 received with this command, in the order recorded.
    // They gather until clearFrames, so back() is the latest one and a comparison with the whole
    // list also proves that nothing else was sent.
    std::vector<Bytes> dataOf(uint8_t command) const
    {
        std::vector<Bytes> data;
        for (const sim::Frame& frame : framesOf(bank, '0', command))
            data.push_back(frame.data);
        return data;
    }

    // Nothing empties this within a test, so comparing the whole list also shows that no earlier
    // line opened a dialog.
    QStringList shown;
};

TEST_F(EnginePassThroughTest, OpeningForwardsTheScriptsNumber)
{
    struct Case {
        const char* line;
        bool passes;
        const char* message;
        // One entry for each frame expected; an empty list means the line was refused before
        // anything was sent.
        std::vector<Bytes> sent;
    } cases[] = {
        {"COMMSPASSTHROUGHINIT $0103", true, "Initialised Comms Passthrough.", {{0x01, 0x03}}},
        {"COMMSPASSTHROUGHINIT 0x12345", true, "Initialised Comms Passthrough.", {{0x23, 0x45}}},
        {"COMMSPASSTHROUGHINIT 258", true, "Initialised Comms Passthrough.", {{0x01, 0x02}}},
        {"COMMSPASSTHROUGHINIT x", false, "Invalid Pata Word format and Baud Rate has been passed.", {}},
        {"COMMSPASSTHROUGHINIT", false, "No Data Word format and Baud Rate have been passed.", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        bank.clearFrames();
        EXPECT_EQ(run(0, c.line), c.passes);
        EXPECT_EQ(message, QString::fromLatin1(c.message));
        // The number goes out as two bytes, high byte first, and only its low 16 bits count:
        // 0x12345 is sent as 0x23 0x45, and decimal 258 as 0x01 0x02.
        EXPECT_EQ(dataOf(cmd::COMMS_PASSTHROUGH_INIT), c.sent);
        // The error number is stored for the two refused lines as well, so their failure is
        // reported under this command.
        EXPECT_EQ(tile(0).CurrentCommand, 3000 + cmd::COMMS_PASSTHROUGH_INIT);
    }
    // 0x0102 is the 258 of the last accepted line; the two refused lines after it left the open
    // format alone.
    EXPECT_EQ(bank.passThroughFormat('0'), std::optional<uint16_t>(0x0102));
}

TEST_F(EnginePassThroughTest, TheTargetEchoesWhatIsWritten)
{
    ASSERT_TRUE(run(0, "COMMSPASSTHROUGHINIT $0103"));
    ASSERT_TRUE(run(0, "COMMSPASSTHROUGHWRITE hello"));
    EXPECT_EQ(message, QStringLiteral("Written Pass Through Data OK."));
    // The text is sent in upper case with a carriage return added.
    EXPECT_EQ(dataOf(cmd::COMMS_PASSTHROUGH_WRITE), (std::vector<Bytes>{{'H', 'E', 'L', 'L', 'O', 0x0D}}));
    ASSERT_TRUE(run(0, "COMMSPASSTHROUGHREAD"));
    EXPECT_EQ(message, QStringLiteral("HELLO"));
    // The page buffer keeps the reply as received, line end included, while the message stops
    // before the carriage return.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(engine->PageBuffer[0].data()), 7), QByteArray("HELLO\r\n"));

    // The escape key alone, without a line end.
    ASSERT_TRUE(run(0, "COMMSPASSTHROUGHWRITE <esc>"));
    // The frames were not cleared since HELLO, so the newest entry is the one to look at.
    EXPECT_EQ(dataOf(cmd::COMMS_PASSTHROUGH_WRITE).back(), Bytes{0x1B});

    // Shown to the operator with the line's caption.
    bank.queueTargetText('0', "V2.1\r\n");
    ASSERT_TRUE(run(0, "COMMSPASSTHROUGHREAD SHOW #Target says:#"));
    EXPECT_EQ(message, QStringLiteral("V2.1"));
    // The caption between the # marks comes out in upper case, followed by a blank and the
    // received text, whose own case is kept.
    EXPECT_EQ(shown, QStringList{QStringLiteral("TARGET SAYS: V2.1")});

    ASSERT_TRUE(run(0, "COMMSPASSTHROUGHEND"));
    EXPECT_EQ(message, QStringLiteral("Ended Comms Passthrough"));
    // Ending the pass-through leaves no format, while the bytes the target has received so far can
    // still be read from the bank.
    EXPECT_FALSE(bank.passThroughFormat('0'));
    const std::vector<uint8_t> expected{'H', 'E', 'L', 'L', 'O', 0x0D, 0x1B};
    EXPECT_EQ(bank.targetReceived('0'), expected);
}

TEST_F(EnginePassThroughTest, WritingRefusesWhatCannotBeSent)
{
    EXPECT_FALSE(run(0, "COMMSPASSTHROUGHWRITE"));
    EXPECT_EQ(message, QStringLiteral("No Data has been sent to write!"));
    // The longest text one frame carries goes; one more character is refused
    // before anything is sent.
    ASSERT_TRUE(run(0, "COMMSPASSTHROUGHINIT 1"));
    EXPECT_TRUE(run(0, "COMMSPASSTHROUGHWRITE " + QByteArray(1014, 'A')));
    // The accepted write just before left its frame; without this the check for no frames could
    // not hold.
    bank.clearFrames();
    EXPECT_FALSE(run(0, "COMMSPASSTHROUGHWRITE " + QByteArray(1015, 'A')));
    EXPECT_EQ(message, QStringLiteral("Pass through text of 1015 characters is too long to send: one command carries at most 1014."));
    EXPECT_TRUE(bank.frames().empty());
}

TEST_F(EnginePassThroughTest, ReadingNeedsTextBeforeTheLineEnd)
{
    ASSERT_TRUE(run(0, "COMMSPASSTHROUGHINIT 1"));
    // Nothing from the target: the programmer's reply is empty.
    EXPECT_FALSE(run(0, "COMMSPASSTHROUGHREAD"));
    EXPECT_EQ(message, QStringLiteral("Failed to Read Comms Passthrough!"));

    struct Case {
        Bytes reply;
        bool passes;
        const char* message;
    } cases[] = {
        {{'O', 'K', 0x0D, 0x0A}, true, "OK"},
        {{0x0D, 'O', 'K'}, false, "Comms Passthrough Read Fail!"},
        {{'A', 0x09, 'B'}, true, "A"},
        {{'A', 'B', 0x0E, 'C'}, true, "AB\x0E" "C"},
    };
    for (const Case& c : cases) {
        // A fixed reply takes the place of the target's text, which lets a case put control
        // characters wherever it needs them.
        bank.setReply('0', cmd::COMMS_PASSTHROUGH_READ, c.reply);
        EXPECT_EQ(run(0, "COMMSPASSTHROUGHREAD"), c.passes);
        // The text ends at a carriage return or a tab, but 0x0E is kept as part of it. A reply
        // that begins with the line end holds no text and fails.
        EXPECT_EQ(message, QString::fromLatin1(c.message));
        // The reply stays in the page buffer, also when the line fails.
        EXPECT_EQ(engine->PageBuffer[0][1], c.reply[1]);
    }
    // A destination needs the cycle's database row; without one the text is
    // received but the line fails.
    bank.setReply('0', cmd::COMMS_PASSTHROUGH_READ, {'4', '2', 0x0D});
    EXPECT_FALSE(run(0, "COMMSPASSTHROUGHREAD @RESULTS.VALUE"));
    EXPECT_EQ(message, QStringLiteral("42"));
}

TEST_F(EnginePassThroughTest, CountersSupplyAndVersion)
{
    // The order is that of the message below: total, flash, worst flash page, EEPROM, worst EEPROM
    // byte.
    bank.setRunTimes('0', {500, 200, 5, 100, 10});
    ASSERT_TRUE(run(0, "TIMEELAPSED"));
    EXPECT_EQ(message, QStringLiteral("Total Programming time is 500 ms\n"
                                      "Total Flash Programming time is 200 ms\n"
                                      "Worst case successful flash page write time is 5 ms\n"
                                      "Total Eeprom Programming time is 100ms\n"
                                      "Worst case successful Eeprom byte write time is 10ms\n"));
    ASSERT_TRUE(run(0, "TIMERESET"));
    EXPECT_EQ(message, QStringLiteral("Reset Time OK"));
    EXPECT_EQ(bank.runTimes('0').totalMs, 0u);

    // 32-bit counters read as signed.
    bank.setReply('0', cmd::TIME_ELAPSED, {0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(run(0, "TIMEELAPSED"));
    EXPECT_TRUE(message.startsWith(QStringLiteral("Total Programming time is -2 ms\n")));

    bank.setSupplyCurrent('0', 12, 45);
    ASSERT_TRUE(run(0, "SUPPLYCURRENT"));
    EXPECT_EQ(message, QStringLiteral("Pre-programming current was 12mA, Supply current was 45mA."));

    bank.setVersion('0', {'5', '0', '4', 'K'});
    ASSERT_TRUE(run(0, "VERSION"));
    // The four characters arrive without a point; it is put after the first, so 504K reads 5.04K.
    EXPECT_EQ(message, QStringLiteral("Version 5.04K"));
    // The line leaves the record's version text alone.
    EXPECT_TRUE(tile(0).GetVersionNumber().isEmpty());
}

TEST_F(EnginePassThroughTest, AProgrammerThatDoesNotAnswerFailsEachLine)
{
    // With a single attempt the one lost reply is enough to fail the line; a second try would be
    // answered. The short time-out keeps the eight waits brief.
    engine->Coms->Attempts = 1;
    engine->Coms->Timeout = 60;
    struct Case {
        const char* line;
        uint8_t command;
        const char* message;
    } cases[] = {
        {"COMMSPASSTHROUGHINIT 1", cmd::COMMS_PASSTHROUGH_INIT, "Failed to Initialise Comms Pass Through!"},
        {"COMMSPASSTHROUGHWRITE A", cmd::COMMS_PASSTHROUGH_WRITE, "Failed to Write Comms Pass through data!"},
        {"COMMSPASSTHROUGHREAD", cmd::COMMS_PASSTHROUGH_READ, "Failed to Read Comms Passthrough!"},
        {"COMMSPASSTHROUGHEND", cmd::COMMS_PASSTHROUGH_END, "Failed to end Comms Passthrough!"},
        {"TIMEELAPSED", cmd::TIME_ELAPSED, "Failed to Get Time Elapsed!"},
        {"TIMERESET", cmd::TIME_RESET, "Failed to Reset time!"},
        {"SUPPLYCURRENT", cmd::SUPPLY_CURRENT, "Failed to Get Supply current!"},
        {"VERSION", cmd::VERSION, "Failed to Get QVR Version!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The fault is tied to the case's command and used up by it, so the next case starts with
        // a programmer that answers.
        bank.injectFault('0', {sim::Fault::Silence, 1, 0, 0, c.command});
        EXPECT_FALSE(run(0, c.line));
        EXPECT_EQ(message, QString::fromLatin1(c.message));
        EXPECT_EQ(tile(0).CurrentCommand, 3000 + c.command);
    }
}

}  // namespace
