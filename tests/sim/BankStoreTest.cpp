// A programmer's project store as the host reads it with PAGE_READ.
#include "Bank.h"
#include "FrameCodec.h"
#include "HostPort.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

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

}  // namespace
