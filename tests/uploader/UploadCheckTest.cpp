// The read-back of an upload against faults no programmer reports: pages
// of a broadcast that no programmer heard, a flash cell that stays wrong, a
// read-back that never comes, and a line that goes dead; a programmer's
// project table goes only once its pages read back as sent. What the
// failure report says of every programmer, and how soon.
#include "TransferFixture.h"

#include <QTest>
#include <algorithm>
#include <functional>

namespace {

class UploadCheckTest : public TransferTest {
protected:
    void SetUp() override
    {
        TransferTest::SetUp();
        // How many frames the bank had seen when each box came up.
        platform::SetDialogHandler([this](platform::DialogRequest& request) {
            shown.push_back(request.text);
            framesAtBox.push_back(bank.frames().size());
            return (request.buttons & platform::mbYes) != 0 ? answer : platform::mbOK;
        });
    }

    // Reads of a programmer's pages (page -1: of any page), from frame `first` on.
    size_t pageReads(char address, int page = -1, size_t first = 0) const
    {
        const std::vector<sim::Frame> frames = bank.frames(first);
        return static_cast<size_t>(std::count_if(frames.begin(), frames.end(), [address, page](const sim::Frame& frame) {
            return frame.command == cmd::PAGE_READ && frame.address == address
                && (page < 0 || (frame.data.size() == 2 && (frame.data[0] << 8 | frame.data[1]) == page));
        }));
    }

    // Frames to a programmer (';': broadcasts) from frame `first` on, of
    // one command or (-1) of any.
    size_t framesTo(char address, size_t first, int command = -1) const
    {
        const std::vector<sim::Frame> frames = bank.frames(first);
        return static_cast<size_t>(std::count_if(frames.begin(), frames.end(), [address, command](const sim::Frame& frame) {
            return frame.address == address && (command < 0 || frame.command == command);
        }));
    }

    std::vector<size_t> framesAtBox;
};

const QString FlashAdvice = QStringLiteral("FLASH Memory may be faulty");
const QString LineAdvice =
    QStringLiteral("Please check the cable and power supply of that programmer, then click 'Upload and Verify' again.");
const QString AfterUpload =
    QStringLiteral("Verify Error - the new projects were read back from the programmers of this upload:\n\n");
const QString NotUploaded =
    QStringLiteral("Upload Error - the collection could not be uploaded into every programmer of this upload:\n\n");
// What a programmer left without its new project table holds.
const QString HoldsNone = QStringLiteral(
    "\n\nProgrammer QVR-2 @address:2 now holds no projects: the upload erased its project table first and could not write "
    "it again.\n");
// How programmer 2 tells that it stopped answering.
const QString Silent = QStringLiteral(
    "Verify Error to attached programmer QVR-2 @address:2. Error (25) - Communication Timeout There is a communications "
    "problem between the PC and the programmer. Check cables, power supply and communications node address");

TEST_F(UploadCheckTest, BroadcastPagesNoProgrammerHeardAreWrittenAgainToEachAndTheUploadPasses)
{
    // The stores hold an older collection, so a page that never went in
    // still reads back as something else.
    for (char address : addresses)
        bank.storeProjects(address, {makeProject("Old", ptQVR, 9)});
    TfFendrel& fendrel = startOnUploadPage(writeCollection("LINE.QVC", file));
    takeShown();
    // No programmer hears the erase of the table, the table written last,
    // or pages 1 and 9: none of them notes a comms error.
    bank.loseBroadcastPageWrites(0, 2);
    bank.loseBroadcastPageWrites(1, 1);
    bank.loseBroadcastPageWrites(9, 1);

    fendrel.btnBothClick();

    const QStringList boxes = takeShown();
    ASSERT_EQ(boxes.size(), 1) << boxes.join(QStringLiteral("\n---\n")).toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("Result:\t\tPASS\n"))) << boxes[0].toStdString();
    expectEveryStoreLikeTheCollection();
    // Nothing told the upload at the time: each lost page went out once to
    // all, and again to each programmer alone when it read back different.
    for (const int page : {1, 9}) {
        EXPECT_EQ(pageWrites(';', page), 1) << page;
        for (char address : addresses)
            EXPECT_EQ(pageWrites(address, page), 1) << address << " page " << page;
    }
    // The erase and the closing table, each to each programmer again.
    EXPECT_EQ(pageWrites(';', 0), 2);
    for (char address : addresses)
        EXPECT_EQ(pageWrites(address, 0), 2) << address;
    EXPECT_EQ(pageWrites('1', 6), 0);
    EXPECT_TRUE(fendrel.UploadedOK);
}

