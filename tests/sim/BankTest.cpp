#include "Bank.h"
#include "FrameCodec.h"
#include "HostPort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;

enum Command : uint8_t {
    ResetQvr = 0,
    SystemStatus = 1,
    ClearCommsErrors = 2,
    ResetErrors = 3,
    PageWrite = 5,
    PageRead = 6,
    PassthroughInit = 22,
    PassthroughWrite = 23,
    PassthroughRead = 24,
};

const Bytes Ack{0x06};
const Bytes WaitingStatus{0, 0, 1, 0};

Bytes command(char address, uint8_t code, const Bytes& data = {})
{
    return sim::encodeCommand(address, code, data);
}

Bytes withBadChecksum(Bytes frame)
{
    frame.back() = frame.back() == '0' ? '1' : '0';
    return frame;
}

Bytes text(const std::string& characters)
{
    return {characters.begin(), characters.end()};
}

// Programmers "0", "1" and "A" and a multiplexer "F".
void addNodes(sim::Bank& bank)
{
    for (char address : {'0', '1', 'A'})
        bank.addProgrammer(address);
    bank.addMultiplexer('F');
}

// Waits until the node hears again; how long since `start` it was silent.
std::chrono::steady_clock::duration silentSince(const sim::Bank& bank, char address, std::chrono::steady_clock::time_point start)
{
    while (bank.silent(address))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::chrono::steady_clock::now() - start;
}

class BankTest : public ::testing::Test {
protected:
    BankTest() { addNodes(bank); }

    sim::Bank bank;
    HostPort host{bank.portPath()};
};

TEST_F(BankTest, RecordsEveryFrameAsItCameOffTheLine)
{
    EXPECT_FALSE(bank.waitForFrames(1, 50));

    const Bytes noise = text("xyz");
    const std::vector<sim::Frame> sent = {
        {'0', SystemStatus, {}, hexBytes("04 04 30 30 21 02 03 44 41"), true, {}},
        {';', ResetQvr, {0xAA, 0x55}, hexBytes("04 04 3B 3B 20 02 AA 55 03 44 43"), true, {}},
        {'A', PageRead, {0x00, 0x03}, hexBytes("04 04 41 41 26 02 05 00 05 03 03 43 38"), true, {}},
        {'0', SystemStatus, {}, hexBytes("04 04 30 30 21 02 03 44 42"), false, {}},
    };
    Bytes everything = noise;
    host.write(noise);
    for (const sim::Frame& frame : sent) {
        host.write(frame.raw);
        everything.insert(everything.end(), frame.raw.begin(), frame.raw.end());
    }

    ASSERT_TRUE(bank.waitForFrames(sent.size(), 5000));
    const std::vector<sim::Frame> recorded = bank.frames();
    ASSERT_EQ(recorded.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(recorded[i].address, sent[i].address);
        EXPECT_EQ(recorded[i].command, sent[i].command);
        EXPECT_EQ(recorded[i].data, sent[i].data);
        EXPECT_EQ(recorded[i].raw, sent[i].raw);
        EXPECT_EQ(recorded[i].checksumOk, sent[i].checksumOk);
    }
    EXPECT_EQ(bank.received(), everything);

    bank.clearFrames();
    EXPECT_TRUE(bank.frames().empty());
    EXPECT_TRUE(bank.received().empty());
}

// Each step sends a frame; a step with a reply reads it and checks its data.
// An answer where none was due shows up as a wrong reply at the next step.
struct Step {
    Bytes frame;
    std::optional<Bytes> reply;
};

struct Script {
    const char* what;
    std::function<void(sim::Bank&)> setUp;
    std::vector<Step> steps;
};

