// A programmer that loses its power during an upload at the raised
// transfer rate starts again from its power-on state, listening at 38400
// baud: it is asked there too, told the line's rate again and caught up.
// One whose power goes for good as its new project table is written holds
// what it got of that table, which the report owns to.
#include "TransferFixture.h"

namespace {

constexpr int MomentMs = 500;
constexpr int ForGoodMs = 600000;

TEST_F(TransferTest, AProgrammerThatRestartsAtTheRaisedRateIsAskedAtItsPowerOnRateAndCaughtUp)
{
    const int pages = collectionPages(file);
    const struct {
        const char* what;
        sim::FaultSpec powerLost;
        // What the report says of it; empty: the upload passes.
        QString told;
    } cases[] = {
        {"at a page to all, for a moment", {sim::Fault::Restarted, 1, 0, MomentMs, cmd::PAGE_WRITE, 3}, QString()},
        // Page writes to it: the erase, its project pages, then the table.
        {"as its new table is written, for good, the first 10 bytes in",
         {sim::Fault::Restarted, 1, 10, ForGoodMs, cmd::PAGE_WRITE, pages},
         QStringLiteral("\n\nProgrammer QVR-2 @address:2 holds the new projects unchecked, or only some or none of them if "
                        "the new project table did not go in whole: it stopped answering as that table was written.\n")},
    };
    bank.keepOwnLineRates(true);
    TfFendrel& fendrel = startOnUploadPageWithShortTimeOuts(writeCollection("LINE.QVC", file));
    fendrel.Script->StateWaitLimitMs = 1000;
    ASSERT_TRUE(fendrel.coTransferBaud->isVisibleTo(&fendrel));
    ASSERT_EQ(fendrel.coTransferBaud->currentText(), QStringLiteral("115200"));
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        bank.scriptFaults('2', {test.powerLost});

        const QStringList boxes = uploadAgain(fendrel);

        ASSERT_EQ(boxes.size(), 1) << boxes.join(QStringLiteral("\n---\n")).toStdString();
        const std::vector<sim::InjectedFault> faults = bank.injectedFaults();
        EXPECT_TRUE(std::any_of(faults.begin(), faults.end(), [](const sim::InjectedFault& fault) {
            return fault.address == '2' && fault.kind == sim::Fault::Restarted;
        }));
        // Back at the line's rate, every programmer and the host.
        EXPECT_EQ(bank.hostBaud(), 38400);
        for (const char address : {'1', '3'}) {
            EXPECT_EQ(bank.programmerBaud(address), 38400) << address;
            for (int page = 0; page < pages; ++page)
                EXPECT_EQ(bank.page(address, uint16_t(page)), collectionPage(file, page)) << address << " page " << page;
        }
        if (test.told.isEmpty()) {
            EXPECT_TRUE(boxes[0].contains(QStringLiteral("Result:\t\tPASS\n"))) << boxes[0].toStdString();
            EXPECT_EQ(bank.programmerBaud('2'), 38400);
            for (int page = 0; page < pages; ++page)
                EXPECT_EQ(bank.page('2', uint16_t(page)), collectionPage(file, page)) << page;
            // Found at its power-on rate and told the transfer rate there.
            const std::vector<sim::Frame> frames = bank.frames();
            EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [](const sim::Frame& frame) {
                return frame.address == '2' && frame.command == cmd::CHANGE_BAUD_RATE;
            }));
        } else {
            EXPECT_TRUE(boxes[0].contains(test.told)) << boxes[0].toStdString();
            std::vector<uint8_t> halfWritten(256, 0xFF);
            const std::vector<uint8_t> table = collectionPage(file, 0);
            std::copy(table.begin(), table.begin() + 10, halfWritten.begin());
            EXPECT_EQ(bank.page('2', 0), halfWritten);
            for (int page = 1; page < pages; ++page)
                EXPECT_EQ(bank.page('2', uint16_t(page)), collectionPage(file, page)) << page;
        }
        bank.clearFaults('2');
        bank.powerCycle('2');
    }
}

}  // namespace
