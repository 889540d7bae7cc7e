// The checks that the device on a channel is the one the project is for:
// the signature with its retries through new script lines, the JTAG ID by
// its fields, and the signature on the console.
#include "BankClock.h"
#include "engine/EngineTargetFixture.h"
#include "ProjectBuilder.h"

namespace {

// Channel 0 starts with a base project and a script of one line, so whatever a failed check adds
// to the script shows up in ScriptLines.
class EngineSignatureTest : public EngineTargetTest {
protected:
    void SetUp() override
    {
        EngineTargetTest::SetUp();
        // This text returns between the # signs of the LoadConfig line that a retry inserts.
        tile(0).BaseProject = QStringLiteral("PRODUCTS.QVC #BLINKY");
        load(0, {"CheckSignature 0x1E9502"});
    }

    // Each attempt resets the programmer and enters programming mode again:
    // a reply a loaded machine delivers late must not fail an attempt.
    BankClock clock{bank};
};

// The nine lines a mismatch puts between the failed check and its repetition. They load the
// project and enter programming mode again, so that the repeated check sees a freshly read
// signature.
const QList<QByteArray> ReEntry = {"LoadConfig #PRODUCTS.QVC #BLINKY", "GoKeldISPMode", "TargetOn", "Wait State=KELDISP_MODE",
                                   "TimeReset", "KISPPreProgramingMode", "Wait State=KELDISP_MODE", "KISPISPInit",
                                   "Wait State=KELDISP_MODE"};

TEST_F(EngineSignatureTest, AMatchingSignaturePassesWithoutAnExchange)
{
    // Matches the second expected value only: one match is enough, and $ marks hex just as 0x
    // does.
    tile(0).Signature = 0x1E9503;
    ASSERT_TRUE(run(0, "CheckSignature 0x1E9502 $1E9503"));
    EXPECT_EQ(message, "Signature Pass");
    EXPECT_TRUE(commandsTo(bank, '0').empty());
}

TEST_F(EngineSignatureTest, AMismatchEntersProgrammingModeAgainAndChecksOnce)
{
    // One attempt allows a single repetition, which carries the mark #1.
    engine->Coms->Attempts = 1;
    tile(0).Signature = 258;
    ASSERT_TRUE(run(0, "CheckSignature 0x1E9502"));
    // The script grows from 1 line to 11: the original, the nine of ReEntry and the repeated check
    // in upper case at index 10.
    EXPECT_EQ(engine->ScriptLines[0], QList<QByteArray>{"CheckSignature 0x1E9502"} + ReEntry
                                          + QList<QByteArray>{"CHECKSIGNATURE 0X1E9502 #1"});
    // The check itself sends only the reset; the inserted lines are left for the run loop.
    EXPECT_EQ(commandsTo(bank, '0'), (Bytes{cmd::RESET_QVR}));
    EXPECT_EQ(engine->Coms->Attempts, 1);

    // The signature read by the last attempt is compared like any other.
    engine->LineIndex[0] = 10;
    // The mark #1 has reached Attempts, so this mismatch is final and the script stays at 11
    // lines. The signature 258 is shown as 0x000102.
    EXPECT_FALSE(run(0, "CHECKSIGNATURE 0X1E9502 #1"));
    EXPECT_EQ(message, "Signature Failure: read back 0x000102.\nDevice is LOCKED or NOT RESPONDING, Expected: 0x1E9502");
    EXPECT_EQ(engine->ScriptLines[0].size(), 11);
    tile(0).Signature = 0x1E9502;
    EXPECT_TRUE(run(0, "CHECKSIGNATURE 0X1E9502 #1"));
    EXPECT_EQ(message, "Signature Pass");
}

TEST_F(EngineSignatureTest, TheFailureListsTheExpectedValuesByPlace)
{
    // With one attempt the mark #1 in each line makes the failure final at once, so the message
    // can be checked without a retry.
    engine->Coms->Attempts = 1;
    // A 0 among the expected values is no signature. In a later place it is left out of the list,
    // but in the first place it leaves an empty entry before the first "or". A read value of 0
    // counts as a failed read.
    struct Case {
        QByteArray line;
        int64_t signature;
        QString message;
    } cases[] = {
        {"CheckSignature 0x1E9502 0 0x1E9504 #1", 0x1E9503, "Signature Failure: read back 0x1E9503, Expected: 0x1E9502 or 0x1E9504"},
        {"CheckSignature 0 0x1E9502 0x1E9504 #1", 0x1E9503, "Signature Failure: read back 0x1E9503, Expected:  or 0x1E9502 or 0x1E9504"},
        {"CheckSignature 0x1E9502 #1", 0, "Signature Failure: failed to read back signature, Expected: 0x1E9502"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        tile(0).Signature = c.signature;
        EXPECT_FALSE(run(0, c.line));
        EXPECT_EQ(message, c.message);
    }
}

TEST_F(EngineSignatureTest, WithAutoInitEachAttemptReloadsTheProjectInTheLine)
{
    sim::Project project{"BLINKY", {}};
    project.config.assign(138, 0);
    // The collection must lie in ScriptPath under the name in BaseProject, because each attempt
    // loads the project from it.
    sim::writeFile((engine->ScriptPath + QStringLiteral("/PRODUCTS.QVC")).toStdString(), sim::collectionFile({project}));
    engine->UseAutoInit = true;
    engine->ProgrammerType = ptQVR3;
    // Two attempts give two pairs of reset and auto init in the expected commands.
    engine->Coms->Attempts = 2;
    tile(0).Signature = 0x1E9503;
    EXPECT_FALSE(run(0, "CheckSignature 0x1E9502"));
    // The project load clears the signature until its diagnostics are read.
    EXPECT_EQ(message, "Signature Failure: failed to read back signature, Expected: 0x1E9502");
    EXPECT_EQ(commandsTo(bank, '0'), (Bytes{cmd::RESET_QVR, cmd::GO_AUTO_INIT, cmd::RESET_QVR, cmd::GO_AUTO_INIT}));
    // The attempts run inside the call, so no lines are inserted, unlike the retry without auto
    // init.
    EXPECT_EQ(engine->ScriptLines[0].size(), 1);
    EXPECT_EQ(engine->Coms->Attempts, 2);
}

TEST_F(EngineSignatureTest, TheSignatureOfTheSimulatedDevice)
{
    tile(0).MicroType = 9;
    // With this set, KISPISPInit also reads the signature that the next line checks, so the order
    // of the two lines matters.
    tile(0).ReadSignature = true;
    ASSERT_TRUE(run(0, "KISPISPInit"));
    ASSERT_TRUE(run(0, "CheckSignature 0x1E9702"));
    QStringList console;
    // Console text is passed on only in console mode, so this comes before DisplaySignature. The
    // signature goes there and leaves the message alone.
    engine->ConsoleRun = true;
    engine->OnConsoleWrite = [&](const QString& text, int, bool) { console << text; };
    ASSERT_TRUE(run(0, "DisplaySignature"));
    EXPECT_EQ(message, "unchanged");
    EXPECT_EQ(console, QStringList{"Console QDS - Signature read back: 0x1E9702"});
}

TEST_F(EngineSignatureTest, TheJtagIdIsComparedByItsFields)
{
    // The top four bits are the revision, the next 16 the part number, and bits 1 to 11 the
    // manufacturer. 0x3B95C02F gives 3, 0xB95C and 0x02F shifted right by one, 0x17.
    struct Case {
        uint32_t read;
        QByteArray expected;
        bool passes;
    } cases[] = {
        {0x3B95C02F, "0x0B95C02F", true},   // an expected revision of 0 accepts any
        {0x3B95C02F, "0x1B95C02F", false},  // the revision differs
        {0x3B95C02E, "0x3B95C02F", true},   // bit 0 is not compared
        {0x3B95D02F, "0x3B95C02F", false},  // the part number differs
        {0x3B95C04F, "0x3B95C02F", false},  // the manufacturer differs
        {0x0000002F, "47", true},           // decimal without a prefix
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        tile(0).JTAGReadID = c.read;
        EXPECT_EQ(run(0, "CheckJTAGID " + c.expected), c.passes);
    }
    tile(0).JTAGReadID = 0x3B95C02F;
    // The expected revision is 0, so the check passes and the message shows the revision read, 3.
    ASSERT_TRUE(run(0, "CheckJTAGID 0x0B95C02F"));
    EXPECT_EQ(message, "\nJTAG ID: \t0x3B95C02F\nRevision: \t3\nPart Number:\t0xB95C\nManufacturer:\t0x0017\n\n");
    EXPECT_FALSE(run(0, "CheckJTAGID 0x1B95C02F"));
    EXPECT_EQ(message, "Invalid JTAG ID!\nRead JTAG ID: 0x3B95C02F, expected JTAG ID: 0x1B95C02F\nRevision Read: 3, expected: 1\n"
                       "Part Number Read: 0xB95C, expected: 0xB95C\nManufacturer Read: 0x0017, expected: 0x0017\n");
    // Console mode changes only the layout of the failure, to columns set with tabs; the result
    // and the values stay the same.
    engine->ConsoleRun = true;
    EXPECT_FALSE(run(0, "CheckJTAGID 0x1B95C02F"));
    EXPECT_EQ(message, "Invalid JTAG ID!\nRead JTAG ID:\t\t0x3B95C02F\nExpected JTAG ID:\t0x1B95C02F\n\n\t\tRead\t\tExpected\n"
                       "Revision\t3\t\t1\nPart Number\t0xB95C\t\t0xB95C\nManufacturer\t0x0017\t\t0x0017\n");
    // An ID of 0 is reported as a failed read, without a comparison of fields.
    tile(0).JTAGReadID = 0;
    EXPECT_FALSE(run(0, "CheckJTAGID 0x0B95C02F"));
    EXPECT_EQ(message, "\nFailed to read JTAG ID\n");
}

}  // namespace
