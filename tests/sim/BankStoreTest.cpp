// A programmer's project store as the host reads it with PAGE_READ.
#include "Bank.h"
#include "FrameCodec.h"
#include "HostPort.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t SystemStatus = 1;
constexpr uint8_t PageWrite = 5;
constexpr uint8_t PageRead = 6;
const Bytes Nak{0x15};

class BankStoreTest : public ::testing::Test {
protected:
    BankStoreTest()
    {
        bank.addProgrammer('0');
        bank.addProgrammer('1');
    }

    // The data of the reply to a PAGE_READ of `page` from node "0".
    Bytes readPage(uint16_t page)
    {
        host.write(sim::encodeCommand('0', PageRead, {static_cast<uint8_t>(page >> 8), static_cast<uint8_t>(page & 0xFF)}));
        const Reply reply = host.readReply();
        EXPECT_TRUE(reply.complete && reply.checksumOk);
        return reply.data;
    }

    // A PAGE_WRITE of `page` to every programmer, filled with `fill`.
    void broadcastPage(uint16_t page, uint8_t fill)
    {
        Bytes data(256, fill);
        data.push_back(static_cast<uint8_t>(page >> 8));
        data.push_back(static_cast<uint8_t>(page & 0xFF));
        const size_t before = bank.frames().size();
        host.write(sim::encodeCommand(';', PageWrite, data));
        ASSERT_TRUE(bank.waitForFrames(before + 1, 5000));
    }

    sim::Bank bank;
    HostPort host{bank.portPath()};
};

TEST_F(BankStoreTest, ServesTheStoredProjectsPages)
{
    const std::vector<sim::Project> projects = {
        {.name = "Blinky", .dataPages = {Bytes(256, 0x01)}},  // 0x01 travels escaped
        {.name = "Relay", .headerPage = 0x0102},
    };
    bank.setPage('0', 0x0200, Bytes(256, 0x42));  // forgotten by the store
    bank.storeProjects('0', projects);

    const std::vector<Bytes> image = sim::storeImage(projects);
    for (uint16_t page : {0, 1, 2, 3, 4, 0x0102, 0x0103}) {
        SCOPED_TRACE(page);
        EXPECT_EQ(readPage(page), image.at(page));
        EXPECT_EQ(bank.page('0', page), image.at(page));
    }
    // Past the image, and in another node's store: pages never written.
    EXPECT_EQ(readPage(0x0200).at(5), static_cast<uint8_t>(0x0200 * 7 + 5));
    EXPECT_EQ(bank.page('1', 0).at(5), 5);

    // A page set afterwards replaces the stored one.
    bank.setPage('0', 2, Bytes(256, 0x33));
    EXPECT_EQ(readPage(2), Bytes(256, 0x33));
}

TEST_F(BankStoreTest, AChosenPageFailsItsReads)
{
    bank.storeProjects('0', {{.name = "Blinky"}});
    const Bytes config = bank.page('0', 2);

    bank.failPageReads('0', 2, 2);
    EXPECT_EQ(readPage(2), Nak);
    EXPECT_EQ(readPage(1), bank.page('0', 1));  // other pages read as ever
    EXPECT_EQ(readPage(2), Nak);
    EXPECT_EQ(readPage(2), config);

    bank.failPageReads('0', 2, -1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(readPage(2), Nak) << i;
    bank.failPageReads('0', 2, 0);
    EXPECT_EQ(readPage(2), config);
}

TEST_F(BankStoreTest, AFlashCellThatStaysWrongSpoilsEveryWriteOfItsPageInThatProgrammerOnly)
{
    bank.flipWrittenBits('1', 3, 17, 0x04);
    for (uint8_t fill : {0x5A, 0x00}) {
        SCOPED_TRACE(int(fill));
        broadcastPage(3, fill);
        Bytes expected(256, fill);
        EXPECT_EQ(bank.page('0', 3), expected);
        expected[17] ^= 0x04;
        EXPECT_EQ(bank.page('1', 3), expected);
        host.write(sim::encodeCommand('1', SystemStatus, {}));
        EXPECT_EQ(host.readReply().data, (Bytes{0, 0, 1, 0}));
    }
}

TEST_F(BankStoreTest, ABroadcastLostOnTheLineLeavesNoTraceInAnyProgrammer)
{
    struct Case {
        const char* what;
        std::function<void(sim::Bank&)> lose;
        uint16_t page;
    };
    const Case cases[] = {
        {"a chosen page", [](sim::Bank& b) { b.loseBroadcastPageWrites(3, 2); }, 3},
        {"every broadcast, by the noise", [](sim::Bank& b) { b.setLineNoise({0, 0, 1, 1.0}); }, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.lose(bank);
        broadcastPage(c.page, 0x5A);
        if (c.page == 3) {
            broadcastPage(4, 0x4B);  // another page goes as ever
            broadcastPage(c.page, 0x5A);
        }
        // Neither programmer took the page, and neither noted a comms error.
        for (char address : {'0', '1'}) {
            EXPECT_NE(bank.page(address, c.page), Bytes(256, 0x5A)) << address;
            host.write(sim::encodeCommand(address, SystemStatus, {}));
            const Reply status = host.readReply();
            ASSERT_TRUE(status.complete);
            EXPECT_EQ(status.data.at(0), 0) << address;
        }
        EXPECT_EQ(bank.page('1', 4), c.page == 3 ? Bytes(256, 0x4B) : bank.page('1', 4));
        // Addressed frames are not broadcasts: the noise leaves them alone.
        EXPECT_EQ(readPage(c.page).size(), 256u);

        bank.setLineNoise({});
        broadcastPage(c.page, 0x5A);
        for (char address : {'0', '1'})
            EXPECT_EQ(bank.page(address, c.page), Bytes(256, 0x5A)) << address;
    }
    EXPECT_EQ(bank.noiseFaults(), 1u);
    EXPECT_THROW(bank.setLineNoise({0, 0, 1, -0.5}), std::invalid_argument);
}

}  // namespace
