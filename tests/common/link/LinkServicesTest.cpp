// Page reads, barcodes through the multiplexer, and the text protocol.
#include "link/LinkFixture.h"

#include <numeric>

namespace {

TEST_F(LinkTest, ReadPageBuildsAPageRecord)
{
    Bytes page(256);
    // Each byte value occurs once, so the page also covers the bytes that need no escape, up to
    // 0xFF.
    std::iota(page.begin(), page.end(), 0);  // 0x00-0x05 travel escaped
    bank.setPage('A', 0x1234, page);
    std::array<uint8_t, TQVRComs::PageRecordSize> record{};
    ASSERT_TRUE(link.ReadPage('A', record, 0x1234));
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 256), page);
    EXPECT_EQ(record[256], 0x12);
    EXPECT_EQ(record[257], 0x34);
    // The bytes after the address must bring the sum to a multiple of 256: the page adds up to
    // 32640, which is 0x80 modulo 256, the address adds 0x12 + 0x34 = 0x46, and the rest has to
    // supply 0x3A.
    EXPECT_EQ(std::accumulate(record.begin(), record.end(), 0) % 256, 0);
    EXPECT_EQ(bank.frames().at(0).data, (Bytes{0x12, 0x34}));

    // No programmer was added at '7', so a single try keeps this failure to one wait.
    link.Attempts = 1;
    EXPECT_FALSE(link.ReadPage('7', record, 1));
}

class BarcodeTest : public LinkTest {
protected:
    void SetUp() override
    {
        // The base set-up opens the link and sets its time-out and tries; the multiplexer then
        // joins the same bank.
        LinkTest::SetUp();
        bank.addMultiplexer('F');
    }
    bool read(int port)
    {
        // Both outputs are emptied so that text left by an earlier read cannot satisfy a later
        // check.
        barcode.clear();
        message.clear();
        return link.ReadBarcode('F', port, barcode, message);
    }
    QString barcode;
    QString message;
};

TEST_F(BarcodeTest, ReadsTheCodeWithoutTheScannersPrefix)
{
    bank.queueBarcode('F', 2, "SN-000123");
    ASSERT_TRUE(read(2)) << message.toStdString();
    EXPECT_EQ(barcode, "SN-000123");
    // status, empty the port, trigger "<1>", poll, read
    const auto frames = bank.frames();
    // The number of polls may vary, so five is a minimum and the final read is checked through
    // back().
    ASSERT_GE(frames.size(), 5u);
    EXPECT_EQ(frames[1].command, cmd::COMMS_PASSTHROUGH_READ);
    EXPECT_EQ(frames[1].data, Bytes{2});
    EXPECT_EQ(frames[2].command, cmd::COMMS_PASSTHROUGH_WRITE);
    EXPECT_EQ(frames[2].data, (Bytes{2, '<', '1', '>'}));
    EXPECT_EQ(frames.back().command, cmd::COMMS_PASSTHROUGH_READ);
}

TEST_F(BarcodeTest, ReportsNoReadTimeoutAndLinkErrors)
{
    EXPECT_FALSE(read(1));
    EXPECT_EQ(message, "Read No Data");

    // Port 1 had no code queued; a silent scanner must end in a different message.
    bank.setScannerSilent('F', 3, true);
    link.Attempts = 2;
    EXPECT_FALSE(read(3));
    EXPECT_EQ(message, "Barcode Read timeout...");

    EXPECT_FALSE(link.ReadBarcode('E', 1, barcode, message));
    EXPECT_EQ(message, "Communication Timeout");
}

TEST_F(LinkTest, SendSimpleTextWaitsForTheExpectedReply)
{
    bank.setTextMode('3', true);
    QByteArray reply;
    EXPECT_TRUE(link.SendSimpleText('3', "GO BINARY\r\n", "OK\r\n", reply));
    EXPECT_EQ(reply, "OK\r\n");
    EXPECT_FALSE(bank.textMode('3'));

    // Nobody in the text protocol: two attempts, then the last text received.
    const size_t before = bank.received().size();
    EXPECT_FALSE(link.SendSimpleText('3', "GO BINARY\r\n", "OK\r\n", reply));
    // The reply still held "OK\r\n" from the first call, so an empty one shows it was overwritten.
    EXPECT_EQ(reply, "");
    // Two sends of 11 bytes make 22, although SetUp leaves link.Attempts at 3.
    EXPECT_EQ(bank.received().size() - before, 2 * QByteArray("GO BINARY\r\n").size());
}

TEST_F(LinkTest, SimpleCommsSwitchesTheTextProtocol)
{
    QString message;
    EXPECT_TRUE(link.SimpleComms('0', true, message));
    EXPECT_EQ(message, "Switched to ASCII Text Communications Protocol successfully.");
    EXPECT_TRUE(bank.textMode('0'));
    EXPECT_EQ(bank.frames().at(0).data, Bytes{0xAA});

    EXPECT_TRUE(link.SimpleComms('0', false, message));
    EXPECT_EQ(message, "Switched off ASCII Text Communications Protocol successfully.");
    EXPECT_FALSE(bank.textMode('0'));

    link.Attempts = 1;
    EXPECT_FALSE(link.SimpleComms('7', true, message));
    EXPECT_EQ(message, "Failed to switch ASCII Text Communications Protocol on.");
}

}  // namespace