TEST_F(UploadCheckTest, AFailedCheckListsEveryProgrammerWithWhatItHoldsAndAdviceThatFitsThePagesHistory)
{
    // What the failure is put down to: programmer 2's flash, its project
    // table's flash, or its line. Each fault comes before its project table
    // is written, which then does not go: it holds no projects.
    enum class Cause { Flash, Table, Line };
    struct Case {
        const char* what;
        std::function<void()> spoil;
        QString heading;
        QString programmer2;
        Cause cause;
        // A status reply of programmer 2 was lost on the way.
        bool statusLost = false;
    };
    const QString flippedBit = QStringLiteral("QVR-2 @address:2:\tnot uploaded - bad - Data verify error at byte 3 of Page 7\n");
    const Case cases[] = {
        {"a flipped bit that stays in programmer 2", [this] { bank.flipWrittenBits('2', 7, 3, 0x10); }, NotUploaded,
         flippedBit, Cause::Flash},
        {"the same, the status after its last writing lost and asked again",
         [this] {
             bank.flipWrittenBits('2', 7, 3, 0x10);
             // Its erased table, pages 1 to 6 and two readings of page 7 go
             // through; the third reading (1 ms late, no harm) is followed by
             // the third writing, whose status reply is lost.
             bank.scriptFaults('2', {{sim::Fault::Delay, 1, 0, 1, cmd::PAGE_READ, 9},
                                     {sim::Fault::Silence, 1, 0, 0, cmd::SYSTEM_STATUS}});
         },
         NotUploaded, flippedBit, Cause::Flash, true},
        {"a flipped bit that stays in programmer 2's project table", [this] { bank.flipWrittenBits('2', 0, 3, 0x10); },
         QStringLiteral("Upload Error - the collection could not be uploaded into every programmer of this upload:\n\n"),
         QStringLiteral("QVR-2 @address:2:\tnot uploaded - bad - Data verify error at byte 3 of Page 0\n"), Cause::Table},
        {"programmer 2's read-back times out",
         [this] {
             // Its erased table reads back during the upload; nothing after.
             bank.injectFault('2', {sim::Fault::Delay, 1, 0, 1, cmd::PAGE_READ});
             bank.injectFault('2', {sim::Fault::Silence, 1000, 0, 0, cmd::PAGE_READ});
         },
         NotUploaded,
         // On one line, though the programmer's own text has a line break.
         QStringLiteral("QVR-2 @address:2:\tnot uploaded - page 1 could not be read back: ") + Silent + QLatin1Char('\n'),
         Cause::Line},
        {"programmer 2 cannot read page 5", [this] { bank.failPageReads('2', 5, -1); }, NotUploaded,
         QStringLiteral("QVR-2 @address:2:\tnot uploaded - page 5 could not be read back: Verify Error to attached "
                        "programmer QVR-2 @address:2. The programmer answered without the page.\n"),
         Cause::Line},
    };
    TfFendrel& fendrel = startOnUploadPageWithShortTimeOuts(writeCollection("LINE.QVC", file));
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        test.spoil();
        const QStringList boxes = uploadAgain(fendrel);
        ASSERT_EQ(boxes.size(), 1) << boxes.join(QStringLiteral("\n---\n")).toStdString();
        const QString& report = boxes[0];
        // Every programmer of the upload, the one after the bad one too.
        EXPECT_TRUE(report.startsWith(test.heading + QStringLiteral("QVR-1 @address:1:\tchecked and good\n") + test.programmer2
                                      + QStringLiteral("QVR-3 @address:3:\tchecked and good\n\n")))
            << report.toStdString();
        EXPECT_EQ(report.contains(FlashAdvice), test.cause == Cause::Flash) << report.toStdString();
        EXPECT_EQ(report.contains(QStringLiteral("(PAT) is corrupt")), test.cause == Cause::Table) << report.toStdString();
        EXPECT_EQ(report.contains(QStringLiteral("Please check the cable")), test.cause == Cause::Line)
            << report.toStdString();
        if (test.cause == Cause::Line) {
            EXPECT_TRUE(report.endsWith(HoldsNone + LineAdvice)) << report.toStdString();
        }
        if (test.cause == Cause::Flash) {
            EXPECT_TRUE(report.endsWith(
                HoldsNone
                + QStringLiteral("Please click 'Upload and Verify' again. If this happens again, its FLASH Memory may be "
                                 "faulty: please contact Corvane for Technical Support.")))
                << report.toStdString();
            // Written again to it alone, the link's three attempts.
            EXPECT_EQ(pageWrites('2', 7), 3);
        }
        if (test.cause == Cause::Table) {
            EXPECT_TRUE(report.endsWith(QStringLiteral(
                "\n\nProgrammer QVR-2 @address:2: Verify Failure - Project Allocation Table (PAT) is corrupt.\nThe "
                "programmer FLASH Memory is possibly faulty.\nPlease contact Corvane for Technical Support.")))
                << report.toStdString();
            // It may still hold its old table: the others' pages went to
            // each of them alone, none to it.
            for (int page = 1; page < collectionPages(file); ++page)
                EXPECT_EQ(pageWrites(';', page) + pageWrites('2', page), 0) << page;
        }
        if (test.cause != Cause::Table) {
            EXPECT_EQ(bank.page('2', 0), std::vector<uint8_t>(256, 0xFF));
        }
        // Whatever became of programmer 2, the others were finished.
        for (const char address : {'1', '3'})
            for (int page = 0; page < collectionPages(file); ++page)
                EXPECT_EQ(bank.page(address, uint16_t(page)), collectionPage(file, page)) << address << " page " << page;
        const std::vector<sim::InjectedFault> faults = bank.injectedFaults();
        EXPECT_EQ(std::any_of(faults.begin(), faults.end(),
                              [](const sim::InjectedFault& fault) {
                                  return fault.address == '2' && fault.command == cmd::SYSTEM_STATUS
                                      && fault.kind == sim::Fault::Silence;
                              }),
                  test.statusLost);
        EXPECT_FALSE(fendrel.UploadedOK);
        if (watcher)
            watcher->stop();
        bank.clearFaults('2');
        bank.failPageReads('2', 5, 0);
        bank.flipWrittenBits('2', 7, 3, 0);
        bank.flipWrittenBits('2', 0, 3, 0);
    }
}

