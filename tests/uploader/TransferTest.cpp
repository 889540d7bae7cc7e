// Collections uploaded into simulated programmers page by page and read
// back: broadcast to three with a page that needs retries, pages spoilt on
// the line, a page that never goes in, verify differences, one project on
// its own, and a firmware update with the reboot into it.
#include "TransferFixture.h"

#include "FrameCodec.h"

#include <QTimer>
#include <functional>

namespace {

constexpr int RecordSize = PageRecord::Size;

TEST_F(TransferTest, ABroadcastUploadOverStoresHoldingOtherDataRetriesAPageAndLeavesEveryPageLikeTheFile)
{
    // Every page of every store, and more, holds something else first.
    for (char address : addresses)
        for (int page = 0; page < collectionPages(file) + 8; ++page)
            bank.setPage(address, uint16_t(page), std::vector<uint8_t>(256, uint8_t(0x40 + page)));
    TfFendrel& fendrel = startOnUploadPage(writeCollection("LINE.QVC", file));
    ASSERT_EQ(fendrel.Script->iNumQVR, 3);
    EXPECT_TRUE(fendrel.radBroadcast->isChecked());
    EXPECT_EQ(fendrel.CountTransferPages(), collectionPages(file));
    // The second programmer refuses page 6 twice before it takes it.
    bank.failPageWrites('2', 6, 2);
    takeShown();

    fendrel.btnBothClick();

    const QStringList boxes = takeShown();
    ASSERT_EQ(boxes.size(), 1) << boxes.join(QStringLiteral("\n---\n")).toStdString();
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Operation:\t\tProject Upload and Verify\nResult:\t\tPASS\n"
                                                   "Collection Name:\tLINE.QVC\nNumber of projects:\t3\nPath:\t\t")));
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("\n\nUploaded successfully to programmer(s):\nAddr\tType              \t"
                                                 "Firmware\tSerial No\n1\tQVR               \t4.10\t1049\n")));
    expectEveryStoreLikeTheCollection();
    // Broadcast pages go once to all; the refused page went twice more to
    // the programmer that refused it, alone.
    EXPECT_EQ(pageWrites(';', 6), 1);
    EXPECT_EQ(pageWrites(';', 5), 1);
    EXPECT_EQ(pageWrites('2', 6), 2);
    EXPECT_EQ(pageWrites('1', 6) + pageWrites('3', 6), 0);
    EXPECT_TRUE(fendrel.UploadedOK);
    // The transfer ran faster and the line is back at its own rate.
    EXPECT_EQ(bank.hostBaud(), 38400);
    // Several programmers, all of them: no preview of one, on to Finish.
    EXPECT_EQ(fendrel.pcWiz->ActivePage(), fendrel.tsFinish);
    EXPECT_EQ(fendrel.labFinishHeader->text(), QStringLiteral("Uploaded Successfully"));
}

