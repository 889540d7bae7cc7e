// Flow, display and option commands: the delay, the script timer, the
// operator's message and caption, and the channel options.
#include "engine/EngineFixture.h"
#include "engine/EngineTestSupport.h"

#include "Dialogs.h"

namespace {

// Runs flow, display and option commands on the simulated bank, either one line at a time through
// run() or as loaded scripts through ProcessScriptFile(). Time is driven by a TestClock and
// dialogs by a handler, so no test sits out a delay or needs an operator. The expectations look at
// the script lines, the line index and the channel's fields, because these carry a wait or an
// option from one pass to the next.
class EngineFlowTest : public EngineTest {
protected:
    void TearDown() override
    {
        // The dialog handler is set process-wide and captures a test's local variables by
        // reference, so it has to be removed before another test can open a dialog.
        platform::SetDialogHandler({});
        EngineTest::TearDown();
    }
};

// DELAY does not block. It notes a deadline, rewrites its own script line to "Wait Delay" and asks
// to stay on it, so later passes do the waiting.
TEST_F(EngineFlowTest, DelayBecomesAWaitForItsDeadline)
{
    struct Case {
        const char* line;
        uint32_t ms;
    } cases[] = {
        {"DELAY 250", 250},
        {"Delay 0", 0},
        {"DELAY 70000", 4464},  // 16 bits count
        {"DELAY -1", 65535},
        {"DELAY $10", 16},
    };
    TestClock clock(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The script has to be loaded even though run() is given the line, because the command
        // rewrites the line in ScriptLines; each case needs a fresh one.
        load(0, {c.line, "CRC 1"});
        EXPECT_TRUE(run(0, c.line));
        EXPECT_TRUE(stay);
        EXPECT_EQ(message, "Now Waiting!");
        // The clock is read again after the line has run, so this equality needs it to show the
        // same time at both moments.
        EXPECT_EQ(engine->WaitDeadline[0], clock.now() + c.ms);
        EXPECT_EQ(engine->ScriptLines[0][0], "Wait Delay");
    }
    // A missing number, a word and a number with a unit are all refused; no digits are salvaged
    // from "10ms".
    for (const char* line : {"DELAY", "DELAY abc", "DELAY 10ms"}) {
        EXPECT_FALSE(run(0, line));
        EXPECT_EQ(message, "No delay passed");
    }
}

TEST_F(EngineFlowTest, ADelayEndsExactlyAtItsDeadline)
{
    TestClock clock(true);
    load(0, {"DELAY 5000", "CRC 1"});
    engine->ProcessScriptFile(0);
    // One millisecond short of the deadline the line still holds.
    clock.advance(4999);
    engine->ProcessScriptFile(0);
    EXPECT_EQ(engine->LineIndex[0], 0);
    clock.advance(1);
    engine->ProcessScriptFile(0);
    // The pass that ends the wait goes straight on to the CRC line, so the index moves from 0 to
    // 2.
    EXPECT_EQ(engine->LineIndex[0], 2);
}

// Even a deadline that has already come is looked at on the next pass: the first pass rewrites the
// line and stays, and the second gets through without the clock being moved.
TEST_F(EngineFlowTest, ZeroDelayStaysForOnePass)
{
    TestClock clock;
    load(0, {"DELAY 0", "CRC 1"});
    engine->ProcessScriptFile(0);
    EXPECT_EQ(engine->LineIndex[0], 0);
    EXPECT_EQ(engine->ScriptLines[0][0], "Wait Delay");
    engine->ProcessScriptFile(0);
    EXPECT_EQ(engine->LineIndex[0], 2);
}

TEST_F(EngineFlowTest, ADelayDoesNotHoldTheOtherChannels)
{
    TestClock clock;
    load(0, {"DELAY 5000", "CRC 1"});
    load(1, {"ResetQVR", "Wait STATE=WAITING", "TargetProg", "CRC 2"});
    int passes = 0;
    // The limit of ten passes turns a blocked second channel into a failed expectation instead of
    // an endless loop.
    while (engine->LineIndex[1] < engine->ScriptLines[1].size() && passes < 10) {
        engine->ProcessScriptFile(0);
        engine->ProcessScriptFile(1);
        ++passes;
    }
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(engine->LineIndex[0], 0);

    // While it waits the channel shows the wait's error number.
    engine->ProcessScriptFile(0);
    EXPECT_EQ(engine->LineIndex[0], 0);
    // Running the rewritten wait line sets 4001; the first pass had run the DELAY command itself.
    EXPECT_EQ(tile(0).CurrentCommand, 4001);
    clock.advance(5000);
    engine->ProcessScriptFile(0);
    EXPECT_EQ(engine->LineIndex[0], 2);
}

TEST_F(EngineFlowTest, ShowMessageAsksTheOperatorOrWritesToTheConsole)
{
    std::vector<platform::DialogRequest> shown;
    // Records the request and answers OK, so no real dialog opens and holds up the test.
    platform::SetDialogHandler([&](platform::DialogRequest& request) {
        shown.push_back(request);
        return int(platform::mbOK);
    });
    tile(0).SetMachineName(QStringLiteral("Bench 1@192.168.0.5"));
    EXPECT_TRUE(run(0, "ShowMessage #Insert the Board#"));
    EXPECT_TRUE(run(0, "SHOWMESSAGE no text"));
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "Bench 1@192.168.0.5\nInsert the Board");
    EXPECT_EQ(shown[0].type, platform::DialogType::Information);
    EXPECT_EQ(shown[0].buttons, platform::mbOK);
    // Text counts just between # signs. Without them the dialog still appears, with the machine
    // name and an empty line.
    EXPECT_EQ(shown[1].text, "Bench 1@192.168.0.5\n");
    EXPECT_EQ(message, "unchanged");