TEST_F(UploadCheckTest, AProgrammerThatStaysSilentIsSetAsideAfterTheLinksTriesWhileTheOthersAnswerAndNamedAfterTheStateWait)
{
    struct Case {
        const char* what;
        std::function<void()> silence;
        QString told;
    };
    // Asked as long as the state wait allows once the others are done.
    const QString waited = QStringLiteral(" Waited 2 s for the programmer; it does not answer.");
    const QString inThePages =
        QStringLiteral("QVR-2 @address:2:\tnot uploaded - Error (25) - Communication Timeout There is a communications "
                       "problem between the PC and the programmer. Check cables, power supply and communications node "
                       "address! Failed to Communicate to attached programmer QVR-2 @address:2. Tried to upload 3 times.")
        + waited
        + QStringLiteral("\nQVR-3 @address:3:\tchecked and good\n\nProgrammer QVR-2 @address:2 now holds no projects: the "
                         "upload erased its project table first and could not write it again.\n")
        + LineAdvice;
    const QString inThePagesReadBack =
        QStringLiteral("QVR-2 @address:2:\tnot uploaded - it stopped answering as page 4 was read back: ") + Silent + waited
        + QStringLiteral("\nQVR-3 @address:3:\tchecked and good\n\nProgrammer QVR-2 @address:2 now holds no projects: the "
                         "upload erased its project table first and could not write it again.\n")
        + LineAdvice;
    const QString inTheCheck =
        QStringLiteral("QVR-2 @address:2:\tunchecked - the project table could not be read back: ") + Silent + waited
        + QStringLiteral("\nQVR-3 @address:3:\tchecked and good\n\nThe new projects in programmer QVR-2 @address:2 "
                         "could not all be read back to check them: do not use them as they are.\n")
        + LineAdvice;
    // As it falls silent, the others' status replies are spoilt on the
    // line for a while (their address garbled): they answer, but nothing
    // of it can be read.
    const auto spoilTheOthersReplies = [this] {
        for (char other : {'1', '3'})
            bank.injectFault(other, {sim::Fault::WrongAddress, 6, 0, 0, cmd::SYSTEM_STATUS});
    };
    const Case cases[] = {
        {"part way through the pages",
         [this] {
             onceDuringTheUpload([this] { return pageWrites(';', 5) > 0; },
                                 [this] { bank.injectFault('2', {sim::Fault::Silence, 100000}); });
         },
         inThePages},
        {"part way through the pages, the others' replies spoilt",
         [&] {
             onceDuringTheUpload([this] { return pageWrites(';', 5) > 0; },
                                 [&] {
                                     bank.injectFault('2', {sim::Fault::Silence, 100000});
                                     spoilTheOthersReplies();
                                 });
         },
         inThePages},
        {"part way through its pages read back",
         [this] {
             // Its erased table and pages 1 to 3 read back during the upload;
             // from page 4 on it answers nothing.
             bank.scriptFaults('2', {{sim::Fault::Silence, 1, 0, 0, cmd::PAGE_READ, 4}, {sim::Fault::Silence, 100000}});
         },
         inThePagesReadBack},
        {"part way through its pages read back, the others' replies spoilt",
         [&] {
             bank.scriptFaults('2', {{sim::Fault::Silence, 1, 0, 0, cmd::PAGE_READ, 4}, {sim::Fault::Silence, 100000}});
             // As its first reading that gets no reply waits.
             onceDuringTheUpload([this] { return pageReads('2') > 4; }, spoilTheOthersReplies);
         },
         inThePagesReadBack},
        {"in the check",
         [this] {
             // Its erased table and every project page read back during the
             // upload; from its new table on it answers nothing.
             bank.scriptFaults('2', {{sim::Fault::Silence, 1, 0, 0, cmd::PAGE_READ, collectionPages(file)},
                                     {sim::Fault::Silence, 100000}});
         },
         inTheCheck},
    };
    TfFendrel& fendrel = startOnUploadPageWithShortTimeOuts(writeCollection("LINE.QVC", file));
    fendrel.Script->StateWaitLimitMs = 2000;
    const int tries = fendrel.Script->Coms->Attempts;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        for (char address : addresses)
            bank.storeProjects(address, {});
        bank.clearFrames();
        test.silence();

        const QStringList boxes = uploadAgain(fendrel);

        ASSERT_EQ(boxes.size(), 1) << boxes.join(QStringLiteral("\n---\n")).toStdString();
        EXPECT_TRUE(boxes[0].contains(QStringLiteral("QVR-1 @address:1:\tchecked and good\n") + test.told))
            << boxes[0].toStdString();
        // Set aside after the link's tries for one page, each the exchange
        // (the page again to it alone) and two askings of its status, from
        // the first frame it left unanswered, whatever became of the
        // others' replies; then asked once a time-out while the state wait
        // lasts. The others are not sent any page again.
        const std::vector<sim::InjectedFault> faults = bank.injectedFaults();
        const auto firstSilence = std::find_if(faults.begin(), faults.end(),
                                               [](const sim::InjectedFault& fault) { return fault.address == '2'; });
        ASSERT_NE(firstSilence, faults.end());
        const size_t silentFrom = firstSilence->frame;
        EXPECT_LE(framesTo('2', silentFrom), size_t(3 * tries + 2000 / 100 + 2));
        for (int page = 1; page < collectionPages(file); ++page) {
            EXPECT_EQ(pageWrites('1', page) + pageWrites('3', page), 0) << page;
            EXPECT_EQ(bank.page('1', uint16_t(page)), collectionPage(file, page)) << page;
            EXPECT_EQ(bank.page('3', uint16_t(page)), collectionPage(file, page)) << page;
        }
        // The others are finished: each holds the collection's table and
        // was told its start-up project.
        for (const char address : {'1', '3'}) {
            EXPECT_EQ(bank.page(address, 0), collectionPage(file, 0)) << address;
            EXPECT_EQ(framesTo(address, 0, cmd::EEPROM_WRITE), 1u + 8u) << address;
        }
        EXPECT_EQ(framesTo('2', 0, cmd::EEPROM_WRITE), 0u);
        EXPECT_FALSE(fendrel.UploadedOK);
        if (watcher)
            watcher->stop();
        for (char address : addresses)
            bank.clearFaults(address);
    }
}

