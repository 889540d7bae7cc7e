#include "Bank.h"
#include "FrameCodec.h"
#include "HostPort.h"
#include "ProductionLine.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The host auto-programs the board on programmer "0" to its end.
void autoProgram(sim::Bank& bank, HostPort& host)
{
    constexpr uint8_t TargetAutoProg = 21;
    constexpr uint8_t SystemStatus = 1;
    bank.setBusyPolls('0', 0);
    host.write(sim::encodeCommand('0', TargetAutoProg, {0x00, 0x01}));
    ASSERT_EQ(host.readReply().data, std::vector<uint8_t>{0x06});
    while (bank.completedRuns('0') == 0) {
        host.write(sim::encodeCommand('0', SystemStatus, {}));
        ASSERT_TRUE(host.readReply().complete);
    }
}

TEST(ProductionLine, LoadsWaitsForTheRunAndUnloads)
{
    sim::Bank bank;
    bank.addProgrammer('0');
    bank.addProgrammer('1');
    HostPort host(bank.portPath());
    const auto start = sim::ProductionLine::Clock::now();
    sim::ProductionLine line(bank, {'0', '1'}, 1000ms, start);

    line.step(start);
    EXPECT_TRUE(bank.targetConnected('0'));
    EXPECT_FALSE(bank.targetConnected('1'));  // the operator walks along the bank
    line.step(start + 250ms);
    EXPECT_TRUE(bank.targetConnected('1'));

    // A board stays on until its programmer has auto-programmed it, then
    // comes off after the handling time and the next goes on after another.
    line.step(start + 10s);
    EXPECT_TRUE(bank.targetConnected('0'));
    autoProgram(bank, host);
    line.step(start + 11s);
    EXPECT_TRUE(bank.targetConnected('0'));
    line.step(start + 12s);
    EXPECT_FALSE(bank.targetConnected('0'));
    line.step(start + 13s);
    EXPECT_TRUE(bank.targetConnected('0'));
    EXPECT_TRUE(bank.targetConnected('1'));
}

}  // namespace