TEST_F(TransferTest, APageThatReachedAProgrammerDamagedGoesAgainToItAloneAndOneWhoseStatusWasSpoiltDoesNot)
{
    // Whatever the line does to programmer 3's status exchange, its page
    // went in: the status is asked again, or the page read back.
    const struct {
        const char* what;
        sim::FaultSpec fault;
    } statusFaults[] = {
        {"reply lost", {sim::Fault::Silence, 1, 0, 0, cmd::SYSTEM_STATUS}},
        {"reply damaged", {sim::Fault::CorruptData, 1, 0, 0, cmd::SYSTEM_STATUS}},
        {"reply with a bad checksum", {sim::Fault::BadChecksum, 1, 0, 0, cmd::SYSTEM_STATUS}},
        {"reply from a wrong address", {sim::Fault::WrongAddress, 1, 0, 0, cmd::SYSTEM_STATUS}},
        {"reply cut off", {sim::Fault::CutOff, 1, 4, 0, cmd::SYSTEM_STATUS}},
        {"request damaged, leaving comms error 14", {sim::Fault::DamagedRequest, 1, 0, 0, cmd::SYSTEM_STATUS}},
    };
    TfFendrel& fendrel = startOnUploadPageWithShortTimeOuts(writeCollection("LINE.QVC", file));
    for (const auto& test : statusFaults) {
        SCOPED_TRACE(test.what);
        // Stores that hold none of the pages yet.
        for (char address : addresses)
            bank.storeProjects(address, {});
        // Once page 5 is out, the next page write reaches programmer 2
        // damaged (it notes comms error 14 and keeps nothing), and the
        // line spoils programmer 3's next status exchange.
        QTimer line;
        QObject::connect(&line, &QTimer::timeout, [&] {
            if (pageWrites(';', 5) > 0) {
                line.stop();
                bank.injectFault('2', {sim::Fault::DamagedRequest, 1, 0, 0, cmd::PAGE_WRITE});
                bank.injectFault('3', test.fault);
            }
        });
        line.start(1);

        const QStringList boxes = uploadAgain(fendrel);

        ASSERT_EQ(boxes.size(), 1) << boxes.join(QStringLiteral("\n---\n")).toStdString();
        EXPECT_TRUE(boxes[0].contains(QStringLiteral("Result:\t\tPASS\n"))) << boxes[0].toStdString();
        expectEveryStoreLikeTheCollection();
        // The erase, every page and the table once to all; the damaged page
        // again to programmer 2 alone, and nothing again to the others.
        int writes = 0;
        int again = 0;
        for (int page = 0; page < collectionPages(file); ++page) {
            writes += pageWrites(';', page);
            again += pageWrites('2', page);
            EXPECT_EQ(pageWrites('1', page) + pageWrites('3', page), 0) << page;
        }
        EXPECT_EQ(writes, collectionPages(file) + 1);
        EXPECT_EQ(again, 1);
        EXPECT_TRUE(fendrel.UploadedOK);
    }
}

TEST_F(TransferTest, AnUploadThroughANoisyLinePassesWithEveryStoreLikeTheCollection)
{
    TfFendrel& fendrel = startOnUploadPageWithShortTimeOuts(writeCollection("LINE.QVC", file));
    takeShown();
    // Three frames in a hundred damaged each way, drawn from a fixed seed.
    bank.setLineNoise({0.03, 0.03, 3});

    fendrel.btnBothClick();

    bank.setLineNoise({});
    EXPECT_GT(bank.noiseFaults(), 3u);
    const QStringList boxes = takeShown();
    ASSERT_EQ(boxes.size(), 1) << boxes.join(QStringLiteral("\n---\n")).toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("Result:\t\tPASS\n"))) << boxes[0].toStdString();
    expectEveryStoreLikeTheCollection();
}