// A page of an upload that cannot be read back is read again; one that
// never reads back keeps the project table from that programmer. The check
// of Verify only goes on past it with the programmer's next pages.
TEST_F(UploadCheckTest, APageThatCannotBeReadIsReadAgainAndWithoutItNoProjectTableGoes)
{
    struct Case {
        const char* what;
        int failedReadings;
        bool passes;
    };
    const Case cases[] = {
        {"four readings in a row", 4, true},
        {"every reading", -1, false},
    };
    TfFendrel& fendrel = startOnUploadPage(writeCollection("LINE.QVC", file));
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Pages 7 and 9 of the broadcast reach no programmer, so they read
        // back as the older collection the stores held.
        for (char address : addresses)
            bank.storeProjects(address, {makeProject("Old", ptQVR, 9)});
        bank.loseBroadcastPageWrites(7, 1);
        bank.loseBroadcastPageWrites(9, 1);
        bank.failPageReads('2', 5, test.failedReadings);

        const QStringList boxes = uploadAgain(fendrel);

        ASSERT_EQ(boxes.size(), 1) << boxes.join(QStringLiteral("\n---\n")).toStdString();
        if (test.passes) {
            EXPECT_TRUE(boxes[0].contains(QStringLiteral("Result:\t\tPASS\n"))) << boxes[0].toStdString();
            expectEveryStoreLikeTheCollection();
        } else {
            EXPECT_TRUE(boxes[0].startsWith(
                NotUploaded
                + QStringLiteral("QVR-1 @address:1:\tchecked and good\nQVR-2 @address:2:\tnot uploaded - page 5 could not "
                                 "be read back: Verify Error to attached programmer QVR-2 @address:2. The programmer "
                                 "answered without the page.\nQVR-3 @address:3:\tchecked and good")
                + HoldsNone))
                << boxes[0].toStdString();
            EXPECT_EQ(bank.page('2', 0), std::vector<uint8_t>(256, 0xFF));
        }
        // The others' later pages were checked, and written again; so were
        // programmer 2's where its page 5 read back in the end.
        for (const int page : {7, 9}) {
            for (const char address : {'1', '3'})
                EXPECT_EQ(pageWrites(address, page), 1) << address << " page " << page;
            EXPECT_EQ(pageWrites('2', page), test.passes ? 1 : 0) << page;
        }
        // Reading a page again writes nothing.
        EXPECT_EQ(pageWrites('2', 5), 0);
        EXPECT_EQ(fendrel.UploadedOK, test.passes);
        bank.failPageReads('2', 5, 0);
    }

    // Verify only of that store with the collection's table: page 5 is read
    // again, and the check goes on to find page 7 different.
    bank.setPage('2', 0, collectionPage(file, 0));
    bank.failPageReads('2', 5, -1);
    bank.clearFrames();
    takeShown();
    fendrel.btnVerifyClick();
    const QStringList boxes = takeShown();
    ASSERT_EQ(boxes.size(), 1) << boxes.join(QStringLiteral("\n---\n")).toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("QVR-2 @address:2:\tbad - Data verify error at byte ")))
        << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral(" of Page 7\n"))) << boxes[0].toStdString();
    const int tries = fendrel.Script->Coms->Attempts;
    EXPECT_EQ(pageReads('2', 5), size_t(tries * tries));
    bank.failPageReads('2', 5, 0);
}

