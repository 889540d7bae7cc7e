// Programmer system and target commands against the simulated programmers.
#include "engine/EngineFixture.h"
#include "engine/EngineTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Fixture for the programmer and target commands on channel 0. It records what the engine writes
// to the console next to what the bank records as received, so a test can check both what a line
// told the user and what it sent, or that it did neither. The engine writes these console lines
// when ConsoleRun is set, which the tests that look for them do themselves.
class EngineProgrammerTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // The middle argument is dropped; the flag is kept, because tests tell verbose progress
        // lines from those written without it.
        engine->OnConsoleWrite = [this](const QString& text, int, bool verbose) { console.push_back({text, verbose}); };
    }

    // Runs one line on channel 0 with a message that shows whether the line set one.
    bool run(const QByteArray& line)
    {
        // The base class must be named: this one-argument run hides the base's run, which takes
        // the channel too.
        const bool passed = EngineTest::run(0, line);
        // No line run through here may ask to stay, not even a TargetOn that adds lines to its
        // script, so this is checked once for all of them.
        EXPECT_FALSE(stay) << line.constData();
        return passed;
    }

    // Leaves out the verbose flag, for tests that compare the whole console output in order.
    QStringList consoleTexts() const
    {
        QStringList texts;
        for (const auto& [text, verbose] : console)
            texts << text;
        return texts;
    }

    // Text and verbose flag in the order written. It fills up over a test, so loops that look at
    // fixed positions clear it for each case.
    std::vector<std::pair<QString, bool>> console;
};

TEST_F(EngineProgrammerTest, AcknowledgedCommandsSendTheirCodeAndReportTheOutcome)
{
    struct Case {
        QByteArray line;
        uint8_t code;
        Bytes data;
        const char* name;
        const char* passed;
        const char* failed;
    } cases[] = {
        {"ResetQVR", cmd::RESET_QVR, {0xAA, 0x55}, "RESET_QVR", "Reset Programmer successfully.", "Failed to Reset programmer!"},
        {"CLEARCOMMSERRORS", cmd::CLEAR_COMMS_ERRORS, {}, "CLEAR_COMMS_ERRORS",
         "Cleared all QVR/ KX ISP Comms Errors Successfully.", "Failed to clear Errors!"},
        {"RESETERRORS", cmd::RESET_ERRORS, {}, "RESET_ERRORS", "Reset All Errors Successfully.", "Failed to Reset all Errors!"},
        {"TARGETINITSPI", cmd::TARGET_INIT_SPI, {}, "TARGET_INIT_SPI", "Initialised Target SPI OK.", "Failed to put initialise SPI!"},
        {"PRETARGETERASE", cmd::PRE_TARGET_ERASE, {}, "PRE_TARGET_ERASE", "Erased Pre Target OK.", "Failed to Pre Target Erase!"},
        {"TARGETERASE", cmd::TARGET_ERASE, {}, "TARGET_ERASE", "Initialised Target Erase OK.", "Failed to start Target Erasing!"},
        {"TARGETBLANKCHK", cmd::TARGET_BLANKCHK, {}, "TARGET_BLANKCHK", "Blank Checked Target OK.", "Failed to target blank check!"},
        {"TargetProg", cmd::TARGET_PROG, {}, "TARGET_PROG", "Programming Target.", "Failed to program target!"},
        {"TARGETFUSE", cmd::TARGET_FUSE, {}, "TARGET_FUSE", "Fusing Target.", "Failed to fuse target!"},
        {"TARGETLOCK anything", cmd::TARGET_LOCK, {}, "TARGET_LOCK", "Writing Target Locks.", "Failed to lock target!"},
        {"TARGETSENSE", cmd::TARGET_SENSE, {}, "TARGET_SENSE", "QVR/KX ISP now in Taget Sense Mode.",
         "Failed to put into Target Sense!"},
    };
    // Without this the commands would not announce their names on the console, and the checks of
    // the first entry would find nothing.
    engine->ConsoleRun = true;
    // One attempt, so that exactly one frame is sent and the single refusal injected further down
    // is enough to fail the line.
    engine->Coms->Attempts = 1;
    // The device type matters to the erase: type 11 refuses TARGETERASE, as a later test shows.
    tile(0).MicroType = 9;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.constData());
        bank.clearFrames();
        console.clear();
        EXPECT_TRUE(run(c.line));
        EXPECT_EQ(message, QString::fromLatin1(c.passed));
        EXPECT_EQ(tile(0).CurrentCommand, 3000 + c.code);
        const std::vector<sim::Frame> sent = framesOf(bank, '0', c.code);
        ASSERT_EQ(sent.size(), 1u);
        // Only the reset carries data, the bytes 0xAA 0x55. The word after TARGETLOCK is ignored
        // and does not reach the frame.
        EXPECT_EQ(sent[0].data, c.data);
        ASSERT_FALSE(console.empty());
        // Only the first entry is compared, since a command may write more: the blank check adds a
        // line with its range.
        EXPECT_EQ(console[0].first, QStringLiteral("Console QDS - ") + QString::fromLatin1(c.name));
        EXPECT_TRUE(console[0].second);

        // Injected after the passing run, so the same line is seen to succeed and then to fail
        // with its other text.
        bank.injectFault('0', {sim::Fault::Nak, 1, 0, 0, c.code});
        EXPECT_FALSE(run(c.line));
        EXPECT_EQ(message, QString::fromLatin1(c.failed));
    }
}