TEST_F(TransferTest, APageThatNeverGoesInCostsThatProgrammerAloneWhichIsNamedWithWhatItHolds)
{
    QTimer line;
    struct Case {
        const char* what;
        std::function<void(sim::Bank&)> spoil;
        int page;
        QString failure;
    };
    const Case cases[] = {
        {"the programmer refuses the page", [](sim::Bank& bank) { bank.failPageWrites('3', 4, -1); }, 4,
         QStringLiteral("! Failed to Write page to attached programmer QVR-3 @address:3. Tried to upload 9 times.")},
        {"every page write reaches it damaged",
         [&](sim::Bank& bank) {
             // From page 4 on, which its store does not hold yet.
             QObject::connect(&line, &QTimer::timeout, [&] {
                 if (pageWrites(';', 3) > 0) {
                     line.stop();
                     bank.injectFault('3', {sim::Fault::DamagedRequest, 9, 0, 0, cmd::PAGE_WRITE});
                 }
             });
             line.start(1);
         },
         4,
         QStringLiteral("! Failed to Communicate to attached programmer QVR-3 @address:3. Tried to upload 9 times.")},
    };
    TfFendrel& fendrel = startOnUploadPageWithShortTimeOuts(writeCollection("LINE.QVC", file));
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        for (char address : addresses)
            bank.storeProjects(address, {});
        test.spoil(bank);
        const QStringList boxes = uploadAgain(fendrel);
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].startsWith(QStringLiteral(
            "Upload Error - the collection could not be uploaded into every programmer of this upload:\n\n"
            "QVR-1 @address:1:\tchecked and good\nQVR-2 @address:2:\tchecked and good\nQVR-3 @address:3:\tnot uploaded - ")))
            << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains(test.failure + QStringLiteral(
                        "\n\nProgrammer QVR-3 @address:3 now holds no projects: the upload erased its project table first "
                        "and could not write it again.\nPlease check the cable and power supply of that programmer, then "
                        "click 'Upload and Verify' again.")))
            << boxes[0].toStdString();
        // The link's three attempts squared, all of them told: once to all,
        // then to that programmer alone.
        EXPECT_EQ(pageWrites(';', test.page), 1);
        EXPECT_EQ(pageWrites('3', test.page), 8);
        EXPECT_FALSE(fendrel.UploadedOK);
        EXPECT_FALSE(fendrel.btnNext->isEnabled());
        EXPECT_EQ(fendrel.pcWizardSheets->ActivePage(), fendrel.tsProgram);
        EXPECT_TRUE(fendrel.btnBoth->isEnabled());
        // The others hold the collection and were told their start-up
        // project; its table was erased first, and the closing table went
        // to each of the others alone, so none that could not be finished
        // names a project.
        for (const char address : {'1', '2'}) {
            for (int page = 0; page < collectionPages(file); ++page)
                EXPECT_EQ(bank.page(address, uint16_t(page)), collectionPage(file, page)) << address << " page " << page;
            EXPECT_EQ(pageWrites(address, 0), 1) << address;
        }
        EXPECT_EQ(pageWrites(';', 0), 1);
        EXPECT_EQ(bank.page('3', 0), std::vector<uint8_t>(256, 0xFF));
        for (const sim::Frame& frame : bank.frames())
            EXPECT_FALSE(frame.command == cmd::EEPROM_WRITE && frame.address == '3');
        EXPECT_EQ(fendrel.Script->Coms->Timeout, 100u);
        bank.failPageWrites('3', 4, 0);
    }
}

TEST_F(TransferTest, AStatusReplyLostOnTheLineIsAskedForAgainAndAVersionNeverToldIsNamed)
{
    for (char address : addresses)
        bank.storeProjects(address, {makeProject("Blinky", ptQVR, 3), makeProject("Sensor", ptQVR, 2),
                                     makeProject("Boot", ptQVR, 4)});
    // As the wizard lists the programmers, programmer 2's status reply is
    // lost once, and programmer 3 never tells its version.
    bank.injectFault('2', {sim::Fault::Silence, 1, 0, 0, cmd::SYSTEM_STATUS});
    bank.injectFault('3', {sim::Fault::Silence, 3, 0, 0, cmd::VERSION});
    TfFendrel& fendrel = startOnUploadPageWithShortTimeOuts(writeCollection("LINE.QVC", file));
    EXPECT_EQ(fendrel.Script->StatusPanels[1]->GetVersionNumber(), QStringLiteral("Version 4.10P"));
    EXPECT_TRUE(fendrel.Script->StatusPanels[2]->GetVersionNumber().isEmpty());
    takeShown();

    // Lost again as Verify only starts: programmer 1's as the line is
    // raised to the transfer rate, programmer 2's in the check before the pass.
    bank.injectFault('1', {sim::Fault::Silence, 1, 0, 0, cmd::SYSTEM_STATUS});
    bank.injectFault('2', {sim::Fault::Silence, 1, 0, 0, cmd::SYSTEM_STATUS});
    fendrel.btnVerifyClick();

    const QStringList boxes = takeShown();
    ASSERT_EQ(boxes.size(), 1) << boxes.join(QStringLiteral("\n---\n")).toStdString();
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Operation:\t\tProject Verify\nResult:\t\tPASS\n")));
    // Each named by the type it reported; programmer 3 reported none.
    EXPECT_TRUE(boxes[0].endsWith(QStringLiteral("Addr\tType\t\tFirmware\tSerial No\n1\tQVR\t4.10\t\t1049\n"
                                                 "2\tQVR\t4.10\t\t1050\n3\tUnknown Programmer\tnot read\t\t1051\n"
                                                 "\nThe firmware version of programmer Unknown Programmer-3 @address:3 could "
                                                 "not be read.")))
        << boxes[0].toStdString();
    EXPECT_EQ(fendrel.pcWiz->ActivePage(), fendrel.tsFinish);
}

