// The programmer's state machine as the host sees it through the status
// reply: target sense and connection, busy target operations, its own
// auto-programming sequence, the system error an operation ends with, the
// host-driven mode, the wait for the target's removal, the analogue inputs,
// the target I/O pins, the firmware version and the serial number.
#include "ExchangeScenario.h"

#include <gtest/gtest.h>

namespace {

enum Command : uint8_t {
    ResetQvr = 0,
    ResetErrors = 3,
    LoadConfig = 4,
    TargetIoRead = 10,
    TargetOn = 12,
    TargetSense = 13,
    TargetErase = 16,
    TargetProg = 18,
    TargetLock = 20,
    TargetAutoProg = 21,
    Version = 29,
    ReadTopFlash = 49,
    GoWaitDisconnect = 51,
    ReadA2dValue = 52,
    ForceGoWaitDisconnect = 56,
    GoImmediateProg = 59,
    GoAutoInit = 60,
    KispFlashWrite = 30,
    KispSetAddress = 34,
    KispIspInit = 39,
    GoKeldispMode = 46,
};

// A configuration data block of 106 bytes whose sum is 0 (or 1 when spoilt).
Bytes configBlock(bool consistent = true)
{
    Bytes block(106, 0x11);
    block[105] = static_cast<uint8_t>(-(105 * 0x11) + (consistent ? 0 : 1));
    return block;
}

// The 32 top flash bytes with a serial number at bytes 4-7.
Bytes topFlash(uint32_t serial)
{
    Bytes top(32, 0xFF);
    for (size_t i = 0; i < 4; ++i)
        top[4 + i] = static_cast<uint8_t>(serial >> (8 * i));
    return top;
}

TEST(SimulatedProgrammer, ShowsItsWorkInTheStatusReply)
{
    const std::vector<Scenario> scenarios = {
        {"a board is sensed once connected, and a reset keeps it",
         {
             exchange(TargetSense, Ack),
             status({0, 0, 4, 0}),
             status({0, 0, 4, 0}),
             change([](sim::Bank& b) { b.connectTarget('0', true); }),
             status({0, 0, 1, 0x40}),
             exchange(ResetQvr, Ack, {0xAA, 0x55}),
             status({0, 0, 1, 0x40}),
             exchange(TargetSense, Ack),  // the board is already there
             status({0, 0, 1, 0x40}),
         }},
        {"a target operation is busy for its polls",
         {
             exchange(TargetProg, Ack),
             status({0, 0, 23, 0}),
             status({0, 0, 23, 0}),
             status({0, 0, 1, 0}),
             change([](sim::Bank& b) { b.setBusyPolls('0', 1); }),
             exchange(TargetErase, Ack),
             status({0, 0, 13, 0}),
             status({0, 0, 1, 0}),
             change([](sim::Bank& b) { b.setBusyPolls('0', 0); }),
             exchange(TargetLock, Ack),
             status({0, 0, 1, 0}),
         }},
        {"an operation ends with the system error set for it",
         {
             change([](sim::Bank& b) {
                 b.setCommandError('0', TargetProg, 47);
                 b.setCommandError('0', TargetOn, 12);
             }),
             exchange(TargetProg, Ack),
             status({0, 0, 23, 0}),
             status({0, 0, 23, 0}),
             status({0, 47, 1, 0}),
             exchange(ResetErrors, Ack),
             status({0, 0, 1, 0}),
             exchange(TargetOn, Ack),  // no busy state: the error shows at once
             status({0, 12, 1, 0}),
             change([](sim::Bank& b) { b.setCommandError('0', TargetOn, 0); }),
             exchange(ResetQvr, Ack, {0xAA, 0x55}),
             exchange(TargetOn, Ack),
             status({0, 0, 1, 0}),
         }},
        {"the wait for the board's removal",
         {
             change([](sim::Bank& b) { b.connectTarget('0', true); }),
             exchange(GoWaitDisconnect, Ack),
             status({0, 0, 37, 0x40}),
             change([](sim::Bank& b) { b.connectTarget('0', false); }),
             status({0, 0, 1, 0}),
             exchange(ForceGoWaitDisconnect, Ack),  // nothing to wait for
             status({0, 0, 1, 0}),
         }},
        {"analogue inputs and target I/O pins",
         {
             change([](sim::Bank& b) {
                 b.setAnalogue('0', 2, 0x1234);
                 b.setTargetIo('0', {0x01, 0x02, 0x03});
             }),
             exchange(ReadA2dValue, Bytes{0x12, 0x34}, {2}),
             exchange(ReadA2dValue, Bytes{0x00, 0x00}, {0}),
             exchange(ReadA2dValue, Nak),
             exchange(TargetIoRead, Bytes{0x01, 0x02, 0x03}),
         }},
        {"a project is chosen by a page or by a consistent block",
         {
             exchange(LoadConfig, Ack, {0x00, 0x02}),
             exchange(LoadConfig, Ack, configBlock()),
             exchange(LoadConfig, Nak, {0x00, 0x00}),
             exchange(LoadConfig, Nak, configBlock(false)),
             exchange(LoadConfig, Nak, {0x02}),
             exchange(TargetAutoProg, Nak, configBlock(false)),
             exchange(GoAutoInit, Nak),
             status({0, 0, 1, 0}),
         }},
        {"auto-programming runs the programmer's own sequence",
         {
             change([](sim::Bank& b) { b.setBusyPolls('0', 1); }),
             exchange(TargetAutoProg, Ack, {0x00, 0x05}),
             status({0, 0, 31, 0}),
             status({0, 0, 5, 0}),
             status({0, 0, 13, 0}),
             status({0, 0, 21, 0}),
             status({0, 0, 23, 0}),
             status({0, 0, 24, 0}),
             status({0, 0, 26, 0}),
             status({0, 0, 29, 0}),
             status({0, 0, 1, 0}),
             change([](sim::Bank& b) {
                 b.setBusyPolls('0', 2);
                 b.setCommandError('0', GoImmediateProg, 47);
             }),
             exchange(GoImmediateProg, Ack, configBlock()),
             status({0, 0, 45, 0}),
             status({0, 0, 45, 0}),
             status({0, 0, 5, 0}),
             change([](sim::Bank& b) { b.setBusyPolls('0', 0); }),
             exchange(ResetQvr, Ack, {0xAA, 0x55}),
             exchange(GoImmediateProg, Ack, {0x00, 0x05}),  // over at once, with its error
             status({0, 47, 1, 0}),
         }},
        {"the host-driven mode, the version and the serial number",
         {
             exchange(GoAutoInit, Ack, configBlock()),
             status({0, 0, 33, 0}),
             exchange(GoAutoInit, Ack, {0x00, 0x03}),
             exchange(Version, Bytes{'4', '1', '0', 'P'}),
             exchange(ReadTopFlash, topFlash(1000 + '0')),
             change([](sim::Bank& b) {
                 b.setVersion('0', {'3', '0', '4', 'M'});
                 b.setSerialNumber('0', 0x12345678);
             }),
             exchange(Version, Bytes{'3', '0', '4', 'M'}),
             exchange(ReadTopFlash, topFlash(0x12345678)),
         }},
        {"a fault for one command waits for that command",
         {
             change([](sim::Bank& b) { b.injectFault('0', {sim::Fault::Silence, 1, 0, 0, TargetOn}); }),
             status({0, 0, 1, 0}),
             exchange(TargetOn, std::nullopt),
             status({0, 0, 1, 0}),
             exchange(TargetOn, Ack),
         }},
    };
    for (const Scenario& scenario : scenarios)
        runScenario(scenario);
}

// A real programmer's time passes whether the host polls or not. Long
// times keep a state for the whole scenario; a state's end is looked for
// only after more than its time has passed, so a loaded machine never
// turns a scenario.
TEST(SimulatedProgrammer, KeepsARealProgrammersTime)
{
    const auto modeChange = [](int ms) { return change([ms](sim::Bank& b) { b.setModeChangeTime('0', ms); }); };
    const auto busyTime = [](int command, int ms) {
        return change([command, ms](sim::Bank& b) { b.setBusyTime('0', ms, command); });
    };
    const std::vector<Scenario> scenarios = {
        {"into the host-driven mode through state 36 for the mode change's time",
         {
             modeChange(60000),
             exchange(GoKeldispMode, Ack),
             status({0, 0, 36, 0}),
             exchange(KispIspInit, Nak),  // still on its way into the mode
             status({0, 0, 36, 0}),
             modeChange(30),
             exchange(GoKeldispMode, Ack),  // asked again on the way: the change starts again
             pause(60),
             status({0, 0, 33, 0}),
             modeChange(60000),
             exchange(TargetOn, Ack),  // powering the target in the mode sets it up again
             status({0, 0, 36, 0}),
             exchange(ResetQvr, Ack, {0xAA, 0x55}),
             status({0, 0, 1, 0}),
             exchange(TargetOn, Ack),  // outside the mode no state changes
             status({0, 0, 1, 0}),
             exchange(GoAutoInit, Ack, {0x00, 0x02}),
             status({0, 0, 36, 0}),
         },
         sim::Timing::Real},
        {"busy for its stated time, however often polled, and over without a poll",
         {
             busyTime(TargetErase, 60000),
             exchange(TargetErase, Ack),
             status({0, 0, 13, 0}),
             status({0, 0, 13, 0}),
             status({0, 0, 13, 0}),
             exchange(ResetQvr, Ack, {0xAA, 0x55}),
             busyTime(TargetProg, 30),
             exchange(TargetProg, Ack),
             pause(60),
             status({0, 0, 1, 0}),
             // Each step of its own run takes the time of its work.
             busyTime(-1, 10),
             exchange(TargetAutoProg, Ack, {0x00, 0x05}),
             pause(200),
             status({0, 0, 1, 0}),
             change([](sim::Bank& b) { EXPECT_EQ(b.completedRuns('0'), 1); }),
         },
         sim::Timing::Real},
    };
    for (const Scenario& scenario : scenarios)
        runScenario(scenario);
}

TEST(SimulatedProgrammer, AnswersAPageWriteOnceThePageIsWritten)
{
    sim::Bank bank;
    bank.addProgrammer('0');
    bank.connectTarget('0', true);
    bank.setModeChangeTime('0', 0);
    bank.setBusyTime('0', 100, KispFlashWrite);
    HostPort host(bank.portPath());
    const auto answered = [&](uint8_t command, const Bytes& data) {
        host.write(sim::encodeCommand('0', command, data));
        return host.readReply().data;
    };
    ASSERT_EQ(answered(GoKeldispMode, {}), Ack);
    ASSERT_EQ(answered(KispIspInit, {}).at(0), 0x06);
    ASSERT_EQ(answered(KispSetAddress, {0x00, 0x00}), Ack);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(answered(KispFlashWrite, {0x12, 0x34}), Ack);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(bank.targetFlash('0')[0], 0x12);
}

}  // namespace