// A page a programmer refused is not counted as written: to its own
// address it goes again at once, to all it is found as the programmer's
// pages are read back before its table goes. Silent for good once its table
// went, it holds the file's store, never a table naming a page it lacks.
TEST_F(UploadCheckTest, APageAProgrammerRefusedGoesAgainBeforeItsTableGoes)
{
    const int pages = collectionPages(file);
    // Its page writes: the erase, page 1, then page 2 (its configuration)
    // refused. Its page reads after that: the pages read back before its
    // table (page 2 once more where it was written again), then its table
    // in the check, where it falls silent for good.
    const struct {
        const char* what;
        bool toAll;
        int readsBeforeTheCheck;
    } cases[] = {
        {"its own page answered with NAK", false, pages - 1},
        {"a page to all refused without a trace", true, pages},
    };
    TfFendrel& fendrel = startOnUploadPageWithShortTimeOuts(writeCollection("LINE.QVC", file));
    fendrel.Script->StateWaitLimitMs = 500;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        for (char address : addresses)
            bank.storeProjects(address, {makeProject("Old", ptQVR, 9)});
        ASSERT_NE(bank.page('2', 2), collectionPage(file, 2));
        fendrel.radBroadcast->setChecked(test.toAll);
        fendrel.radProg->setChecked(!test.toAll);
        fendrel.radBroadcastClick();
        for (int row = 0; row < fendrel.lvMachines->topLevelItemCount(); ++row)
            fendrel.lvMachines->topLevelItem(row)->setSelected(true);
        bank.scriptFaults('2', {{sim::Fault::Refused, 1, 0, 0, cmd::PAGE_WRITE, 2},
                                {sim::Fault::Unplugged, 1, 0, 600000, cmd::PAGE_READ, test.readsBeforeTheCheck}});

        const QStringList boxes = uploadAgain(fendrel);

        ASSERT_EQ(boxes.size(), 1) << boxes.join(QStringLiteral("\n---\n")).toStdString();
        EXPECT_TRUE(boxes[0].contains(QStringLiteral("QVR-2 @address:2:\tunchecked - the project table could not be read "
                                                     "back: ")))
            << boxes[0].toStdString();
        // Once refused, once more to it alone.
        EXPECT_EQ(pageWrites(';', 2) + pageWrites('2', 2), 2);
        for (int page = 0; page < pages; ++page)
            EXPECT_EQ(bank.page('2', uint16_t(page)), collectionPage(file, page)) << page;
        bank.clearFaults('2');
        bank.setSilent('2', false);
    }
}