TEST(BankScripts, AnswerEachExchange)
{
    const std::vector<Script> scripts = {
        {"status and error bytes",
         [](sim::Bank& b) { b.setStatus('0', {3, 7, 4, 1}); },
         {
             {command('0', SystemStatus), Bytes{3, 7, 4, 1}},
             {command('0', ClearCommsErrors), Ack},
             {command('0', SystemStatus), Bytes{0, 7, 4, 1}},
             {command('0', ResetErrors), Ack},
             {command('0', SystemStatus), Bytes{0, 0, 4, 1}},
             {command('0', ResetQvr, {0xAA, 0x55}), Ack},
             {command('0', SystemStatus), WaitingStatus},
             {command('1', 50), Ack},  // a command without its own answer
         }},
        {"frames nobody answers",
         [](sim::Bank& b) {
             b.setStatus('0', {0, 9, 5, 0});
             b.setStatus('1', {0, 9, 5, 0});
         },
         {
             {command(';', ResetQvr, {0xAA, 0x55}), std::nullopt},
             {command('Z', SystemStatus), std::nullopt},
             {withBadChecksum(command('0', SystemStatus)), std::nullopt},
             {command('0', SystemStatus), Bytes{14, 0, 1, 0}},
             {command('1', SystemStatus), WaitingStatus},
             {withBadChecksum(command(';', ResetErrors)), std::nullopt},
             {command('1', SystemStatus), Bytes{14, 0, 1, 0}},
         }},
        {"a damaged request is noted, not carried out and not answered",
         [](sim::Bank& b) {
             b.setStatus('0', {0, 9, 5, 0});
             b.setStatus('1', {0, 9, 5, 0});
             b.injectFault('0', {sim::Fault::DamagedRequest, 1, 0, 0, ResetErrors});
             b.injectFault('1', {sim::Fault::DamagedRequest});
         },
         {
             {command('0', SystemStatus), Bytes{0, 9, 5, 0}},  // the fault waits for its command
             {command('0', ResetErrors), std::nullopt},
             {command('0', SystemStatus), Bytes{14, 9, 5, 0}},
             {command('0', ResetErrors), Ack},
             {command('0', SystemStatus), Bytes{14, 0, 5, 0}},
             {command(';', ResetErrors), std::nullopt},  // reaches "1" damaged
             {command('1', SystemStatus), Bytes{14, 9, 5, 0}},
         }},
        {"a fixed reply wins over the usual answer",
         [](sim::Bank& b) { b.setReply('0', SystemStatus, {9, 8}); },
         {
             {command('0', SystemStatus), Bytes{9, 8}},
             {command('1', SystemStatus), WaitingStatus},
         }},
        {"multiplexer trigger, status and read",
         [](sim::Bank& b) {
             b.queueBarcode('F', 2, "ABC123");
             b.setScannerSilent('F', 3, true);
         },
         {
             {command('F', SystemStatus), Bytes(6, 0)},
             {command('F', PassthroughRead, {2}), Bytes{0}},
             {command('F', PassthroughWrite, text("\x02<1>")), Ack},
             {command('F', SystemStatus), Bytes{0, 0, 0, 0x04, 0, 0}},
             {command('F', PassthroughRead, {2}), text(std::string("1 ABC123") + '\0')},
             {command('F', SystemStatus), Bytes(6, 0)},
             {command('F', PassthroughWrite, text("\x04<1>")), Ack},
             {command('F', SystemStatus), Bytes{0, 0, 0, 0, 0, 0x04}},
             {command('F', PassthroughRead, {4}), text(std::string("1 NR") + '\0')},
             {command('F', PassthroughWrite, text("\x03<1>")), Ack},  // the silent scanner
             {command('F', SystemStatus), Bytes(6, 0)},
             {command('F', PassthroughRead, {3}), Bytes{0}},
         }},
        {"numbered codes once the queue is empty, one count for the four scanners",
         [](sim::Bank& b) {
             b.queueBarcode('F', 1, "ABC123");
             b.numberBarcodes('F', "UNIT");
         },
         {
             {command('F', PassthroughWrite, text("\x01<1>")), Ack},
             {command('F', PassthroughRead, {1}), text(std::string("1 ABC123") + '\0')},
             {command('F', PassthroughWrite, text("\x01<1>")), Ack},
             {command('F', PassthroughRead, {1}), text(std::string("1 UNIT000001") + '\0')},
             {command('F', PassthroughWrite, text("\x04<1>")), Ack},
             {command('F', PassthroughRead, {4}), text(std::string("1 UNIT000002") + '\0')},
         }},
    };
    for (const Script& script : scripts) {
        SCOPED_TRACE(script.what);
        sim::Bank bank;
        addNodes(bank);
        script.setUp(bank);
        HostPort host(bank.portPath());
        for (size_t i = 0; i < script.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const Step& step = script.steps[i];
            host.write(step.frame);
            if (!step.reply)
                continue;
            const Reply reply = host.readReply();
            ASSERT_TRUE(reply.complete);
            EXPECT_TRUE(reply.checksumOk);
            EXPECT_EQ(reply.address, static_cast<char>(step.frame[2]));
            EXPECT_EQ(reply.data, *step.reply);
        }
    }
}

