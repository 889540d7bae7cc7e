// The check after an upload against faults no programmer reports: pages
// of a broadcast that no programmer heard, a flash cell that stays wrong, a
// read-back that never comes, and a line that goes dead; what the failure
// report says of every programmer, and how soon.
#include "TransferFixture.h"

#include "BankClock.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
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

    // Runs `action` once, as soon as `when` holds, while the upload runs:
    // the link's waits keep the form's timers running.
    void onceDuringTheUpload(std::function<bool()> when, std::function<void()> action)
    {
        watcher = std::make_unique<QTimer>();
        QObject::connect(watcher.get(), &QTimer::timeout, [this, when = std::move(when), action = std::move(action)] {
            if (when()) {
                watcher->stop();
                action();
            }
        });
        watcher->start(1);
    }

    size_t pageReads(char address) const
    {
        const std::vector<sim::Frame> frames = bank.frames();
        return static_cast<size_t>(std::count_if(frames.begin(), frames.end(), [address](const sim::Frame& frame) {
            return frame.command == cmd::PAGE_READ && frame.address == address;
        }));
    }

    std::unique_ptr<QTimer> watcher;
    std::vector<size_t> framesAtBox;
};

const QString FlashAdvice = QStringLiteral("FLASH Memory may be faulty");
const QString LineAdvice = QStringLiteral("Please check the cable and power supply, then click 'Upload and Verify' again.");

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

TEST_F(UploadCheckTest, AFailedCheckListsEveryProgrammerWithWhatItHoldsAndAdviceThatFitsTheCause)
{
    struct Case {
        const char* what;
        std::function<void(sim::Bank&)> spoil;
        QString programmer2;
        bool flash;
    };
    const Case cases[] = {
        {"a flipped bit that stays in programmer 2", [](sim::Bank& b) { b.flipWrittenBits('2', 7, 3, 0x10); },
         QStringLiteral("QVR-2 @address:2:\tbad - Data verify error at byte 3 of Page 7\n"), true},
        {"programmer 2's read-back times out",
         [](sim::Bank& b) {
             // Its erased table reads back during the upload; nothing after.
             b.injectFault('2', {sim::Fault::Delay, 1, 0, 1, cmd::PAGE_READ});
             b.injectFault('2', {sim::Fault::Silence, 1000, 0, 0, cmd::PAGE_READ});
         },
         QStringLiteral("QVR-2 @address:2:\tunchecked - Page 0 could not be read: "), false},
        {"programmer 2 cannot read page 5", [](sim::Bank& b) { b.failPageReads('2', 5, -1); },
         QStringLiteral("QVR-2 @address:2:\tunchecked - Page 5 could not be read: "), false},
    };
    TfFendrel& fendrel = startOnUploadPage(writeCollection("LINE.QVC", file));
    // A silent programmer costs time-outs: short ones, on a clock that runs
    // only while the bank is idle, keep the test short on a loaded machine.
    fendrel.spTimeout->setValue(100);
    const BankClock clock(bank);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        test.spoil(bank);
        const QStringList boxes = uploadAgain(fendrel);
        ASSERT_EQ(boxes.size(), 1) << boxes.join(QStringLiteral("\n---\n")).toStdString();
        const QString& report = boxes[0];
        // Every programmer of the upload, the one after the bad one too.
        EXPECT_TRUE(report.startsWith(QStringLiteral(
            "Verify Error - the new projects were read back from the programmers of this upload:\n\n"
            "QVR-1 @address:1:\tchecked and good\n")))
            << report.toStdString();
        EXPECT_TRUE(report.contains(test.programmer2)) << report.toStdString();
        EXPECT_TRUE(report.contains(QStringLiteral("\nQVR-3 @address:3:\tchecked and good\n"))) << report.toStdString();
        EXPECT_EQ(report.contains(FlashAdvice), test.flash) << report.toStdString();
        EXPECT_EQ(report.contains(LineAdvice), !test.flash) << report.toStdString();
        if (test.flash) {
            EXPECT_TRUE(report.endsWith(QStringLiteral(
                "\nProgrammer QVR-2 @address:2 holds the new projects, but they did not read back as they were sent: do "
                "not use it as it is.\nPlease click 'Upload and Verify' again. If this happens again, its FLASH Memory "
                "may be faulty: please contact Corvane for Technical Support.")))
                << report.toStdString();
            // Written again to it alone, the link's three attempts.
            EXPECT_EQ(pageWrites('2', 7), 3);
        }
        EXPECT_FALSE(fendrel.UploadedOK);
        bank.clearFaults('2');
        bank.failPageReads('2', 5, 0);
        bank.flipWrittenBits('2', 7, 3, 0);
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
                        "first and stopped before writing it again.\nPlease check that programmer's cable and power "
                        "supply, then click 'Upload and Verify' again.")},
        {"part way through the check",
         [this] {
             // Programmer 2's erased table reads back during the upload;
             // its first page of the check comes late, and the line dies.
             bank.injectFault('2', {sim::Fault::Delay, 1, 0, 1, cmd::PAGE_READ});
             bank.injectFault('2', {sim::Fault::Delay, 1, 0, 300, cmd::PAGE_READ});
         },
         [this] { return pageReads('2') > 1; },
         QStringLiteral("QVR-1 @address:1:\tchecked and good\nQVR-2 @address:2:\tunchecked - Line lost - no programmer "
                        "answers on %1\nQVR-3 @address:3:\tunchecked - Line lost - no programmer answers on %1\n\n"
                        "The new projects in programmers QVR-2 @address:2 and QVR-3 @address:3 could not all be read "
                        "back to check them: do not use them as they are.\n")
             + LineAdvice},
    };
    TfFendrel& fendrel = startOnUploadPage(writeCollection("LINE.QVC", file));
    fendrel.spTimeout->setValue(100);
    const BankClock clock(bank);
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
    TfFendrel& fendrel = startOnUploadPage(writeCollection("LINE.QVC", file));
    fendrel.show();
    QApplication::setActiveWindow(&fendrel);
    fendrel.spTimeout->setValue(100);
    const BankClock clock(bank);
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
