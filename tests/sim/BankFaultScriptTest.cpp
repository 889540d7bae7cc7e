// A node's scripted fault sequence, step after step on the real tty, and a
// busy programmer that takes real time.
#include "Bank.h"
#include "FrameCodec.h"
#include "HostPort.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using Bytes = std::vector<uint8_t>;
using sim::Fault;

enum Command : uint8_t {
    SystemStatus = 1,
    ClearCommsErrors = 2,
    ResetErrors = 3,
    TargetErase = 16,
};

Bytes command(uint8_t code)
{
    return sim::encodeCommand('0', code, {});
}

TEST(BankFaultScript, EachStepWaitsForTheOneBeforeAndCountsItsOwnCommand)
{
    // Every acknowledgement of "0" is 30 02 06 03 43 35, a NAK 30 02 15 03 42 36.
    const Bytes ack = hexBytes("30 02 06 03 43 35");
    const Bytes nak = hexBytes("30 02 15 03 42 36");
    sim::Bank bank;
    bank.addProgrammer('0');
    HostPort host(bank.portPath());
    // The reset of the errors lost, then the second clearing of the comms
    // errors after it cut short, then the next reset of the errors refused.
    bank.scriptFaults('0', {{Fault::Silence, 1, 0, 0, ResetErrors},
                            {Fault::CutOff, 1, 2, 0, ClearCommsErrors, 1},
                            {Fault::Refused, 1, 0, 0, ResetErrors}});
    struct Exchange {
        const char* what;
        uint8_t code;
        Bytes reply;
    };
    const Exchange exchanges[] = {
        {"before the first step's command: untouched", ClearCommsErrors, ack},
        {"first step: lost", ResetErrors, {}},
        {"second step lets one through", ClearCommsErrors, ack},
        {"second step: cut", ClearCommsErrors, hexBytes("30 02")},
        {"third step: refused", ResetErrors, nak},
        {"the sequence is over", ResetErrors, ack},
    };
    for (const Exchange& exchange : exchanges) {
        SCOPED_TRACE(exchange.what);
        if (exchange.code == ResetErrors)
            bank.setStatus('0', {0, 9, 1, 0});
        host.write(command(exchange.code));
        EXPECT_EQ(host.read(exchange.reply.empty() ? 64 : exchange.reply.size(), exchange.reply.size() == 6 ? 5000 : 300),
                  exchange.reply);
        // A lost reply comes after the command was carried out, a refusal
        // carries nothing out.
        if (exchange.code == ResetErrors) {
            EXPECT_EQ(bank.status('0')[1], exchange.reply == nak ? 9 : 0);
        }
    }
    EXPECT_EQ(bank.scriptedFaultsLeft('0'), 0u);
    // The record names each fault put on the line and the frame it spoilt.
    const std::vector<sim::Frame> frames = bank.frames();
    const std::vector<sim::InjectedFault> injected = bank.injectedFaults();
    ASSERT_EQ(injected.size(), 3u);
    const std::pair<size_t, Fault> expected[] = {{1, Fault::Silence}, {3, Fault::CutOff}, {4, Fault::Refused}};
    for (size_t i = 0; i < injected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(injected[i].frame, expected[i].first);
        EXPECT_EQ(injected[i].kind, expected[i].second);
        EXPECT_EQ(injected[i].address, '0');
        ASSERT_LT(injected[i].frame, frames.size());
        EXPECT_EQ(injected[i].command, frames[injected[i].frame].command);
        EXPECT_EQ(injected[i].at, frames[injected[i].frame].at);
    }
    EXPECT_EQ(bank.injectedFaults(2).size(), 1u);
    EXPECT_EQ(bank.frames(4).size(), frames.size() - 4);

    bank.scriptFaults('0', {{Fault::DamagedRequest, 1, 0, 0, ResetErrors}});
    bank.clearFaults('0');
    host.write(command(ResetErrors));
    EXPECT_EQ(host.read(ack.size()), ack);
    EXPECT_THROW(bank.scriptFaults('0', {{Fault::Silence, 0}}), std::invalid_argument);
    EXPECT_THROW(bank.scriptFaults('0', {{Fault::Silence, 1, 0, 0, -1, -1}}), std::invalid_argument);
}

TEST(BankBusyTime, ABusyProgrammerTakesItsTimeHoweverOftenItIsPolled)
{
    sim::Bank bank;
    bank.addProgrammer('0');
    bank.setBusyPolls('0', 0);
    bank.setBusyTime('0', 300, TargetErase);
    HostPort host(bank.portPath());
    const auto start = std::chrono::steady_clock::now();
    host.write(command(TargetErase));
    ASSERT_TRUE(host.readReply().complete);
    int polls = 0;
    for (Bytes status{0, 0, 13, 0}; status[2] == 13; ++polls) {
        host.write(command(SystemStatus));
        const Reply reply = host.readReply();
        ASSERT_TRUE(reply.complete);
        status = reply.data;
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_GT(polls, 1);
}

}  // namespace