    QStringList written;
    engine->OnConsoleWrite = [&](const QString& text, int QVR, bool verbose) {
        EXPECT_EQ(QVR, 0);
        EXPECT_TRUE(verbose);
        written << text;
    };
    // In console mode the text goes out without the machine name, and the dialog count below stays
    // at 2.
    engine->ConsoleRun = true;
    EXPECT_TRUE(run(0, "ShowMessage #Insert the Board#"));
    EXPECT_EQ(written, QStringList{"Insert the Board"});
    EXPECT_EQ(shown.size(), 2u);
}

TEST_F(EngineFlowTest, LabelWritesTheStatusLineAsTyped)
{
    EXPECT_TRUE(run(1, "Label #Programming Flash...#"));
    EXPECT_EQ(tile(1).GetCurrentStatusCaption(), "Programming Flash...");
    EXPECT_EQ(message, "unchanged");
}

TEST_F(EngineFlowTest, ScriptTimerShowsMinutesAndSeconds)
{
    EXPECT_TRUE(run(0, "STARTSCRIPTTIMER"));
    EXPECT_TRUE(tile(0).TimerRunning);
    // One second of tolerance covers a change of second between the command and this check.
    EXPECT_LE(tile(0).StartTime.secsTo(QDateTime::currentDateTime()), 1);

    // 3665 seconds are 1 hour, 1 minute and 5 seconds. The display has no place for the hour and
    // shows 01:05.
    tile(0).StartTime = QDateTime::currentDateTime().addSecs(-(61 * 60 + 5));
    EXPECT_TRUE(run(0, "STOPSCRIPTTIMER"));
    EXPECT_FALSE(tile(0).TimerRunning);
    EXPECT_EQ(tile(0).ScriptTime(), "01:05");

    // Without a start of its own the timer counts from the cycle's start.
    load(1, {"CRC 1", "StopScriptTimer"});
    engine->ProcessScriptFile(1);
    EXPECT_EQ(tile(1).ScriptTime(), "00:00");
}

// The cases run in order on one channel, and most flip the value the case before them left, so a
// command that does nothing is noticed.
TEST_F(EngineFlowTest, OptionWordsSetTheChannelsOptions)
{
    struct Case {
        const char* line;
        // std::function accepts a pointer to a data member as well as a lambda; called with a
        // channel, it returns that field.
        std::function<bool(const TZorq&)> set;
        bool expected;
    } cases[] = {
        {"MANUALCONNECT ON", &TZorq::ManualConnect, true},
        {"MANUALCONNECT OFF", &TZorq::ManualConnect, false},
        {"ManualConnect yes", &TZorq::ManualConnect, true},
        {"MANUALCONNECT off", &TZorq::ManualConnect, false},
        {"MANUALCONNECT", &TZorq::ManualConnect, true},
        {"SWAPFLASHBYTES NO", [](const TZorq& t) { return t.SwapFlashBytes; }, false},
        {"SWAPFLASHBYTES YES", [](const TZorq& t) { return t.SwapFlashBytes; }, true},
        {"SWAPFLASHBYTES no", [](const TZorq& t) { return t.SwapFlashBytes; }, false},
        {"SWAPFLASHBYTES TRUE", [](const TZorq& t) { return t.SwapFlashBytes; }, true},
        {"CANPOWERTARGET NO", [](const TZorq& t) { return t.CanPowerTarget; }, false},
        {"CANPOWERTARGET", [](const TZorq& t) { return t.CanPowerTarget; }, true},
        {"CANGOWAITDISCONNECT NO", [](const TZorq& t) { return t.CanGoWaitDisconnect; }, false},
        {"CANGOWAITDISCONNECT OFF", [](const TZorq& t) { return t.CanGoWaitDisconnect; }, true},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(run(0, c.line));
        EXPECT_EQ(c.set(tile(0)), c.expected) << c.line;
        EXPECT_EQ(message, "unchanged");
    }

    struct Number {
        const char* line;
        int TZorq::*field;
        int expected;
    } numbers[] = {
        {"SETFLASHALIGN 256", &TZorq::DeviceFlashAlign, 256},
        {"SETFLASHALIGN $80", &TZorq::DeviceFlashAlign, 128},
        {"SETFLASHALIGN many", &TZorq::DeviceFlashAlign, 1},
        {"SETTARGETDEVICE 0x1E", &TZorq::DeviceId, 30},
        {"SETTARGETDEVICE", &TZorq::DeviceId, 1},
    };
    for (const Number& n : numbers) {
        // None of the cases expects -5, so a command that leaves the field alone cannot pass by a
        // matching default.
        tile(0).*n.field = -5;
        EXPECT_TRUE(run(0, n.line));
        EXPECT_EQ(tile(0).*n.field, n.expected) << n.line;
    }
}

TEST_F(EngineFlowTest, OptionsHoldIntoTheNextCycle)
{
    load(2, {"CANPOWERTARGET NO", "SETFLASHALIGN 64", "CRC 1"});
    engine->ProcessScriptFile(2);
    // The second script sets no options, so the values checked below can come only from the first
    // one; loading and starting a new cycle does not reset them.
    load(2, {";next cycle", "CRC 1"});
    engine->ProcessScriptFile(2);
    EXPECT_FALSE(tile(2).CanPowerTarget);
    EXPECT_EQ(tile(2).DeviceFlashAlign, 64);
}

}  // namespace