TEST_F(EngineProgrammerTest, CommandsScriptsMayNotUseFailWithoutSending)
{
    // The page commands share this longer text; the EEPROM commands have a short one. Arguments
    // make no difference, as the cases with and without them show.
    const QString flashText = QStringLiteral("This Command is not supported in Terminal Emulation.\nPlease Run QVRManager to change device Flash!");
    const std::pair<QByteArray, QString> cases[] = {
        {"PAGEWRITE 1 2 3", flashText},
        {"PAGEREAD", flashText},
        {"EEPROMWRITE 0 1", QStringLiteral("This Command is not supported.")},
        {"EEPROMREAD", QStringLiteral("This Command is not supported.")},
    };
    engine->ConsoleRun = true;
    for (const auto& [line, text] : cases) {
        EXPECT_FALSE(run(line));
        EXPECT_EQ(message, text);
    }
    EXPECT_TRUE(bank.received().empty());
    // The console is on and still empty: the refusal comes before the command is announced.
    EXPECT_TRUE(console.empty());
}

TEST_F(EngineProgrammerTest, FlashTestFindsItsPageByNumberOrByName)
{
    struct Case {
        QByteArray line;
        Bytes data;
    } cases[] = {
        {"FLASHTEST 5", {0x00, 0x05}},
        {"FLASHTEST 0x1FF05", {0xFF, 0x05}},  // only the low 16 bits count
        {"FlashTest $Name", {0x00, 0x0D}},    // the listed header page plus 1
        {"FLASHTEST $ second ", {0x01, 0x00}},
    };
    engine->ConsoleRun = true;
    // Entries are NAME=page. A name is matched in upper case with the blanks around it removed,
    // and one is added to its page: SECOND=255 gives 256, sent as 0x01 0x00. A page given by
    // number is sent as it stands.
    engine->ProjectList[0] = {"OTHERS=3", "NAME=12", "SECOND=255"};
    // The hint has to be filled along with the list: a channel without one reads the list from the
    // programmer first, which would replace the entries set here.
    tile(0).SetVersionHint(QStringLiteral("OTHERS=3\r\nNAME=12\r\nSECOND=255\r\n"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.constData());
        bank.clearFrames();
        EXPECT_TRUE(run(c.line));
        EXPECT_EQ(message, "Sent Flash test command Successfully.  GetSystemStatus to determine it's success.");
        const std::vector<sim::Frame> sent = framesOf(bank, '0', cmd::FLASH_TEST);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].data, c.data);
    }
    // The console was not cleared between the cases, so this entry comes from the first of them.
    EXPECT_EQ(console.front().first, "Console QDS - FLASH_TEST");
}