TEST_F(BankTest, PagesComeBackEscapedWithTheirChecksum)
{
    Bytes counting(256);
    for (size_t i = 0; i < counting.size(); ++i)
        counting[i] = static_cast<uint8_t>(i);
    bank.setPage('A', 0x0003, counting);
    EXPECT_EQ(bank.page('A', 0x0003), counting);

    host.write(hexBytes("04 04 41 41 26 02 05 00 05 03 03 43 38"));
    const Reply set = host.readReply();
    ASSERT_TRUE(set.complete);
    EXPECT_TRUE(set.checksumOk);
    EXPECT_EQ(set.data, counting);
    const Bytes escapedStart = hexBytes("41 02 05 00 05 01 05 02 05 03 05 04 05 05 06 07");
    EXPECT_EQ(Bytes(set.raw.begin(), set.raw.begin() + escapedStart.size()), escapedStart);

    // A page never set holds byte i = page * 7 + i.
    host.write(command('0', PageRead, {0x01, 0x02}));
    const Reply unset = host.readReply();
    ASSERT_TRUE(unset.complete);
    EXPECT_TRUE(unset.checksumOk);
    ASSERT_EQ(unset.data.size(), 256u);
    EXPECT_EQ(unset.data[0], static_cast<uint8_t>(0x0102 * 7));
    EXPECT_EQ(unset.data[255], static_cast<uint8_t>(0x0102 * 7 + 255));
}

TEST(BankFaults, SpoilTheNextRepliesInOrder)
{
    using sim::Fault;
    // RESET_ERRORS to "0" is acknowledged with 30 02 06 03 43 35.
    const std::string good = "30 02 06 03 43 35";
    struct Case {
        const char* what;
        std::vector<sim::FaultSpec> faults;
        std::string spoilt;  // what comes back before the good reply that follows
        int atLeastMs = 0;
    };
    const std::vector<Case> cases = {
        {"silence", {{Fault::Silence}}, ""},
        {"cut off", {{Fault::CutOff, 1, 3}}, "30 02 06"},
        {"wrong address", {{Fault::WrongAddress}}, "31 02 06 03 43 34"},
        {"bad frame", {{Fault::BadFrame}}, "30 07 06 03 43 30"},
        {"corrupt data", {{Fault::CorruptData}}, "30 02 01 06 03 43 34"},
        {"bad checksum", {{Fault::BadChecksum}}, "30 02 06 03 43 36"},
        {"lower-case checksum", {{Fault::LowerCaseChecksum}}, "30 02 06 03 63 35"},
        {"nak twice", {{Fault::Nak, 2}}, "30 02 15 03 42 36  30 02 15 03 42 36"},
        {"delay", {{Fault::Delay, 1, 0, 300}}, good, 300},
        {"two faults, first queued first", {{Fault::CutOff, 1, 2}, {Fault::BadChecksum}}, "30 02  30 02 06 03 43 36"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Bank bank;
        bank.addProgrammer('0');
        HostPort host(bank.portPath());
        int spoiltReplies = 0;
        for (const sim::FaultSpec& fault : c.faults) {
            bank.injectFault('0', fault);
            spoiltReplies += fault.times;
        }
        const Bytes expected = hexBytes(c.spoilt + " " + good);

        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i <= spoiltReplies; ++i)
            host.write(command('0', ResetErrors));
        EXPECT_EQ(host.read(expected.size()), expected);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(c.atLeastMs));
    }
}

