// Stopping a transfer part way, and what the operator is told it leaves:
// Esc during the pages, as the closing table goes out, during the check of
// a fresh upload, and while a programmer that stopped answering is waited
// for; a request to close the window during any operation asks as Esc does.
#include "TransferFixture.h"

#include "ProgPreview.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace {

TEST_F(TransferTest, EscPartWayThroughAnUploadStopsItOnlyWhenTheOperatorSaysSo)
{
    TfFendrel& fendrel = startOnUploadPage(writeCollection("LINE.QVC", file));
    showToTheOperator(fendrel);
    // The question says what stopping leaves behind.
    const QString question = QStringLiteral("You are part way through Uploading new Projects.\nAre you sure you want to stop?"
                                            "\n\nIf you stop now, the programmers of this upload will hold no projects until "
                                            "the collection is uploaded again.");
    const int lastPage = collectionPages(file) - 1;

    for (const int given : {platform::mbNo, platform::mbYes}) {
        SCOPED_TRACE(given == platform::mbYes ? "stop" : "go on");
        answer = given;
        bank.clearFrames();
        takeShown();
        // The operator presses Esc as page 3 goes out; the link's waits keep
        // the form's keys and timers running.
        QTimer operatorAtTheKeyboard;
        QObject::connect(&operatorAtTheKeyboard, &QTimer::timeout, [&] {
            if (pageWrites(';', 3) > 0) {
                operatorAtTheKeyboard.stop();
                QTest::keyClick(&fendrel, Qt::Key_Escape);
            }
        });
        operatorAtTheKeyboard.start(1);

        fendrel.btnBothClick();

        const QStringList boxes = takeShown();
        ASSERT_FALSE(boxes.isEmpty());
        EXPECT_EQ(boxes[0], question);
        if (given == platform::mbNo) {
            ASSERT_EQ(boxes.size(), 2) << boxes.join(QStringLiteral("\n---\n")).toStdString();
            EXPECT_TRUE(boxes[1].contains(QStringLiteral("Result:\t\tPASS\n")));
            EXPECT_TRUE(fendrel.UploadedOK);
            for (char address : addresses)
                EXPECT_EQ(bank.page(address, 0), collectionPage(file, 0)) << address;
        } else {
            // Nothing after the page that was going out, and no store names
            // a project from a half-written collection.
            EXPECT_EQ(boxes.size(), 1) << boxes.join(QStringLiteral("\n---\n")).toStdString();
            EXPECT_EQ(pageWrites(';', lastPage), 0);
            EXPECT_FALSE(fendrel.UploadedOK);
            EXPECT_TRUE(fendrel.btnBoth->isEnabled());
            for (char address : addresses)
                EXPECT_EQ(bank.page(address, 0), std::vector<uint8_t>(256, 0xFF)) << address;
            // The page says so too, once the question is gone.
            EXPECT_EQ(fendrel.labCurrentAction->text(),
                      QStringLiteral("Upload stopped: the programmers of this upload now hold no projects."));
        }
        EXPECT_EQ(fendrel.Script->Coms->Timeout, 1000u);
    }
}

// Esc as the closing table goes out: it went to every programmer at once,
// once each had read its project pages back, so what stopping leaves is the
// new projects, the table unchecked, or some or none of them.
TEST_F(TransferTest, EscAsTheClosingTableGoesOutSaysTheNewProjectsMayBeIn)
{
    TfFendrel& fendrel = startOnUploadPage(writeCollection("LINE.QVC", file));
    showToTheOperator(fendrel);
    takeShown();
    onceDuringTheUpload([this] { return closingTableUnderWay(); }, [&] { QTest::keyClick(&fendrel, Qt::Key_Escape); });

    fendrel.btnBothClick();

    const QString left = QStringLiteral(
        "the new projects unchecked, or only some or none of them where the new project table did not go in whole.");
    EXPECT_EQ(takeShown(), QStringList{QStringLiteral("You are part way through Uploading new Projects.\nAre you sure you want to "
                                                      "stop?\n\nIf you stop now, the programmers of this upload will hold ")
                                       + left});
    EXPECT_EQ(fendrel.labCurrentAction->text(), QStringLiteral("Upload stopped: the programmers of this upload now hold ") + left);
    EXPECT_FALSE(fendrel.UploadedOK);
    for (char address : addresses)
        EXPECT_EQ(bank.page(address, 0), collectionPage(file, 0)) << address;
}

