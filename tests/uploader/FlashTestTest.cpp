// The internal flash test on the first simulated programmer: the range
// filled, an error the programmer reports, a test command it refuses, the
// question before the store is overwritten, a range given the wrong way
// round, and a programmer that never comes back to waiting.
#include "UploaderFixture.h"

#include "EventLoop.h"
#include "link/QVRCommands.h"


namespace {

// Gives each test a bank with one programmer at address 1. The tests call the form's slots
// directly instead of walking the wizard to the flash test page.
class FlashTestTest : public UploaderTest {
protected:
    void SetUp() override
    {
        UploaderTest::SetUp();
        bank.addProgrammer('1');
    }

    // Brings the form to the point just before the start button is clicked. The range is in byte
    // addresses with both ends included, and /RETRY=2 sets the number of attempts that the refusal
    // test counts on.
    TfFendrel& startWithRange(int64_t from, int64_t to, int64_t fill, const QString& timeout = QStringLiteral("/TIMEOUT=1000"))
    {
        TfFendrel& fendrel = start({QStringLiteral("/COMPORT=") + QString::fromStdString(bank.portPath()),
                                    QStringLiteral("/ADDRESS0=1"), timeout, QStringLiteral("/RETRY=2")});
        fendrel.RebootMs = 0;
        fendrel.ListProgrammers();
        // The flash test is chosen before its page is prepared, and the fields are filled after
        // that, so the preparation cannot replace the test's values.
        fendrel.radErase->setChecked(true);
        fendrel.PrepareFlashTestPage();
        fendrel.heEraseFlashFrom->SetIntValue(from);
        fendrel.heEraseFlashTo->SetIntValue(to);
        fendrel.heFill->SetIntValue(fill);
        // Boxes and frames left over from the set-up are dropped here. The tests below count boxes
        // and frames, so they must see what the click alone causes.
        takeShown();
        bank.clearFrames();
        return fendrel;
    }

    sim::Bank bank;
};

TEST_F(FlashTestTest, TheRangeIsFilledPageByPage)
{
    // With 256 bytes to a page, 0x200 to 0x3FF covers exactly pages 2 and 3.
    TfFendrel& fendrel = startWithRange(0x200, 0x3FF, 0x5A);
    fendrel.btnEraseClick();

    // Only the question before the test.
    const QStringList boxes = takeShown();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("The test fills the FLASH from address 0x200 to 0x3FF of programmer ")));
    EXPECT_EQ(fendrel.labErase->text(),
              QStringLiteral("Internal Programmer FLASH Memory Test: PASS\nThe specified location is now set to: ")
                  + fendrel.heFill->text());
    for (uint16_t page : {2, 3})
        EXPECT_EQ(bank.page('1', page), std::vector<uint8_t>(256, 0x5A)) << page;
    // Page 4 starts at 0x400, one byte past the range, and shows that the fill stops where it
    // should.
    EXPECT_NE(bank.page('1', 4), std::vector<uint8_t>(256, 0x5A));
    // The configuration names pages, high byte first, and sums to zero.
    for (const sim::Frame& frame : bank.frames()) {
        if (frame.command != cmd::LOAD_CONFIG)
            continue;
        // The frame carries the configuration from offset 32 on, so offset 114 is found at index
        // 82. The 106 bytes are offsets 32 to 137.
        ASSERT_EQ(frame.data.size(), 106u);
        EXPECT_EQ(frame.data[114 - 32], 0);
        // Start address 0x200 divided by 256 gives page 2, and the last address 0x3FF gives page
        // 3, two bytes further on.
        EXPECT_EQ(frame.data[115 - 32], 2);
        EXPECT_EQ(frame.data[117 - 32], 3);
        // The sum wraps at 256, so a checksum byte that brings the total to a multiple of 256
        // leaves zero here.
        uint8_t sum = 0;
        for (uint8_t byte : frame.data)
            sum = static_cast<uint8_t>(sum + byte);
        EXPECT_EQ(sum, 0);
    }
    // Enabled is asked relative to the page, since the wizard was not walked there and a plain
    // isEnabled would also depend on the widgets around the page.
    EXPECT_TRUE(fendrel.btnErase->isEnabledTo(fendrel.tsErase));
    EXPECT_FALSE(fendrel.panErase->isHidden());
}

TEST_F(FlashTestTest, AnErrorTheProgrammerReportsFailsTheTest)
{
    TfFendrel& fendrel = startWithRange(0, 0xFF, 0xFF);
    bank.setCommandError('1', cmd::TEST_EXT_FLASH, 36);
    fendrel.btnEraseClick();
    EXPECT_TRUE(fendrel.labErase->text().startsWith(QStringLiteral("Failed to performing internal FLASH test.\n")))
        << fendrel.labErase->text().toStdString();
    EXPECT_EQ(fendrel.labErase->styleSheet(), QStringLiteral("color: red;"));
    // The fill value travels in decimal on the test line: 255.
    bool filled = false;
    // Frames of this command without data are skipped, as there is no fill byte in them to look
    // at. If several carry data, the last one decides.
    for (const sim::Frame& frame : bank.frames())
        if (frame.command == cmd::TEST_EXT_FLASH && !frame.data.empty())
            filled = frame.data[0] == 0xFF;
    EXPECT_TRUE(filled);
}

