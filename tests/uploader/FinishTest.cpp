// The end of an upload: each programmer read back good is told its start-up
// project, has its EEPROM project table cleared and is reset. One that
// stops answering there is waited for, while the page names those that are
// finished, and finished once it answers; one silent for good is not
// counted as uploaded successfully. (Silences at each of these steps, the
// closing reset's too, are the silence property's.)
#include "TransferFixture.h"

namespace {

constexpr int MomentMs = 600;
constexpr int ForGoodMs = 600000;

// The start-up project as the programmer keeps it in its EEPROM.
constexpr size_t StartupAt = 0x0A;

TEST_F(TransferTest, AProgrammerSilentAsItIsFinishedIsWaitedForWhileThePageNamesTheFinishedOnes)
{
    const struct {
        const char* what;
        sim::FaultSpec silence;
        // What its row and the advice say; empty: the upload passes.
        QString told;
    } cases[] = {
        {"at its start-up write, for a moment", {sim::Fault::Unplugged, 1, 0, MomentMs, cmd::EEPROM_WRITE, 0}, QString()},
        {"as its EEPROM project table is cleared, for good", {sim::Fault::Unplugged, 1, 0, ForGoodMs, cmd::EEPROM_WRITE, 3},
         QStringLiteral("when its EEPROM project table was cleared.")},
    };
    TfFendrel& fendrel = startOnUploadPageWithShortTimeOuts(writeCollection("LINE.QVC", file));
    fendrel.Script->StateWaitLimitMs = 1000;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        for (char address : addresses)
            bank.setEeprom(address, StartupAt, {0xEE, 0xEE});
        bank.scriptFaults('2', {test.silence});
        QString noteWhileWaiting;
        onceDuringTheUpload([&] { return fendrel.labCurrentAction->text().contains(QStringLiteral("Waiting for programmer")); },
                            [&] { noteWhileWaiting = fendrel.labCurrentProj->text(); });

        const QStringList boxes = uploadAgain(fendrel);

        ASSERT_EQ(boxes.size(), 1) << boxes.join(QStringLiteral("\n---\n")).toStdString();
        EXPECT_EQ(noteWhileWaiting,
                  QStringLiteral("Finished:\tProgrammers QVR-1 @address:1 and QVR-3 @address:3 hold the new projects, "
                                 "checked: they may be taken off the line and used."));
        expectEveryStoreLikeTheCollection();
        for (const char address : {'1', '3'})
            EXPECT_EQ(bank.eeprom(address, StartupAt, 2), (std::vector<uint8_t>{0, 0})) << address;
        if (test.told.isEmpty()) {
            EXPECT_TRUE(boxes[0].contains(QStringLiteral("Result:\t\tPASS\n"))) << boxes[0].toStdString();
            EXPECT_EQ(bank.eeprom('2', StartupAt, 2), (std::vector<uint8_t>{0, 0}));
            EXPECT_TRUE(fendrel.UploadedOK);
        } else {
            EXPECT_EQ(boxes[0],
                      QStringLiteral("Verify Error - the new projects were read back from the programmers of this upload:\n\n"
                                     "QVR-1 @address:1:\tchecked and good\nQVR-2 @address:2:\tchecked and good, not finished - "
                                     "it stopped answering ")
                          + test.told
                          + QStringLiteral(" Waited 1 s for the programmer; it does not answer.\nQVR-3 @address:3:\tchecked "
                                           "and good\n\nProgrammer QVR-2 @address:2 holds the new projects, checked, but it "
                                           "was not finished: it may not start the right project.\nPlease check the cable "
                                           "and power supply of that programmer, then click 'Upload and Verify' again."));
            EXPECT_FALSE(fendrel.UploadedOK);
        }
        if (watcher)
            watcher->stop();
        bank.clearFaults('2');
        bank.setSilent('2', false);
    }
}

}  // namespace