// Replies out of step with their requests, each after its command was
// carried out: the bytes the host reads for two requests to "0" (the
// faulted RESET_ERRORS, then SYSTEM_STATUS), the first request's own
// reply included once the fault is over.
TEST(BankFaults, PutRepliesOutOfStepWithTheirRequests)
{
    using sim::Fault;
    const std::string ack = "30 02 06 03 43 35";
    // Comms error 0, the error reset, state 5, flags 0.
    const Bytes status = sim::replyFrame('0', {0, 0, 5, 0}).bytes();
    struct Case {
        const char* what;
        sim::FaultSpec fault;
        std::string before;  // what comes before the two true replies
        std::string between;  // what comes between them
        int atLeastMs = 0;
    };
    sim::FaultSpec stale{Fault::Stale};
    stale.back = 2;
    const std::vector<Case> cases = {
        {"late: the node's next reply follows it", {Fault::Late, 1, 0, 250}, "", "", 250},
        {"held until the next request", {Fault::Held}, "", ""},
        {"doubled", {Fault::Doubled}, "", ack},
        {"after a copy of the reply before the last", stale, "30 02 15 03 42 36", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Bank bank;
        bank.addProgrammer('0');
        bank.setStatus('0', {0, 7, 5, 0});
        HostPort host(bank.portPath());
        // Two earlier replies: a NAK for a refused page read, then an
        // acknowledgement.
        host.write(command('0', PageRead));
        host.write(command('0', ClearCommsErrors));
        ASSERT_EQ(host.read(12), hexBytes("30 02 15 03 42 36 " + ack));
        bank.injectFault('0', c.fault);
        const auto start = std::chrono::steady_clock::now();
        host.write(command('0', ResetErrors));
        // A held reply has not come by now; the others have, or are late.
        if (c.fault.kind == Fault::Held)
            EXPECT_TRUE(host.read(1, 100).empty());
        host.write(command('0', SystemStatus));
        Bytes expected = hexBytes(c.before + " " + ack + " " + c.between);
        expected.insert(expected.end(), status.begin(), status.end());
        EXPECT_EQ(host.read(expected.size(), 3000), expected);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(c.atLeastMs));
        // Carried out however its reply came: the error is reset.
        ASSERT_EQ(bank.injectedFaults().size(), 1u);
        EXPECT_EQ(bank.injectedFaults()[0].kind, c.fault.kind);
        EXPECT_TRUE(host.read(1, 50).empty());
    }
}