TEST_F(TransferTest, VerifyOnlyNamesTheFirstDifferingByte)
{
    for (char address : addresses)
        bank.storeProjects(address, {makeProject("Blinky", ptQVR, 3), makeProject("Sensor", ptQVR, 2),
                                     makeProject("Boot", ptQVR, 4)});
    TfFendrel& fendrel = startOnUploadPage(writeCollection("LINE.QVC", file));
    fendrel.radProg->setChecked(true);
    fendrel.radBroadcastClick();
    fendrel.lvMachines->selectAll();

    // Equal stores pass and the wizard moves on.
    takeShown();
    fendrel.btnVerifyClick();
    QStringList boxes = takeShown();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Operation:\t\tProject Verify\nResult:\t\tPASS\n")));
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("Addr\tType\t\tFirmware\tSerial No\n1\tQVR\t4.10\t\t1049\n2\tQVR\t4.10\t\t1050\n")));
    EXPECT_EQ(fendrel.pcWizardSheets->ActivePage(), fendrel.tsPreview);

    // A byte that differs on every read fails at that byte: the page's
    // first and last bytes are compared too.
    fendrel.btnBackClick();
    ASSERT_EQ(fendrel.pcWizardSheets->ActivePage(), fendrel.tsProgram);
    const std::vector<uint8_t> page = collectionPage(file, 7);
    for (const int byte : {0, 17, 255}) {
        SCOPED_TRACE(byte);
        std::vector<uint8_t> changed = page;
        changed[size_t(byte)] ^= 0x01;
        bank.setPage('2', 7, changed);
        fendrel.lvMachines->selectAll();
        takeShown();
        fendrel.btnVerifyClick();
        boxes = takeShown();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0], QStringLiteral("Verify Error - the programmers were read back against the collection:\n\n"
                                           "QVR-1 @address:1:\tchecked and good\n"
                                           "QVR-2 @address:2:\tbad - Data verify error at byte %1 of Page 7\n"
                                           "QVR-3 @address:3:\tchecked and good\n\n"
                                           "Nothing in their stores was changed. To put the collection into a programmer, "
                                           "click 'Upload and Verify'.")
                                .arg(byte));
        // A check only reads.
        EXPECT_EQ(pageWrites('2', 7), 0);
        EXPECT_EQ(fendrel.pcWizardSheets->ActivePage(), fendrel.tsProgram);
    }
}

TEST_F(TransferTest, OneProjectGoesInAsAStoreOfItsOwn)
{
    addresses = "1";
    bank.storeProjects('2', {});
    const QString path = writeCollection("LINE.QVC", file);
    TfFendrel& fendrel = startOnUploadPage(path, {QStringLiteral("/SELECTED=1")});
    ASSERT_TRUE(fendrel.radIndividualProject->isChecked());
    ASSERT_EQ(fendrel.SingleImage.Size(), (1 + 4) * RecordSize);  // table + Sensor's four pages
    EXPECT_EQ(fendrel.grReblow->title(),
              QStringLiteral("Click 'Upload and Verify' to upload project 'Sensor' to the selected programmer(s)."));

    // Against a store holding the whole collection, the one-project table
    // differs at once.
    bank.storeProjects('1', {makeProject("Blinky", ptQVR, 3), makeProject("Sensor", ptQVR, 2), makeProject("Boot", ptQVR, 4)});
    takeShown();
    fendrel.btnVerifyClick();
    QStringList boxes = takeShown();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("QVR-1 @address:1:\tbad - The project selected to verify cannot be found in "
                                                 "the attached programmer. Data verify error at byte ")))
        << boxes[0].toStdString();

    fendrel.btnBothClick();
    boxes = takeShown();
    ASSERT_EQ(boxes.size(), 1) << boxes.join(QStringLiteral("\n---\n")).toStdString();
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Operation:\tProject Upload and Verify\nResult:\t\tPASS\nProject Name:\tSensor\n")));
    std::vector<uint8_t> table(256, 0xFF);
    table[0] = 1;
    table[2] = 1;
    table[1] = table[3] = 0;
    EXPECT_EQ(bank.page('1', 0), table);
    // Sensor's header and data pages come first; its configuration's page
    // references moved with it.
    EXPECT_EQ(bank.page('1', 1), collectionPage(file, 6));
    EXPECT_EQ(bank.page('1', 4), collectionPage(file, 9));
    // One programmer: what it holds now is shown after the upload.
    EXPECT_EQ(fendrel.pcWizardSheets->ActivePage(), fendrel.tsPreview);
    EXPECT_EQ(fendrel.grPreview->title(), QStringLiteral("Programmer Preview (1 projects found)"));
    ASSERT_EQ(fendrel.lvPreview->topLevelItemCount(), 1);
    EXPECT_EQ(fendrel.lvPreview->topLevelItem(0)->text(1), QStringLiteral("Sensor"));
}