TEST_F(EngineProgrammerTest, FlashTestOfAnUnlistedProjectFailsBeforeSending)
{
    engine->ConsoleRun = true;
    // BROKEN is listed, but its page is not a number; it must fail with the same text as a name
    // that is not listed at all.
    engine->ProjectList[0] = {"NAME=12", "BROKEN=x"};
    tile(0).SetVersionHint(QStringLiteral("NAME=12\r\nBROKEN=x\r\n"));
    for (const QByteArray& name : {QByteArray("Other"), QByteArray("broken")}) {
        const QString upper = QString::fromLatin1(name.toUpper());
        console.clear();
        EXPECT_FALSE(run("FLASHTEST $" + name));
        EXPECT_EQ(message, "Failed to find Project '" + upper + "' in Programmer FLASH Memory.\n"
                               "This Programming Project cannot be found in the Programmer FLASH Memory Store.\n"
                               "Please upload the project called '" + upper + "' to the programmer and then try running the script again.");
        // The announcement comes first and the error second. The error is not marked verbose.
        ASSERT_EQ(console.size(), 2u);
        EXPECT_EQ(console[1].first, "Console QDS - Error,  Project " + upper + "  not found in programmer");
        EXPECT_FALSE(console[1].second);
    }
    // Before the channel's list of stored projects has been read, it is read
    // from the programmer. A store that cannot be read fails the line and
    // keeps the failure in the hint, so the list is not read again.
    tile(1).SetAddressNode(1);
    engine->Coms->Attempts = 1;
    bank.failPageReads('1', 0, -1);
    const QString failed = QStringLiteral("Failed to get Flash Project Preview from programmer");
    for (int line = 0; line < 2; ++line) {
        message.clear();
        bool stay = false;
        // Called on the engine directly, because the fixture's run is fixed to channel 0, whose
        // hint is already set.
        EXPECT_FALSE(engine->ProcessLine(1, "FLASHTEST $NAME", message, stay));
        EXPECT_EQ(tile(1).VersionHint(), failed);
    }
    // Three page reads in all for two lines: the second line adds none, since the hint kept from
    // the first already tells of the failure.
    EXPECT_EQ(commandsTo(bank, '1'), (Bytes{cmd::PAGE_READ, cmd::PAGE_READ, cmd::PAGE_READ}));
    EXPECT_TRUE(framesOf(bank, '1', cmd::FLASH_TEST).empty());
}

TEST_F(EngineProgrammerTest, FlashTestWaitsAtLeastASecondAndPutsTheTimeOutBack)
{
    engine->Coms->Attempts = 1;
    // A reply later than the usual time-out still arrives in time.
    engine->Coms->Timeout = 300;
    // The reply comes after 500 ms, later than the 300 ms set above, and with one attempt no
    // second try could make up for it. The line passes only because it waits at least a second.
    bank.injectFault('0', {sim::Fault::Delay, 1, 0, 500, cmd::FLASH_TEST});
    EXPECT_TRUE(run("FLASHTEST 5"));
    EXPECT_EQ(engine->Coms->Timeout, 300u);
    // The script's time-out is checked too, so that neither value stays at the raised one.
    EXPECT_EQ(engine->ScriptTimeout, 300);

    // A time-out already above one second must come back as 1500, not as the one-second minimum.
    engine->Coms->Timeout = 1500;
    EXPECT_TRUE(run("FLASHTEST 5"));
    EXPECT_EQ(engine->Coms->Timeout, 1500u);
    EXPECT_EQ(engine->ScriptTimeout, 1500);

    // A failed test leaves the link as it found it too.
    engine->Coms->Timeout = 300;
    // The failing path has to put the time-out back as well, otherwise one refused test would slow
    // down every later time-out on this link.
    bank.injectFault('0', {sim::Fault::Nak, 1, 0, 0, cmd::FLASH_TEST});
    EXPECT_FALSE(run("FLASHTEST 7"));
    EXPECT_EQ(message, "Failed to send Flash test command!\nThere was an error trying to test programmer Flash project '7'");
    EXPECT_EQ(engine->Coms->Timeout, 300u);
    EXPECT_EQ(engine->Coms->Attempts, 1);
}

TEST_F(EngineProgrammerTest, TargetIoReadsIntoThePageBufferAndWritesSixteenBits)
{
    bank.setTargetIo('0', {0x11, 0x01, 0x33});
    EXPECT_TRUE(run("TARGETIOREAD"));
    EXPECT_EQ(message, "Read Target IO OK..");
    // The three bytes are found at the start of the page buffer; the message only says that the
    // read went well.
    EXPECT_EQ(Bytes(engine->PageBuffer[0].begin(), engine->PageBuffer[0].begin() + 3), (Bytes{0x11, 0x01, 0x33}));

    struct Case {
        QByteArray line;
        Bytes data;  // empty: refused before sending
    } cases[] = {
        {"TARGETIOWRITE $1FF", {0x01, 0xFF}},
        {"TARGETIOWRITE 0x12345", {0x23, 0x45}},
        {"TARGETIOWRITE 258", {0x01, 0x02}},
        {"TARGETIOWRITE abc", {}},
        {"TARGETIOWRITE", {}},
        {"TARGETIOWRITE 12x", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.constData());
        bank.clearFrames();
        // The empty data doubles as the expected refusal. A value must be a number as a whole: 12x
        // is refused, not read as 12, and a missing value is refused with the same text.
        EXPECT_EQ(run(c.line), !c.data.empty());
        const std::vector<sim::Frame> sent = framesOf(bank, '0', cmd::TARGET_IO_WRITE);
        if (c.data.empty()) {
            EXPECT_EQ(message, "Invalid IO Value to write");
            EXPECT_TRUE(sent.empty());
        } else {
            EXPECT_EQ(message, "Written to target IO Successfully.");
            ASSERT_EQ(sent.size(), 1u);
            // High byte first and cut to 16 bits: $1FF goes out as 0x01 0xFF, and 0x12345 as 0x23
            // 0x45.
            EXPECT_EQ(sent[0].data, c.data);
        }
    }
}

