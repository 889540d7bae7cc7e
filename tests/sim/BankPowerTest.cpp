// What the simulated bank's programmers do besides answering: lose their
// power part way and start again from their power-on state, listen only at
// the line rate each was told, and refuse a share of the frames they hear.
#include "Bank.h"
#include "FrameCodec.h"
#include "HostPort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using Bytes = std::vector<uint8_t>;

enum Command : uint8_t {
    SystemStatus = 1,
    PageWrite = 5,
    ChangeBaudRate = 61,
};

const Bytes Ack{0x06};
const Bytes Nak{0x15};
const Bytes WaitingStatus{0, 0, 1, 0};
constexpr uint8_t To115200 = 3;

Bytes command(char address, uint8_t code, const Bytes& data = {})
{
    return sim::encodeCommand(address, code, data);
}

// Page `page` filled with `fill`, to one programmer or (';') to all.
Bytes pageWrite(char address, uint16_t page, uint8_t fill)
{
    Bytes data(256, fill);
    data.push_back(uint8_t(page >> 8));
    data.push_back(uint8_t(page & 0xFF));
    return command(address, PageWrite, data);
}

// The programmer gives no reply at all.
bool noReply(HostPort& host)
{
    return host.read(1, 300).empty();
}

class BankPowerTest : public ::testing::Test {
protected:
    BankPowerTest()
    {
        bank.addProgrammer('0');
        bank.addProgrammer('1');
    }

    sim::Bank bank;
    HostPort host{bank.portPath()};
};

// Kept to their own rates, a programmer moved to 115200 hears the host only
// while the host's end runs at that rate too, broadcasts included; the
// others only while it runs at theirs.
TEST_F(BankPowerTest, EachProgrammerHearsOnlyAtItsOwnLineRate)
{
    bank.keepOwnLineRates(true);
    host.write(command('0', ChangeBaudRate, {To115200}));
    EXPECT_EQ(host.readReply().data, Ack);
    EXPECT_EQ(bank.programmerBaud('0'), 115200);
    host.write(command('0', SystemStatus));
    EXPECT_TRUE(noReply(host));
    host.write(command('1', SystemStatus));
    EXPECT_EQ(host.readReply().data, WaitingStatus);

    host.setBaud(115200);
    host.write(command('0', SystemStatus));
    EXPECT_EQ(host.readReply().data, WaitingStatus);
    host.write(command('1', SystemStatus));
    EXPECT_TRUE(noReply(host));
    const Bytes before = bank.page('1', 3);
    host.write(pageWrite(';', 3, 0x33));
    host.write(command('0', SystemStatus));
    EXPECT_EQ(host.readReply().data, WaitingStatus);
    EXPECT_EQ(bank.page('0', 3), Bytes(256, 0x33));
    EXPECT_EQ(bank.page('1', 3), before);
}

// A programmer that loses its power at a page write keeps the part of the
// page it wrote over an erased one, hears nothing for its time, and comes
// back as switched on: no errors, waiting, at 38400 baud, its EEPROM kept.
// At a broadcast it takes nothing of it while the others do.
TEST_F(BankPowerTest, AProgrammerThatLosesItsPowerStartsAgainFromItsPowerOnState)
{
    bank.keepOwnLineRates(true);
    bank.setEeprom('0', 0x0A, {4, 0});
    host.write(command('0', ChangeBaudRate, {To115200}));
    EXPECT_EQ(host.readReply().data, Ack);
    host.setBaud(115200);
    bank.setStatus('0', {0, 9, 1, 0});
    sim::FaultSpec powerLost{sim::Fault::Restarted};
    powerLost.command = PageWrite;
    powerLost.after = 1;
    powerLost.bytes = 100;
    powerLost.ms = 300;
    bank.scriptFaults('0', {powerLost});
    host.write(pageWrite('0', 1, 0x31));
    EXPECT_EQ(host.readReply().data, Ack);
    const auto start = std::chrono::steady_clock::now();
    host.write(pageWrite('0', 2, 0x32));
    EXPECT_TRUE(noReply(host));
    while (bank.silent('0'))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));

    host.write(command('0', SystemStatus));
    EXPECT_TRUE(noReply(host));
    host.setBaud(38400);
    host.write(command('0', SystemStatus));
    EXPECT_EQ(host.readReply().data, WaitingStatus);
    EXPECT_EQ(bank.page('0', 1), Bytes(256, 0x31));
    Bytes halfWritten(256, 0xFF);
    std::fill(halfWritten.begin(), halfWritten.begin() + 100, 0x32);
    EXPECT_EQ(bank.page('0', 2), halfWritten);
    EXPECT_EQ(bank.eeprom('0', 0x0A, 2), (Bytes{4, 0}));

    powerLost.after = 0;
    powerLost.bytes = 0;
    powerLost.ms = 0;
    bank.scriptFaults('0', {powerLost});
    const Bytes before = bank.page('0', 3);
    host.write(pageWrite(';', 3, 0x33));
    host.write(command('1', SystemStatus));
    EXPECT_EQ(host.readReply().data, WaitingStatus);
    EXPECT_EQ(bank.page('0', 3), before);
    EXPECT_EQ(bank.page('1', 3), Bytes(256, 0x33));
    const std::vector<sim::InjectedFault> faults = bank.injectedFaults();
    EXPECT_EQ(std::count_if(faults.begin(), faults.end(),
                            [](const sim::InjectedFault& fault) { return fault.kind == sim::Fault::Restarted; }),
              2);
}