TEST_F(TransferTest, TheStartupProjectIsTheCollectionsOrTheOneProjectUploadedAlone)
{
    // The collection starts up with its third project, Boot.
    std::vector<uint8_t> startingBoot = file;
    startingBoot[UploaderCollection::HeaderSize - 1] = 3;
    const QString path = writeCollection("BOOT.QVC", startingBoot);
    const struct {
        const char* what;
        QStringList more;
        uint8_t stored;  // 0-based
    } cases[] = {
        {"every project", {}, 2},
        // A store of Sensor alone holds no third project.
        {"Sensor alone", {QStringLiteral("/SELECTED=1")}, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        form.reset();
        application = std::make_unique<QObject>();
        TfFendrel& fendrel = startOnUploadPage(path, test.more);
        bank.clearFrames();
        takeShown();
        fendrel.btnBothClick();
        EXPECT_TRUE(fendrel.UploadedOK) << takeShown().join(QStringLiteral("\n---\n")).toStdString();
        for (char address : addresses) {
            // The start-up project goes into the programmer's EEPROM at 0x000A, low byte first.
            std::vector<std::vector<uint8_t>> written;
            for (const sim::Frame& frame : bank.frames())
                if (frame.command == cmd::EEPROM_WRITE && frame.address == address && frame.data.size() == 4
                    && frame.data[0] == 0 && frame.data[1] == 0x0A)
                    written.push_back(frame.data);
            EXPECT_EQ(written, std::vector<std::vector<uint8_t>>({{0, 0x0A, test.stored, 0}})) << address;
        }
    }
}

TEST_F(TransferTest, AProgrammerSilentFromTheStartIsNamedAndTheOthersGoOnOnlyWhenTheOperatorSaysSo)
{
    bank.setSilent('2', true);
    TfFendrel& fendrel = startOnUploadPageWithShortTimeOuts(writeCollection("LINE.QVC", file));
    ASSERT_EQ(fendrel.spTimeout->value(), 100);
    // It never told its version, so it is named as of an unknown type:
    // no other programmer's type is its own.
    EXPECT_TRUE(fendrel.Script->StatusPanels[1]->GetVersionNumber().isEmpty());
    const std::vector<uint8_t> untouched = bank.page('2', 0);
    const struct {
        const char* what;
        int (TfFendrel::*run)();
        int answer;
        QString operation;
    } cases[] = {
        {"Upload and Verify, not without it", &TfFendrel::UploadAndVerify, platform::mbNo, QStringLiteral("upload")},
        {"Verify only, not without it", &TfFendrel::VerifyProjects, platform::mbNo, QStringLiteral("check")},
        {"Upload and Verify without it", &TfFendrel::UploadAndVerify, platform::mbYes, QStringLiteral("upload")},
        {"Verify only without it", &TfFendrel::VerifyProjects, platform::mbYes, QStringLiteral("check")},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        answer = test.answer;
        bank.clearFrames();
        takeShown();
        const int result = (fendrel.*test.run)();
        const QStringList boxes = takeShown();
        ASSERT_FALSE(boxes.isEmpty());
        // Asked before anything is written, naming it by type and address.
        EXPECT_TRUE(boxes[0].endsWith(QStringLiteral("!\nFailed to Communicate to attached programmer Unknown Programmer-2 "
                                                     "@address:2.\n\nThe ")
                                      + test.operation
                                      + QStringLiteral(" can go on with the programmers that answer, without programmer Unknown "
                                                       "Programmer-2 @address:2: ")
                                      + (test.operation == QStringLiteral("upload") ? QStringLiteral("nothing will be uploaded to it")
                                                                                   : QStringLiteral("it will not be checked"))
                                      + QStringLiteral(".\nDo you want to go on without it?")))
            << boxes[0].toStdString();
        for (const sim::Frame& frame : bank.frames()) {
            EXPECT_FALSE((frame.command == cmd::PAGE_WRITE || frame.command == cmd::EEPROM_WRITE)
                         && (frame.address == '2' || frame.address == ';'))
                << "a page for the programmer left out, should it come back part way";
        }
        EXPECT_EQ(bank.page('2', 0), untouched);
        if (test.answer == platform::mbNo) {
            EXPECT_EQ(result, 2);
            EXPECT_EQ(boxes.size(), 1) << boxes.join(QStringLiteral("\n---\n")).toStdString();
            for (const sim::Frame& frame : bank.frames())
                EXPECT_TRUE(frame.command != cmd::PAGE_WRITE && frame.command != cmd::EEPROM_WRITE);
            continue;
        }
        // As the operator chose, but not a pass: it did not go into every
        // programmer chosen.
        EXPECT_EQ(result, 1);
        ASSERT_EQ(boxes.size(), 2) << boxes.join(QStringLiteral("\n---\n")).toStdString();
        EXPECT_TRUE(boxes[1].contains(QStringLiteral("Result:\t\tINCOMPLETE\n"))) << boxes[1].toStdString();
        EXPECT_FALSE(boxes[1].contains(QStringLiteral("PASS"))) << boxes[1].toStdString();
        EXPECT_FALSE(boxes[1].contains(QStringLiteral("\n2\t"))) << boxes[1].toStdString();
        EXPECT_TRUE(boxes[1].endsWith(QStringLiteral(
            "\n\nProgrammer Unknown Programmer-2 @address:2 did not answer and was left out: nothing was done to it.")))
            << boxes[1].toStdString();
        for (const char address : {'1', '3'})
            for (int page = 0; page < collectionPages(file); ++page)
                EXPECT_EQ(bank.page(address, uint16_t(page)), collectionPage(file, page)) << address << " page " << page;
    }
}

// A firmware collection for the simulated model: version 5.0.2 in the
// header, the update mark on its third page.
std::vector<uint8_t> firmwareCollection(uint8_t programmerType)
{
    sim::Project firmware = makeProject("FIRMWARE", programmerType, 3);
    firmware.header[40] = 5;
    firmware.header[41] = 0;
    firmware.header[42] = 2;
    const char mark[] = "CvU!";
    std::copy(mark, mark + 5, firmware.dataPages[0].begin() + 249);
    return sim::collectionFile({firmware});
}

TEST_F(TransferTest, AFirmwareUpdateRebootsEveryProgrammerIntoItsNewVersion)
{
    addresses = "12";
    bank.storeProjects('1', {makeProject("Old", ptQVR, 2)});
    TfFendrel& fendrel = startOnUploadPage(writeCollection("FW502.QVC", firmwareCollection(ptQVR)));
    ASSERT_TRUE(fendrel.FirmwareUpdate);
    EXPECT_FALSE(fendrel.btnVerify->isVisible() && !fendrel.btnVerify->isHidden());
    EXPECT_TRUE(fendrel.tsProgrammer->PageEnabled());

    // Refused at the question: nothing is sent.
    answer = platform::mbNo;
    takeShown();
    fendrel.btnBothClick();
    QStringList boxes = takeShown();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("From Version\tTo Version\n1\tQVR            \t4.10\t\t5.0.2\n")))
        << boxes[0].toStdString();
    EXPECT_EQ(pageWrites(';', 0), 0);

    answer = platform::mbYes;
    fendrel.btnBothClick();
    boxes = takeShown();
    ASSERT_EQ(boxes.size(), 2) << boxes.join(QStringLiteral("\n---\n")).toStdString();
    EXPECT_TRUE(boxes[1].startsWith(QStringLiteral("Operation:\t\tProgrammer Firmware Update\nResult:\t\tPASS\n"
                                                   "Collection Name:\tFW502.QVC\nNumber of projects:\t1\n\nPath:\t\t")));
    EXPECT_TRUE(boxes[1].contains(QStringLiteral("Addr\tType\t\tFrom Version\tTo Version\tSerial No\n"
                                                 "1\tQVR            \t4.10\t\t5.02\t\t1049\n"
                                                 "2\tQVR            \t4.10\t\t5.02\t\t1050\n")))
        << boxes[1].toStdString();
    for (char address : addresses) {
        EXPECT_EQ(bank.version(address), (std::array<uint8_t, 4>{'5', '0', '2', 'P'}));
        EXPECT_EQ(bank.page(address, 0), std::vector<uint8_t>(256, 0xFF));
    }
    EXPECT_EQ(fendrel.pcWiz->ActivePage(), fendrel.tsFinish);
    EXPECT_EQ(fendrel.labFinishHeader->text(), QStringLiteral("Firmware Update OK"));
}