TEST_F(FlashTestTest, ATestLineTheProgrammerDoesNotTakeSaysTheTestFailedAndWhy)
{
    TfFendrel& fendrel = startWithRange(0, 0xFF, 0x11);
    // Both attempts of the test command are refused.
    bank.injectFault('1', {sim::Fault::Nak, 2, 0, 0, cmd::TEST_EXT_FLASH});
    fendrel.btnEraseClick();
    EXPECT_EQ(fendrel.labErase->text(),
              QStringLiteral("Failed to performing internal FLASH test.\nFailed to Test Ext Flash!\nProgrammer QVR-1 @address:1 did "
                             "not take the test command, so the test did not start.\nPlease check the programmer and its "
                             "cable, then click <Start Test> again."));
    EXPECT_EQ(fendrel.labErase->styleSheet(), QStringLiteral("color: red;"));
    EXPECT_FALSE(fendrel.panErase->isHidden());
    EXPECT_TRUE(fendrel.btnErase->isEnabledTo(fendrel.tsErase));
}

TEST_F(FlashTestTest, TheOperatorIsAskedBeforeTheStoredProjectsAreOverwritten)
{
    bank.storeProjects('1', {makeProject("KEEP", ptQVR, 3)});
    // Page 1 is bytes 0x100 to 0x1FF, the very range tested below, so a test started in spite of
    // the answer would change it.
    const std::vector<uint8_t> stored = bank.page('1', 1);
    TfFendrel& fendrel = startWithRange(0x100, 0x1FF, 0x5A);
    answer = platform::mbNo;
    fendrel.btnEraseClick();
    const QStringList boxes = takeShown();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], QStringLiteral("The test fills the FLASH from address 0x100 to 0x1FF of programmer QVR-1 @address:1 with "
                                       "the value ")
                            + fendrel.heFill->text()
                            + QStringLiteral(".\nThe projects stored there will be overwritten and lost. To keep them, click "
                                             "No and save them first with <Backup...> in the programmer's preview.\n\n"
                                             "Do you want to start the test now?"));
    // Nothing but the status was asked for.
    for (const sim::Frame& frame : bank.frames())
        EXPECT_EQ(frame.command, cmd::SYSTEM_STATUS);
    EXPECT_EQ(bank.page('1', 1), stored);
}

TEST_F(FlashTestTest, AnInvertedRangeIsRefusedBeforeAnythingIsSent)
{
    // The first address 0x400 lies above the last, 0x1FF. Unlike the refused question above, where
    // status requests may be seen, this must end before a single frame is sent.
    TfFendrel& fendrel = startWithRange(0x400, 0x1FF, 0);
    fendrel.btnEraseClick();
    const QStringList boxes = takeShown();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], QStringLiteral("The test range is inverted: its first address 0x400 lies above its last address 0x1FF.\n"
                                       "Please correct the FLASH address range."));
    EXPECT_TRUE(bank.frames().empty());
}

TEST_F(FlashTestTest, AProgrammerThatNeverFinishesEndsOnATimeOut)
{
    // The time-out for replies is made far longer than usual because the clock below jumps a
    // second at each reading. With 1000 ms a healthy reply would count as late, and the test would
    // end for the wrong reason.
    TfFendrel& fendrel = startWithRange(0, 0xFF, 0x11, QStringLiteral("/TIMEOUT=10000000"));
    // Always busy filling.
    bank.setReply('1', cmd::SYSTEM_STATUS, {0, 0, 5, 0});
    // Time runs a second a look, so the minute-long wait passes at once.
    uint32_t now = 0;
    // The clock moves on when it is read: the first look gives 1000, the second 2000, so sixty
    // looks make a minute. The lambda holds a reference to the local counter.
    platform::SetTickSource([&now] { return now += 1000; });
    fendrel.btnEraseClick();
    // The tick source must be taken back before the counter goes out of scope, or later readings
    // would use a dead variable.
    platform::SetTickSource({});
    // Only the start of the message is compared, which leaves the length of the wait free to
    // change.
    EXPECT_TRUE(fendrel.labErase->text().startsWith(QStringLiteral("Failed to performing internal FLASH test.\n"
                                                                 "The programmer did not finish the test within ")))
        << fendrel.labErase->text().toStdString();
    EXPECT_TRUE(fendrel.btnErase->isEnabledTo(fendrel.tsErase));
}

}  // namespace