TEST_F(EngineProgrammerTest, TargetOnPowersOnlyWhereAllowed)
{
    // A channel that may not power the target skips the line: it passes, leaves the message alone
    // and sends nothing, so the same script runs on both kinds of channel.
    tile(0).CanPowerTarget = false;
    engine->ConsoleRun = true;
    EXPECT_TRUE(run("TARGETON"));
    EXPECT_EQ(message, "unchanged");
    EXPECT_TRUE(bank.received().empty());
    EXPECT_TRUE(console.empty());

    tile(0).CanPowerTarget = true;
    engine->Coms->Attempts = 3;
    EXPECT_TRUE(run("TARGETON"));
    EXPECT_EQ(message, "Initiated Target On Successfully.");
    // One frame is enough once the programmer accepts it; the three attempts are a limit, not a
    // count.
    EXPECT_EQ(commandsTo(bank, '0'), Bytes{cmd::TARGET_ON});
    EXPECT_EQ(consoleTexts(), QStringList{"Console QDS - TARGET_ON"});
    EXPECT_EQ(engine->Coms->Attempts, 3);
}

TEST_F(EngineProgrammerTest, TargetOnThatFailsIsTriedAgainAfterLinesThatWaitForTheRecoveredProgrammer)
{
    // The programmer refuses TARGET_ON. Each attempt is one exchange with
    // the link's tries; after one that fails the programmer is reset (with
    // the link's tries) and the lines that follow wait for each state as a
    // script's waits do, load the project, enter the host-driven mode and
    // make the next attempt, which carries its number.
    engine->Coms->Attempts = 3;
    engine->Coms->Timeout = 60;
    tile(0).BaseProject = QStringLiteral("BASE.QVC#MAIN");
    // The 100 refusals outlast all the tries made until the faults are cleared, so the programmer
    // never gives in partway through.
    bank.injectFault('0', {sim::Fault::Nak, 100, 0, 0, cmd::TARGET_ON});
    // Builds the five lines a failed attempt adds. The last is the next attempt, whose number
    // tells it how many came before.
    const auto recovery = [](const QByteArray& next) {
        return QList<QByteArray>{"Wait STATE=WAITING", "LoadConfig #BASE.QVC#MAIN", "GoKeldISPMode",
                                 "Wait State=KELDISP_MODE", next};
    };
    const Bytes refusedAttempt{cmd::TARGET_ON, cmd::TARGET_ON, cmd::TARGET_ON, cmd::RESET_QVR};
    load(0, {"TargetOn", "CRC 1"});
    // The line passes although the target is not on: the failure is put off to the lines it has
    // just added behind itself.
    EXPECT_TRUE(run("TargetOn"));
    EXPECT_EQ(message, "unchanged");
    // The new lines go between the TargetOn that failed and the rest of the script, so CRC 1 still
    // comes last.
    EXPECT_EQ(engine->ScriptLines[0], QList<QByteArray>{"TargetOn"} + recovery("TargetOn #1") + QList<QByteArray>{"CRC 1"});
    EXPECT_EQ(commandsTo(bank, '0'), refusedAttempt);

    bank.clearFrames();
    // Index 5 is where TargetOn #1 now stands: the first TargetOn is at 0 and the four recovery
    // lines are at 1 to 4. The line adds its own recovery right behind this index, hence the look
    // at the five lines from 6.
    engine->LineIndex[0] = 5;
    EXPECT_TRUE(run("TargetOn #1"));
    EXPECT_EQ(engine->ScriptLines[0].mid(6, 5), recovery("TargetOn #2"));
    EXPECT_EQ(commandsTo(bank, '0'), refusedAttempt);

    // The last attempt resets the programmer once more.
    bank.clearFrames();
    EXPECT_FALSE(run("TargetOn #2"));
    EXPECT_EQ(message, "Failed to put target ON!");
    EXPECT_EQ(commandsTo(bank, '0'), refusedAttempt);
    EXPECT_EQ(engine->Coms->Attempts, 3);
    EXPECT_EQ(tile(0).CurrentCommand, 3000);  // the closing reset's number

    // A reset that is not acknowledged ends the line at once, with both texts.
    bank.injectFault('0', {sim::Fault::Silence, 100, 0, 0, cmd::RESET_QVR});
    bank.clearFrames();
    load(0, {"TargetOn"});
    EXPECT_FALSE(run("TargetOn"));
    EXPECT_EQ(message, "Failed to put target ON!\nFailed to Reset programmer!");
    // Three refused tries of TARGET_ON, then three of the reset, which uses up the link's tries in
    // the same way.
    EXPECT_EQ(commandsTo(bank, '0'), (Bytes{cmd::TARGET_ON, cmd::TARGET_ON, cmd::TARGET_ON, cmd::RESET_QVR, cmd::RESET_QVR,
                                            cmd::RESET_QVR}));
    // Without a reset programmer there is nothing to wait for, so no recovery lines are added.
    EXPECT_EQ(engine->ScriptLines[0], QList<QByteArray>{"TargetOn"});
    EXPECT_EQ(engine->Coms->Attempts, 3);

    // A project that cannot be loaded again fails its own line.
    bank.clearFaults('0');
    bank.injectFault('0', {sim::Fault::Nak, 100, 0, 0, cmd::TARGET_ON});
    load(0, {"TargetOn", "CRC 1"});
    engine->ProcessScriptFile(0);
    // 3004 is the number of LOADCONFIG, 3000 + 4: the error is that of the added line, not of
    // TargetOn. The text names the file without the part after the #.
    EXPECT_EQ(tile(0).GetCurrentErrorMessage(), "Error 3004 - Base Project Not found -  BASE.QVC");
}