// A programmer refusing every frame answers NAK and carries nothing out,
// and takes a broadcast it refuses as if it never came; a share of 0 ends
// it. A refusal scripted for a broadcast is that one's alone. The frames a
// share refuses follow from its seed.
TEST_F(BankPowerTest, AProgrammerRefusesItsShareOfTheFramesItHears)
{
    const Bytes before = bank.page('0', 4);
    bank.setRefusals('0', 1, 7);
    host.write(pageWrite('0', 4, 0x44));
    EXPECT_EQ(host.readReply().data, Nak);
    host.write(pageWrite(';', 5, 0x55));
    host.write(command('1', SystemStatus));
    EXPECT_EQ(host.readReply().data, WaitingStatus);
    EXPECT_EQ(bank.page('0', 4), before);
    EXPECT_NE(bank.page('0', 5), Bytes(256, 0x55));
    EXPECT_EQ(bank.page('1', 5), Bytes(256, 0x55));
    const std::vector<sim::InjectedFault> faults = bank.injectedFaults();
    EXPECT_EQ(std::count_if(faults.begin(), faults.end(),
                            [](const sim::InjectedFault& fault) {
                                return fault.address == '0' && fault.kind == sim::Fault::Refused;
                            }),
              2);

    bank.setRefusals('0', 0, 0);
    host.write(pageWrite('0', 4, 0x44));
    EXPECT_EQ(host.readReply().data, Ack);
    EXPECT_EQ(bank.page('0', 4), Bytes(256, 0x44));

    // A refusal scripted for a broadcast page: that one alone.
    sim::FaultSpec refusal{sim::Fault::Refused};
    refusal.command = PageWrite;
    refusal.after = 1;
    bank.scriptFaults('0', {refusal});
    host.write(pageWrite(';', 6, 0x66));
    host.write(pageWrite(';', 7, 0x77));
    host.write(pageWrite(';', 8, 0x88));
    host.write(command('1', SystemStatus));
    EXPECT_EQ(host.readReply().data, WaitingStatus);
    EXPECT_EQ(bank.page('0', 6), Bytes(256, 0x66));
    EXPECT_NE(bank.page('0', 7), Bytes(256, 0x77));
    EXPECT_EQ(bank.page('0', 8), Bytes(256, 0x88));
    EXPECT_EQ(bank.page('1', 7), Bytes(256, 0x77));

    const auto refusedFrames = [this] {
        bank.setRefusals('1', 0.5, 99);
        std::vector<bool> refused;
        for (int asked = 0; asked < 24; ++asked) {
            host.write(command('1', SystemStatus));
            refused.push_back(host.readReply().data == Nak);
        }
        return refused;
    };
    const std::vector<bool> first = refusedFrames();
    EXPECT_EQ(refusedFrames(), first);
    EXPECT_NE(std::count(first.begin(), first.end(), true), 0);
    EXPECT_NE(std::count(first.begin(), first.end(), false), 0);
}

}  // namespace