TEST_F(UploadCheckTest, VerifyOnlyListsEveryProgrammerThatDoesNotHoldTheCollection)
{
    for (char address : addresses)
        bank.storeProjects(address, {makeProject("Blinky", ptQVR, 3), makeProject("Sensor", ptQVR, 2),
                                     makeProject("Boot", ptQVR, 4)});
    // The same page is wrong in programmers 1 and 3.
    std::vector<uint8_t> changed = collectionPage(file, 4);
    changed[9] ^= 0x80;
    bank.setPage('1', 4, changed);
    bank.setPage('3', 4, changed);
    TfFendrel& fendrel = startOnUploadPage(writeCollection("LINE.QVC", file));
    takeShown();

    fendrel.btnVerifyClick();

    const QStringList boxes = takeShown();
    ASSERT_EQ(boxes.size(), 1) << boxes.join(QStringLiteral("\n---\n")).toStdString();
    EXPECT_EQ(boxes[0], QStringLiteral("Verify Error - the programmers were read back against the collection:\n\n"
                                       "QVR-1 @address:1:\tbad - Data verify error at byte 9 of Page 4\n"
                                       "QVR-2 @address:2:\tchecked and good\n"
                                       "QVR-3 @address:3:\tbad - Data verify error at byte 9 of Page 4\n\n"
                                       "Nothing in their stores was changed. To put the collection into a programmer, "
                                       "click 'Upload and Verify'."));
    for (char address : addresses)
        EXPECT_EQ(pageWrites(address, 4), 0) << address;
}

