#include "Bank.h"
#include "ComPort.h"
#include "EventLoop.h"

#include <gtest/gtest.h>

namespace {

TEST(ComPort, MovesEveryByteValueUnchanged)
{
    sim::Bank bank;
    platform::ComPort port;
    port.SetPortName(QString::fromStdString(bank.portPath()));
    port.SetBaud(115200);
    port.SetOpen(true);
    EXPECT_EQ(port.PortDisplayName(), QString::fromStdString(bank.portPath()));

    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<uint8_t>(i);
    bank.sendRaw(all);
    std::vector<uint8_t> got;
    while (got.size() < all.size() && port.WaitForInput(2000))
        while (port.CharReady())
            got.push_back(port.GetChar());
    EXPECT_EQ(got, all);

    port.PutBlock(all);
    for (int i = 0; i < 200 && bank.received().size() < all.size(); ++i)
        platform::WaitWithEvents(10);
    EXPECT_EQ(bank.received(), all);
}

TEST(ComPort, AMissingPortIsABadId)
{
    platform::ComPort port;
    port.SetComNumber(250);
    EXPECT_EQ(port.PortDisplayName(), "COM250");
    EXPECT_THROW(port.SetOpen(true), platform::EBadId);
    EXPECT_THROW(port.CharReady(), platform::EBadId);  // opened on first use
    port.AutoOpen = false;
    EXPECT_THROW(port.CharReady(), platform::EComPortError);
}

}  // namespace