// While one node's reply is late the bank goes on answering the others at
// once.
TEST_F(BankTest, ALateReplyHoldsUpNoOtherNode)
{
    bank.injectFault('0', {sim::Fault::Late, 1, 0, 300});
    const auto start = std::chrono::steady_clock::now();
    host.write(command('0', ResetErrors));
    host.write(command('1', ResetErrors));
    const Reply first = host.readReply();
    ASSERT_TRUE(first.complete);
    EXPECT_EQ(first.address, '1');
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    const Reply late = host.readReply();
    ASSERT_TRUE(late.complete);
    EXPECT_EQ(late.address, '0');
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

// A programmer unplugged for a while: it answers nothing and carries
// nothing out, broadcasts included, while the others go on; brought back,
// it answers as it was.
TEST_F(BankTest, ASilentProgrammerHearsNothingUntilItIsBack)
{
    bank.setStatus('0', {0, 9, 5, 0});
    bank.setSilent('0', true);
    EXPECT_TRUE(bank.silent('0'));
    host.write(command('0', ResetErrors));
    host.write(command(';', ResetErrors));
    host.write(withBadChecksum(command('0', ResetErrors)));
    host.write(command('1', SystemStatus));
    const Reply other = host.readReply();
    ASSERT_TRUE(other.complete);
    EXPECT_EQ(other.address, '1');
    ASSERT_TRUE(bank.waitForFrames(4, 1000));
    // Each frame addressed to it is recorded as a reply lost.
    const std::vector<sim::InjectedFault> lost = bank.injectedFaults();
    ASSERT_EQ(lost.size(), 2u);
    for (const sim::InjectedFault& fault : lost) {
        EXPECT_EQ(fault.address, '0');
        EXPECT_EQ(fault.kind, sim::Fault::Silence);
    }

    bank.setSilent('0', false);
    EXPECT_FALSE(bank.silent('0'));
    host.write(command('0', SystemStatus));
    const Reply status = host.readReply();
    ASSERT_TRUE(status.complete);
    // Neither reset reached it, nor did the damaged request note a comms error.
    EXPECT_EQ(status.data, (Bytes{0, 9, 5, 0}));
}

// Unplugged at a chosen frame of a fault sequence: that frame and the
// ones after it are not heard until the time is up, then it answers as it
// was. A programmer told to answer a damaged frame with NAK still notes
// the comms error and carries nothing out.
TEST_F(BankTest, AProgrammerUnpluggedAtAFrameComesBackByItselfAndADamagedFrameMayGetANak)
{
    sim::FaultSpec unplug{sim::Fault::Unplugged};
    unplug.command = ResetErrors;
    unplug.after = 1;
    unplug.ms = 300;
    bank.scriptFaults('0', {unplug});
    bank.setStatus('0', {0, 9, 1, 0});
    host.write(command('0', ResetErrors));
    EXPECT_EQ(host.readReply().data, Ack);
    bank.setStatus('0', {0, 9, 1, 0});
    const auto start = std::chrono::steady_clock::now();
    host.write(command('0', ResetErrors));
    ASSERT_TRUE(bank.waitForFrames(2, 1000));
    EXPECT_TRUE(bank.silent('0'));
    EXPECT_GE(silentSince(bank, '0', start), std::chrono::milliseconds(300));
    host.write(command('0', SystemStatus));
    // The reset it did not hear cleared nothing.
    EXPECT_EQ(host.readReply().data, (Bytes{0, 9, 1, 0}));

    bank.setNakDamagedRequests('0', true);
    host.write(withBadChecksum(command('0', ResetErrors)));
    EXPECT_EQ(host.readReply().data, (Bytes{0x15}));
    host.write(command('0', SystemStatus));
    EXPECT_EQ(host.readReply().data, (Bytes{14, 9, 1, 0}));
}

// Silent from a chosen page write on, whether the writes go to all or to
// it: the writes before it are taken, that one and every frame after it are
// not heard until the time is up; the others take every write.
TEST_F(BankTest, AProgrammerFallsSilentAtAChosenPageWriteAndComesBackByItself)
{
    const auto write = [](char address, uint16_t page) {
        Bytes data(256, uint8_t(0x30 + page));
        data.push_back(uint8_t(page >> 8));
        data.push_back(uint8_t(page & 0xFF));
        return command(address, PageWrite, data);
    };
    const Bytes before = bank.page('0', 3);
    bank.setSilentAtPageWrite('0', 2, 1000);
    host.write(write(';', 1));
    host.write(write('0', 2));
    EXPECT_EQ(host.readReply().data, Ack);
    const auto start = std::chrono::steady_clock::now();
    host.write(write(';', 3));
    host.write(command('0', SystemStatus));
    ASSERT_TRUE(bank.waitForFrames(4, 1000));
    EXPECT_TRUE(bank.silent('0'));
    EXPECT_GE(silentSince(bank, '0', start), std::chrono::milliseconds(1000));
    host.write(command('0', SystemStatus));
    const Reply status = host.readReply();
    EXPECT_EQ(status.data, WaitingStatus);

    EXPECT_EQ(bank.page('0', 1), Bytes(256, 0x31));
    EXPECT_EQ(bank.page('0', 2), Bytes(256, 0x32));
    EXPECT_EQ(bank.page('0', 3), before);
    EXPECT_EQ(bank.page('1', 3), Bytes(256, 0x33));
    const std::vector<sim::InjectedFault> faults = bank.injectedFaults();
    ASSERT_EQ(faults.size(), 2u);
    EXPECT_EQ(faults[0].kind, sim::Fault::Unplugged);
    EXPECT_EQ(faults[0].command, PageWrite);
    EXPECT_EQ(faults[1].kind, sim::Fault::Silence);
}

TEST(BankNoise, SpoilsRepliesAfterCarryingOutAndDamagesRequestsBeforeIt)
{
    // RESET_ERRORS to "0" is acknowledged with 30 02 06 03 43 35.
    const Bytes good = hexBytes("30 02 06 03 43 35");
    struct Case {
        const char* what;
        sim::LineNoise noise;
        Bytes statusAfter;
    };
    const std::vector<Case> cases = {
        {"every reply spoilt: the errors are reset", {0.25, 0, 7}, Bytes{0, 0, 5, 0}},
        {"every request damaged: nothing reset, a comms error noted", {0, 1, 7}, Bytes{14, 9, 5, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Bank bank;
        bank.addProgrammer('0');
        bank.setStatus('0', {0, 9, 5, 0});
        HostPort host(bank.portPath());
        bank.setLineNoise(c.noise);
        host.write(command('0', ResetErrors));
        EXPECT_NE(host.read(64, 300), good);
        EXPECT_EQ(bank.noiseFaults(), 1u);
        const std::vector<sim::InjectedFault> injected = bank.injectedFaults();
        ASSERT_EQ(injected.size(), 1u);
        EXPECT_EQ(injected[0].command, ResetErrors);
        EXPECT_EQ(injected[0].kind == sim::Fault::DamagedRequest, c.noise.requests > 0);

        bank.setLineNoise({});
        host.write(command('0', SystemStatus));
        const Reply status = host.readReply();
        ASSERT_TRUE(status.complete);
        EXPECT_EQ(status.data, c.statusAfter);
    }
    // Four kinds of reply fault cannot each spoil more than a quarter.
    EXPECT_THROW(sim::Bank().setLineNoise({0.3, 0, 1}), std::invalid_argument);
    EXPECT_THROW(sim::Bank().setLineNoise({0, 1.5, 1}), std::invalid_argument);
}

TEST(BankNoise, SpoilsEachKindInItsOwnShare)
{
    sim::Bank bank;
    bank.addProgrammer('0');
    HostPort host(bank.portPath());
    bank.setLineNoise({0.05, 0.05, 11});
    constexpr int Exchanges = 1000;
    for (int i = 0; i < Exchanges; ++i)
        host.write(command('0', ResetErrors));
    ASSERT_TRUE(bank.waitForFrames(Exchanges, 20000));
    std::map<sim::Fault, int> spoilt;
    for (const sim::InjectedFault& fault : bank.injectedFaults()) {
        // Damage is bad data or a bad checksum alike.
        ++spoilt[fault.kind == sim::Fault::BadChecksum ? sim::Fault::CorruptData : fault.kind];
    }
    EXPECT_EQ(spoilt.size(), 5u);
    for (const sim::Fault kind : {sim::Fault::Silence, sim::Fault::CorruptData, sim::Fault::WrongAddress,
                                  sim::Fault::CutOff, sim::Fault::DamagedRequest}) {
        SCOPED_TRACE(static_cast<int>(kind));
        EXPECT_NEAR(spoilt[kind], Exchanges * 0.05, 25);
    }
}

// A line that puts replies out of step too spoils each of the eight
// kinds of reply fault in its own share; a stale copy needs an earlier
// reply to copy. The shares of eight kinds end at an eighth each.
TEST(BankNoise, PutsRepliesOutOfStepInTheirOwnShareToo)
{
    sim::Bank bank;
    bank.addProgrammer('0');
    HostPort host(bank.portPath());
    sim::LineNoise noise{0.05, 0, 13};
    noise.replyKinds = sim::EveryReplyFault;
    noise.lateMinMs = 1;
    noise.lateMaxMs = 5;
    bank.setLineNoise(noise);
    constexpr int Exchanges = 1000;
    for (int i = 0; i < Exchanges; ++i)
        host.write(command('0', ResetErrors));
    ASSERT_TRUE(bank.waitForFrames(Exchanges, 20000));
    std::map<sim::Fault, int> spoilt;
    for (const sim::InjectedFault& fault : bank.injectedFaults())
        ++spoilt[fault.kind == sim::Fault::BadChecksum ? sim::Fault::CorruptData : fault.kind];
    EXPECT_EQ(spoilt.size(), 8u);
    for (const sim::Fault kind : {sim::Fault::Late, sim::Fault::Held, sim::Fault::Doubled, sim::Fault::Stale}) {
        SCOPED_TRACE(static_cast<int>(kind));
        EXPECT_NEAR(spoilt[kind], Exchanges * 0.05, 25);
    }
    bank.setLineNoise({});
    noise.replies = 0.13;
    EXPECT_THROW(bank.setLineNoise(noise), std::invalid_argument);
    noise.replyKinds = sim::AllReplyFaults;
    EXPECT_NO_THROW(bank.setLineNoise(noise));
}

TEST_F(BankTest, TextModeNodesLeaveItOnGoBinary)
{
    host.write(command('0', PassthroughInit, {0xAA}));
    EXPECT_EQ(host.readReply().data, Ack);
    EXPECT_TRUE(bank.textMode('0'));
    bank.setTextMode('1', true);

    // Nodes in text mode ignore frames; the others still answer theirs.
    host.write(command('0', SystemStatus));
    host.write(command('A', SystemStatus));
    EXPECT_EQ(host.readReply().address, 'A');

    host.write(text("GO BINARY\r\n"));
    EXPECT_EQ(host.read(8), text("OK\r\nOK\r\n"));
    EXPECT_FALSE(bank.textMode('0'));
    EXPECT_FALSE(bank.textMode('1'));

    host.write(command('0', SystemStatus));
    EXPECT_EQ(host.readReply().data, WaitingStatus);
}

TEST(BankLine, StaysRawAndServingAcrossReopenedPorts)
{
    sim::Bank bank;
    addNodes(bank);
    // A serial library puts back the settings it found when it closes the
    // port; those must not echo the bank's replies back to it.
    const int fd = open(bank.portPath().c_str(), O_RDWR | O_NOCTTY);
    termios found{};
    ASSERT_EQ(tcgetattr(fd, &found), 0);
    close(fd);
    EXPECT_EQ(found.c_lflag & (ECHO | ICANON), 0u);

    HostPort host(bank.portPath());
    bank.sendRaw({0x11, 0x22, 0x33});
    EXPECT_EQ(host.read(3), (Bytes{0x11, 0x22, 0x33}));

    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        HostPort reopened(bank.portPath());
        reopened.write(command('1', SystemStatus));
        EXPECT_EQ(reopened.readReply().data, WaitingStatus);
    }
}

TEST(BankPacing, RepliesTakeTheirTimeOnTheWire)
{
    sim::Bank bank(sim::Options{9600});
    bank.addProgrammer('0');
    HostPort host(bank.portPath());

    const auto start = std::chrono::steady_clock::now();
    host.write(command('0', PageRead, {0x00, 0x01}));
    const Reply reply = host.readReply();
    ASSERT_TRUE(reply.complete);
    EXPECT_TRUE(reply.checksumOk);
    // 10 bits a byte: at 9600 baud each byte after the first adds over a millisecond.
    const auto wire = std::chrono::microseconds((reply.raw.size() - 1) * 10 * 1'000'000 / 9600);
    EXPECT_GE(std::chrono::steady_clock::now() - start, wire);
}

}  // namespace