TEST_F(TransferTest, AFirmwareUpdateLeftInTheStoreFailsThatProgrammer)
{
    addresses = "1";
    // A programmer that does not take the update: its reboot changes nothing.
    bank.setReply('1', cmd::REBOOT_ME, {sim::wire::Ack});
    TfFendrel& fendrel = startOnUploadPage(writeCollection("FW502.QVC", firmwareCollection(ptQVR)));
    takeShown();
    fendrel.btnBothClick();
    const QStringList boxes = takeShown();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[1].startsWith(QStringLiteral("Operation:\t\tProgrammer Firmware Update\nResult:\t\t\tFAIL\n")));
    EXPECT_TRUE(boxes[1].endsWith(QStringLiteral("The Firmware Update Project is still resident in the Programmer Memory.\n"
                                                 "Please contact Corvane for further instructions.")));
    EXPECT_FALSE(fendrel.UploadedOK);
    EXPECT_EQ(fendrel.pcWizardSheets->ActivePage(), fendrel.tsProgram);
}

// A programmer that does not answer when told to restart into its new
// firmware keeps its old one: back in a moment, its update is found still
// in its store; silent for good, the report says it may have kept its old
// firmware. Neither speaks of start-up projects as the failure.
TEST_F(TransferTest, AFirmwareUpdateWhoseProgrammerIsSilentAtItsRebootSaysItMayHaveKeptItsOldFirmware)
{
    addresses = "12";
    const struct {
        const char* what;
        int ms;
        QString told;
    } cases[] = {
        {"for a moment", 600,
         QStringLiteral("Please contact Corvane for further instructions.\n\nIt did not answer when it was told to restart "
                        "into the new firmware.")},
        {"for good", 600000,
         QStringLiteral("\n\nProgrammer QVR-2 @address:2 did not answer when it was told to restart into the new firmware: "
                        "it may have kept its old firmware (version 4.10).\nPlease check the cable and power supply of that "
                        "programmer, then click 'Upload and Verify' again.")},
    };
    TfFendrel& fendrel = startOnUploadPageWithShortTimeOuts(writeCollection("FW502.QVC", firmwareCollection(ptQVR)));
    fendrel.Script->StateWaitLimitMs = 1000;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        bank.setVersion('2', {'4', '1', '0', 'P'});
        bank.scriptFaults('2', {{sim::Fault::Unplugged, 1, 0, test.ms, cmd::REBOOT_ME}});

        const QStringList boxes = uploadAgain(fendrel);

        ASSERT_EQ(boxes.size(), 2) << boxes.join(QStringLiteral("\n---\n")).toStdString();
        EXPECT_TRUE(boxes[1].endsWith(test.told)) << boxes[1].toStdString();
        EXPECT_FALSE(boxes[1].contains(QStringLiteral("PASS"))) << boxes[1].toStdString();
        EXPECT_FALSE(boxes[1].contains(QStringLiteral("Failed to store the start-up project"))) << boxes[1].toStdString();
        EXPECT_EQ(bank.version('2'), (std::array<uint8_t, 4>{'4', '1', '0', 'P'}));
        EXPECT_FALSE(fendrel.UploadedOK);
        bank.clearFaults('2');
        bank.setSilent('2', false);
    }
}

}  // namespace