TEST_F(EngineProgrammerTest, TargetOnSpoiltOnEveryTryIsSentAgainAsItStands)
{
    // Replies the line loses on every try did not come from a programmer
    // that refused: no reset, no recovery. The line tells the time-out and
    // is tried again as any spoilt line is, as often as the link has tries.
    engine->Coms->Attempts = 3;
    engine->Coms->Timeout = 60;
    tile(0).BaseProject = QStringLiteral("BASE.QVC#MAIN");
    // Three lost replies match the three tries, so the line fails without one answer from the
    // programmer.
    bank.injectFault('0', {sim::Fault::Silence, 3, 0, 0, cmd::TARGET_ON});
    load(0, {"TargetOn", "CRC 1"});
    EXPECT_FALSE(run("TargetOn"));
    EXPECT_EQ(message, "Failed to put target ON!\nCommunications Timeout Error, Timeout is set to be 60ms.\n"
                       "Try increasing the Communications Timeout");
    EXPECT_EQ(commandsTo(bank, '0'), (Bytes{cmd::TARGET_ON, cmd::TARGET_ON, cmd::TARGET_ON}));
    // The script is as it was loaded. Together with the missing RESET_QVR above, this tells a
    // spoilt exchange from a refusal, which would have changed both.
    EXPECT_EQ(engine->ScriptLines[0], (QList<QByteArray>{"TargetOn", "CRC 1"}));
    EXPECT_EQ(engine->Coms->Attempts, 3);

    // Through the run loop: sent again, and the target is powered.
    bank.clearFrames();
    bank.injectFault('0', {sim::Fault::CutOff, 3, 2, 0, cmd::TARGET_ON});
    engine->ProcessScriptFile(0);
    // Index 2 is past both lines, so the script ran to its end.
    EXPECT_EQ(engine->LineIndex[0], 2);
    EXPECT_EQ(tile(0).GetCurrentErrorMessage(), "");
    // The first three frames are the tries of the line's first run, all cut off; the fourth
    // belongs to the run loop's repeat and gets through.
    EXPECT_EQ(commandsTo(bank, '0'), (Bytes{cmd::TARGET_ON, cmd::TARGET_ON, cmd::TARGET_ON, cmd::TARGET_ON}));
}