TEST_F(UploadCheckTest, ALineThatGoesDeadIsToldAfterOneAskingOfEachProgrammer)
{
    struct Case {
        const char* what;
        std::function<void()> before;
        std::function<bool()> dies;
        QString report;
    };
    const Case cases[] = {
        {"part way through the pages", [] {}, [this] { return pageWrites(';', 5) > 0; },
         QStringLiteral("!\n\nThe programmers of this upload now hold no projects: the upload erased the project table "
                        "first and stopped before writing it again.\nPlease check the cable and power supply of the "
                        "programmers, then click 'Upload and Verify' again.")},
        // The closing table went to all at once before the line died, so it
        // may be in any of them.
        {"as the closing table goes out", [] {}, [this] { return closingTableUnderWay(); },
         QStringLiteral("!\n\nThe programmers of this upload now hold the new projects unchecked, or only some or none of "
                        "them where the new project table did not go in whole: the line was lost as it was "
                        "written.\nPlease check the cable and power supply of the programmers, then click 'Upload and "
                        "Verify' again.")},
        {"part way through the check",
         [this] {
             // Programmer 1's erased table and project pages read back
             // during the upload; its new table comes late in the check, and
             // the line dies. Checked, it is not finished.
             bank.scriptFaults('1', {{sim::Fault::Delay, 1, 0, 300, cmd::PAGE_READ, collectionPages(file)}});
         },
         [this] { return pageReads('1') > size_t(collectionPages(file)); },
         // The others' rows name the table the line died at.
         QStringLiteral("QVR-2 @address:2:\tunchecked - the project table could not be read back: Line lost - no "
                        "programmer answers on %1\nQVR-3 @address:3:\tunchecked - the project table could not be read "
                        "back: Line lost - no programmer answers on %1\n\nProgrammer QVR-1 @address:1 holds the new "
                        "projects, checked, but it was not finished: it may not start the right project.\n"
                        "Please check the cable and power supply of that programmer, then click 'Upload and Verify' "
                        "again.\n\nThe new projects in programmers QVR-2 "
                        "@address:2 and QVR-3 @address:3 could not all be read back to check them: do not use them as they "
                        "are.\nPlease check the cable and power supply of those programmers, then click 'Upload and Verify' "
                        "again.")},
    };
    TfFendrel& fendrel = startOnUploadPageWithShortTimeOuts(writeCollection("LINE.QVC", file));
    const QString lost = QStringLiteral("Line lost - no programmer answers on ") + fendrel.Script->Coms->PortDisplayName();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        bank.clearFrames();
        takeShown();
        framesAtBox.clear();
        test.before();
        size_t framesAtDeath = 0;
        onceDuringTheUpload(test.dies, [&] {
            for (char address : addresses)
                bank.injectFault(address, {sim::Fault::Silence, 100000});
            framesAtDeath = bank.frames().size();
        });

        fendrel.btnBothClick();

        const QStringList boxes = takeShown();
        ASSERT_EQ(boxes.size(), 1) << boxes.join(QStringLiteral("\n---\n")).toStdString();
        EXPECT_TRUE(boxes[0].contains(lost)) << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].endsWith(QString(test.report).replace(QStringLiteral("%1"), fendrel.Script->Coms->PortDisplayName())))
            << boxes[0].toStdString();
        EXPECT_FALSE(boxes[0].contains(FlashAdvice));
        // Once silent, each programmer was asked once more at most, besides
        // the exchange under way, the one that found the silence and the
        // silent programmer's second asking.
        ASSERT_EQ(framesAtBox.size(), 1u);
        EXPECT_LE(framesAtBox[0] - framesAtDeath, addresses.size() + 3);
        EXPECT_FALSE(fendrel.UploadedOK);
        for (char address : addresses)
            bank.clearFaults(address);
    }
}

TEST_F(UploadCheckTest, EscOnADeadLineIsAskedAboutBeforeAnyFurtherExchange)
{
    TfFendrel& fendrel = startOnUploadPageWithShortTimeOuts(writeCollection("LINE.QVC", file));
    showToTheOperator(fendrel);
    answer = platform::mbNo;
    takeShown();
    // The line dies as page 5 goes out, and the operator presses Esc.
    size_t framesAtEsc = 0;
    onceDuringTheUpload([&] { return pageWrites(';', 5) > 0; }, [&] {
        for (char address : addresses)
            bank.injectFault(address, {sim::Fault::Silence, 100000});
        framesAtEsc = bank.frames().size();
        QTest::keyClick(&fendrel, Qt::Key_Escape);
    });

    fendrel.btnBothClick();

    const QStringList boxes = takeShown();
    ASSERT_EQ(boxes.size(), 2) << boxes.join(QStringLiteral("\n---\n")).toStdString();
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("You are part way through Uploading new Projects.")));
    // The question came with the exchange under way, not after the line was given up.
    EXPECT_LE(framesAtBox[0] - framesAtEsc, 1u);
    // Going on, the dead line is told.
    EXPECT_TRUE(boxes[1].startsWith(QStringLiteral("Line lost - no programmer answers on "))) << boxes[1].toStdString();
    for (char address : addresses)
        bank.clearFaults(address);
}

}  // namespace