TEST_F(TransferTest, ACloseRequestDuringAnOperationAsksToStopItAsEscDoesAndTheWindowStays)
{
    const std::vector<sim::Project> old{makeProject("Old", ptQVR, 40)};
    bank.storeProjects('1', old);
    TfFendrel& fendrel = startOnUploadPage(writeCollection("LINE.QVC", file));
    fendrel.RebootMs = 0;
    showToTheOperator(fendrel);
    answer = platform::mbYes;
    const QString backup = home.filePath(QStringLiteral("BACKUP.QVC"));
    SetModalHandler([&backup](QDialog& window) {
        static_cast<QFileDialog&>(window).selectFile(backup);
        return int(QDialog::Accepted);
    });
    const auto sent = [this](uint8_t command) {
        const std::vector<sim::Frame> frames = bank.frames();
        return std::count_if(frames.begin(), frames.end(), [command](const sim::Frame& frame) { return frame.command == command; });
    };
    // The store is listed, and the backup's first page comes late, so the
    // window's close request comes while it waits.
    const auto listThenBackUp = [&](QTreeWidget* list) {
        int count = 0;
        fendrel.ReadProgrammerProjects(0, list, count);
        bank.injectFault('1', {sim::Fault::Delay, 1, 0, 30, cmd::PAGE_READ});
    };
    const QString stopBackup =
        QStringLiteral("You are part way through backing up the programmer to disk.\nAre you sure you want to abort now?");
    TfProgPreview preview(fendrel, 0, QStringLiteral("QVR-1"));
    struct Case {
        const char* what;
        QWidget* window;                 // whose close box is clicked
        std::function<bool()> when;      // once the operation is under way
        std::function<void()> run;
        QStringList boxes;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"a backup from the programmer's preview", &preview, [&] { return sent(cmd::PAGE_READ) > 3; },
         [&] {
             listThenBackUp(preview.lvPrePreview);
             preview.show();
             preview.btnBackupToDiskClick();
         },
         {stopBackup}, [&] { EXPECT_TRUE(preview.isVisible()); }},
        {"a backup", &fendrel, [&] { return sent(cmd::PAGE_READ) > 3; },
         [&] {
             listThenBackUp(fendrel.lvPrePreview);
             EXPECT_EQ(fendrel.WriteBackupFile(0, backup, fendrel.progBackup), 3);
         },
         {stopBackup}, [&] {}},
        {"the flash test", &fendrel, [&] { return sent(cmd::TEST_EXT_FLASH) > 0; },
         [&] {
             fendrel.heEraseFlashFrom->SetIntValue(0);
             fendrel.heEraseFlashTo->SetIntValue(0x3FFF);
             fendrel.btnEraseClick();
         },
         {}, [&] { EXPECT_EQ(fendrel.labErase->text(), QStringLiteral("Cancelled internal FLASH test.")); }},
        {"an upload", &fendrel, [&] { return pageWrites(';', 3) > 0; }, [&] { fendrel.btnBothClick(); },
         {QStringLiteral("You are part way through Uploading new Projects.\nAre you sure you want to stop?\n\nIf you stop "
                         "now, the programmers of this upload will hold no projects until the collection is uploaded again.")},
         [&] {
             EXPECT_EQ(fendrel.labCurrentAction->text(),
                       QStringLiteral("Upload stopped: the programmers of this upload now hold no projects."));
             EXPECT_FALSE(fendrel.UploadedOK);
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        bank.clearFrames();
        takeShown();
        QTimer operatorAtTheWindow;
        QObject::connect(&operatorAtTheWindow, &QTimer::timeout, [&] {
            if (test.when()) {
                operatorAtTheWindow.stop();
                test.window->close();
            }
        });
        operatorAtTheWindow.start(1);

        test.run();

        EXPECT_FALSE(operatorAtTheWindow.isActive());
        QStringList boxes = takeShown();
        // The flash test asks before it starts.
        boxes.removeIf([](const QString& box) { return box.startsWith(QStringLiteral("The test fills the FLASH")); });
        EXPECT_EQ(boxes, test.boxes);
        test.check();
        EXPECT_TRUE(fendrel.isVisible());
        EXPECT_FALSE(fendrel.Busy);
    }
    EXPECT_FALSE(QFileInfo::exists(backup));
    // Idle, the wizard closes, and so does the preview.
    preview.close();
    EXPECT_FALSE(preview.isVisible());
    fendrel.close();
    EXPECT_FALSE(fendrel.isVisible());
}

TEST_F(TransferTest, EscDuringTheCheckOfAFreshUploadSaysItsProjectsStayUnchecked)
{
    TfFendrel& fendrel = startOnUploadPage(writeCollection("LINE.QVC", file));
    showToTheOperator(fendrel);
    answer = platform::mbYes;
    takeShown();
    // Once the table is written last, the check's first two reads of
    // programmer 1 go unanswered; the operator presses Esc as the second
    // waits, so the form's keys are seen while the link waits, however
    // loaded the machine.
    QTimer operatorAtTheKeyboard;
    bool silenced = false;
    size_t tableWritten = 0;
    QObject::connect(&operatorAtTheKeyboard, &QTimer::timeout, [&] {
        if (!silenced && pageWrites(';', 0) == 2) {
            bank.injectFault('1', {sim::Fault::Silence, 2, 0, 0, cmd::PAGE_READ});
            silenced = true;
            tableWritten = bank.frames().size();
        }
        const std::vector<sim::Frame> frames = bank.frames(tableWritten);
        if (silenced && std::count_if(frames.begin(), frames.end(), [](const sim::Frame& frame) {
                return frame.command == cmd::PAGE_READ && frame.address == '1';
            }) == 2) {
            operatorAtTheKeyboard.stop();
            QTest::keyClick(&fendrel, Qt::Key_Escape);
        }
    });
    operatorAtTheKeyboard.start(1);

    fendrel.btnBothClick();

    const QStringList boxes = takeShown();
    ASSERT_EQ(boxes.size(), 1) << boxes.join(QStringLiteral("\n---\n")).toStdString();
    EXPECT_EQ(boxes[0], QStringLiteral("You are part way through Verifying the Projects.\nAre you sure you want to stop?"
                                       "\n\nIf you stop now, the new projects in programmers QVR-1 @address:1, QVR-2 "
                                       "@address:2 and QVR-3 @address:3 stay unchecked: please click 'Upload and Verify' "
                                       "again before using them."));
    EXPECT_FALSE(fendrel.UploadedOK);
    expectEveryStoreLikeTheCollection();
    // The page says so too, once the question is gone.
    EXPECT_EQ(fendrel.labCurrentAction->text(),
              QStringLiteral("Check stopped: the new projects in programmers QVR-1 @address:1, QVR-2 @address:2 and QVR-3 "
                             "@address:3 stay unchecked: please click 'Upload and Verify' again before using them."));
}

// Esc while the wizard waits for a programmer that stopped answering, once
// the others are done: what stopping leaves in it depends on where it fell
// silent.
TEST_F(TransferTest, EscWhileASilentProgrammerIsWaitedForSaysWhatItHolds)
{
    constexpr int ForGoodMs = 600000;
    const struct {
        const char* what;
        std::function<void()> silence;
        QString consequence;
    } cases[] = {
        {"silent in its page writes", [this] { bank.setSilentAtPageWrite('2', 2, ForGoodMs); },
         QStringLiteral("Upload stopped: programmer QVR-2 @address:2 will hold no projects until the collection is uploaded "
                        "again.")},
        {"silent as its new table is read back",
         [&] {
             onceDuringTheUpload([this] { return closingTableUnderWay(); },
                                 [this] { bank.scriptFaults('2', silentAsTheTableIsReadBack(ForGoodMs)); });
         },
         QStringLiteral("Upload stopped: programmer QVR-2 @address:2 will hold the new projects unchecked, or only some or "
                        "none of them if the new project table did not go in whole.")},
        // Its erased table and its project pages are read back in the
        // upload, then the check's first page, its new table, is not.
        {"silent in the check",
         [this] {
             bank.scriptFaults('2', {{sim::Fault::Unplugged, 1, 0, ForGoodMs, cmd::PAGE_READ, collectionPages(file)}});
         },
         QStringLiteral("Check stopped: the new projects in programmer QVR-2 @address:2 stay unchecked: please click 'Upload "
                        "and Verify' again before using them.")},
    };
    TfFendrel& fendrel = startOnUploadPageWithShortTimeOuts(writeCollection("LINE.QVC", file));
    fendrel.Script->StateWaitLimitMs = ForGoodMs;
    showToTheOperator(fendrel);
    answer = platform::mbYes;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        takeShown();
        test.silence();
        QTimer operatorAtTheKeyboard;
        QObject::connect(&operatorAtTheKeyboard, &QTimer::timeout, [&] {
            if (fendrel.labCurrentAction->text().contains(QStringLiteral("Waiting for programmer QVR-2"))) {
                operatorAtTheKeyboard.stop();
                QTest::keyClick(&fendrel, Qt::Key_Escape);
            }
        });
        operatorAtTheKeyboard.start(1);

        fendrel.btnBothClick();

        const QString consequence = test.consequence.section(QStringLiteral(": "), 1);
        EXPECT_EQ(takeShown(), QStringList{QStringLiteral("You are part way through Uploading new Projects.\nAre you sure you "
                                                          "want to stop?\n\nIf you stop now, ")
                                           + consequence});
        EXPECT_EQ(fendrel.labCurrentAction->text(), test.consequence);
        EXPECT_FALSE(fendrel.UploadedOK);
        bank.clearFaults('2');
        bank.setSilent('2', false);
    }
}

}  // namespace