TEST_F(EngineProgrammerTest, TargetSenseInOperatorConnectModeWaitsForTheOperator)
{
    tile(0).SetManualConnect(true);
    // The line passes without a frame: it sets the override error and offers the Connect button,
    // and the operator does the rest.
    EXPECT_TRUE(run("TARGETSENSE"));
    EXPECT_EQ(message, "unchanged");
    EXPECT_EQ(tile(0).GetOverrideError(), oeTargetSense);
    EXPECT_EQ(tile(0).ConnectCaption(), "Connect");
    EXPECT_TRUE(bank.received().empty());

    // On the console without waiting for a key the engine presses Connect itself.
    engine->ConsoleRun = true;
    engine->NoWaitKey = true;
    EXPECT_TRUE(run("TARGETSENSE"));
    // The first run left nothing here, as ConsoleRun was still off, so these two entries belong to
    // the second run alone.
    EXPECT_EQ(consoleTexts(), (QStringList{"Console QDS - TARGET_SENSE", "Connected - No wait"}));
    EXPECT_FALSE(console[1].second);
    // The caption has moved on to Disconnect as after a press by hand, still without a frame sent.
    EXPECT_EQ(tile(0).ConnectCaption(), "Disconnect");
    EXPECT_TRUE(bank.received().empty());
}

TEST_F(EngineProgrammerTest, SerialEepromDevicesRefuseTheSeparateErase)
{
    engine->ConsoleRun = true;
    tile(0).MicroType = 11;
    EXPECT_FALSE(run("TARGETERASE"));
    EXPECT_EQ(message, "This Device Type does not support the TARGET_ERASE command.");
    // The refusal takes the place of the usual announcement: no TARGET_ERASE line is written, and
    // all three texts point the user to the other switch.
    EXPECT_EQ(consoleTexts(), (QStringList{"Console QDS - Error - Invalid command.",
                                           "Console QDS - This Device Type does not support the /ERASE command.",
                                           "Console QDS - Use the /BLANKCHECKEEPROM to Erase and Blank Check."}));
    EXPECT_TRUE(bank.received().empty());
}

TEST_F(EngineProgrammerTest, BlankCheckTellsTheConsoleWhatItChecks)
{
    struct Case {
        char microType;
        int flashStart, flashEnd, eepromStart, eepromEnd;
        bool eraseWith00;
        // The flash range is named if it has an end, otherwise the EEPROM range, with addresses as
        // four hex digits: 31 is shown as 0x001F. Types 10, 11 and 12 add the erase value, which
        // is 0x00 or 0xFF by eraseWith00; type 3 does not. With no range at all, type 12 still
        // writes the erase value alone.
        const char* text;
    } cases[] = {
        {3, 0, 31, 0, 0, false, "Console QDS - Blank Checking Flash from 0x0000 to 0x001F"},
        {3, 0, 0, 0x10, 0x7F, false, "Console QDS - Blank Checking Eeprom from 0x0010 to 0x007F"},
        {11, 0, 0, 0x10, 0x7F, true, "Console QDS - Erase/Blank Checking Eeprom from 0x0010 to 0x007F, Erase value: 0x00"},
        {10, 0x100, 0xFFFF, 0, 0x7F, false, "Console QDS - Erase/Blank Checking Flash from 0x0100 to 0xFFFF, Erase value: 0xFF"},
        {12, 0, 0, 0, 0, false, ", Erase value: 0xFF"},
        {3, 0, 0, 0, 0, false, ""},  // written even when empty
    };
    engine->ConsoleRun = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        tile(0).MicroType = c.microType;
        // All the ranges are set for each case, zeros included, because the record is shared and a
        // range of the previous case would otherwise still be named.
        tile(0).FlashBlankStart = c.flashStart;
        tile(0).FlashBlankEnd = c.flashEnd;
        tile(0).EepromBlankStart = c.eepromStart;
        tile(0).EepromBlankEnd = c.eepromEnd;
        tile(0).EraseWith00 = c.eraseWith00;
        console.clear();
        EXPECT_TRUE(run("TARGETBLANKCHK"));
        // Exactly two entries: the command's name, then the range text, even where that text is
        // empty.
        EXPECT_EQ(consoleTexts(), (QStringList{"Console QDS - TARGET_BLANKCHK", QString::fromLatin1(c.text)}));
        EXPECT_FALSE(console[1].second);
    }
}

}  // namespace
