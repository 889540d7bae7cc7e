// The frames the link puts on the line and the reply frames it accepts,
// byte for byte.
#include "link/LinkFixture.h"

namespace {

Bytes sentBy(sim::Bank& bank)
{
    EXPECT_TRUE(bank.waitForFrames(1, 5000));
    return bank.received();
}

TEST_F(LinkTest, SendsTheWorkedExampleFrames)
{
    struct Case {
        char address;
        uint8_t command;
        Bytes data;
        Bytes frame;
    } cases[] = {
        {'0', cmd::SYSTEM_STATUS, {}, {0x04, 0x04, 0x30, 0x30, 0x21, 0x02, 0x03, 0x44, 0x41}},
        {';', cmd::RESET_QVR, {0xAA, 0x55}, {0x04, 0x04, 0x3B, 0x3B, 0x20, 0x02, 0xAA, 0x55, 0x03, 0x44, 0x43}},
        {'A', cmd::PAGE_READ, {0x00, 0x03}, {0x04, 0x04, 0x41, 0x41, 0x26, 0x02, 0x05, 0x00, 0x05, 0x03, 0x03, 0x43, 0x38}},
        // Every data byte 0x00-0x05 gains an escape, and the escapes count in the checksum.
        {'0', cmd::TARGET_IO_WRITE, {0, 1, 2, 3, 4, 5, 6},
         {0x04, 0x04, 0x30, 0x30, 0x2B, 0x02, 0x05, 0x00, 0x05, 0x01, 0x05, 0x02, 0x05, 0x03, 0x05, 0x04, 0x05, 0x05,
          0x06, 0x03, '9', 'D'}},
    };
    for (const auto& c : cases) {
        bank.clearFrames();
        ASSERT_TRUE(link.SendMessageA(c.address, c.command, c.data));
        EXPECT_EQ(sentBy(bank), c.frame) << "command " << int(c.command);
        const auto frames = bank.frames();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_TRUE(frames[0].checksumOk);
        EXPECT_EQ(frames[0].data, c.data);
    }
}

TEST_F(LinkTest, ControlBytesTravelUnchangedOnTheLine)
{
    // Bytes a terminal would take as flow control or signals are plain data here.
    const Bytes data{0x11, 0x13, 0x0D, 0x0A, 0x1A, 0x7F, 0xFF};
    ASSERT_TRUE(link.SendMessageA('0', cmd::TARGET_IO_WRITE, data));
    ASSERT_TRUE(bank.waitForFrames(1, 5000));
    EXPECT_EQ(bank.frames().at(0).data, data);
}

TEST_F(LinkTest, RefusesAFrameThatWouldNotFitItsBuffer)
{
    // 507 escaped bytes fill the 1024-byte frame buffer; one more does not fit.
    EXPECT_TRUE(link.SendMessageA('0', cmd::EEPROM_WRITE, Bytes(507, 0x00)));
    ASSERT_TRUE(bank.waitForFrames(1, 5000));
    EXPECT_EQ(bank.frames().at(0).data, Bytes(507, 0x00));

    bank.clearFrames();
    EXPECT_FALSE(link.SendMessageA('0', cmd::EEPROM_WRITE, Bytes(508, 0x00)));
    uint8_t error = 0;
    EXPECT_FALSE(link.WaitForAck(cmd::EEPROM_WRITE, '0', Bytes(508, 0x00), error));
    EXPECT_EQ(error, TQVRComs::ErrBadLength);
    EXPECT_TRUE(bank.received().empty());
}

TEST_F(LinkTest, ReceivesAnAcknowledgementFrame)
{
    bank.sendRaw({0x30, 0x02, 0x06, 0x03, 0x43, 0x35});
    uint8_t data[8]{};
    uint8_t error = 0xFF;
    EXPECT_EQ(link.GetResponse('0', data, error), 1);
    EXPECT_EQ(error, TQVRComs::ErrNone);
    EXPECT_EQ(data[0], TQVRComs::Ack);
}

// Replies written straight onto the line, each ending one receive.
TEST_F(LinkTest, ReceiveReportsEachLinkError)
{
    struct Case {
        const char* what;
        Bytes reply;
        uint8_t error;
        int dataCount;
    } cases[] = {
        {"good frame", {0x30, 0x02, 0x06, 0x03, 0x43, 0x35}, 0, 1},
        {"another node's address", {0x31, 0x02, 0x06, 0x03, 0x43, 0x34}, 10, 0},
        {"a lead-in byte first", {0x04, 0x30, 0x02, 0x06, 0x03, 0x43, 0x35}, 10, 0},
        {"no start of data", {0x30, 0x07, 0x06, 0x03, 0x43, 0x35}, 12, 0},
        {"unescaped 0x01 in the data", {0x30, 0x02, 0x06, 0x01, 0x03, 0x43, 0x34}, 13, 1},
        {"unescaped 0x04 in the data", {0x30, 0x02, 0x04, 0x03, 0x43, 0x37}, 13, 0},
        {"wrong checksum", {0x30, 0x02, 0x06, 0x03, 0x43, 0x36}, 14, 1},
        {"letters in both checksum digits", {0x30, 0x02, 0x0C, 0x03, 'B', 'F'}, 0, 1},
        // BF: a lower-case letter in the low digit converts to another value...
        {"lower-case checksum", {0x30, 0x02, 0x0C, 0x03, 'b', 'f'}, 14, 1},
        // ...while in the high digit it happens to convert to the same one.
        {"lower-case high digit", {0x30, 0x02, 0x0C, 0x03, 'b', 'F'}, 0, 1},
        {"cut off after two data bytes", {0x30, 0x02, 0x07, 0x08}, 25, 2},
        {"silence", {}, 25, 0},
    };
    for (const auto& c : cases) {
        link.FlushInBuffer();
        if (!c.reply.empty())
            bank.sendRaw(c.reply);
        uint8_t data[16]{};
        uint8_t error = 0xFF;
        EXPECT_EQ(link.GetResponse('0', data, error), c.dataCount) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
}

TEST_F(LinkTest, EscapedReplyBytesAreData)
{
    // Data 03 00 06, each of the first two escaped; the escapes count in the
    // checksum: 30+02+05+03+05+00+06+03 = 48, negated B8.
    bank.sendRaw({0x30, 0x02, 0x05, 0x03, 0x05, 0x00, 0x06, 0x03, 'B', '8'});
    uint8_t data[8]{};
    uint8_t error = 0xFF;
    ASSERT_EQ(link.GetResponse('0', data, error), 3);
    EXPECT_EQ(error, TQVRComs::ErrNone);
    EXPECT_EQ(Bytes(data, data + 3), (Bytes{0x03, 0x00, 0x06}));
}

TEST_F(LinkTest, AReplyLongerThanTheBufferFailsWithoutOverrun)
{
    ASSERT_TRUE(link.SendMessageA('0', cmd::PAGE_READ, Bytes{0x00, 0x01}));
    uint8_t data[5]{};
    uint8_t error = 0;
    EXPECT_EQ(link.GetResponse('0', std::span(data, 4), error), 4);
    EXPECT_EQ(error, TQVRComs::ErrBadLength);
    EXPECT_EQ(data[4], 0);
}

}  // namespace
