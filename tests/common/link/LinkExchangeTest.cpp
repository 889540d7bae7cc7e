// Acknowledged and data exchanges: tries, the recovery exchange, broadcasts,
// and the link error codes the simulated programmers provoke.
#include "link/LinkFixture.h"

#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <functional>

namespace {

using sim::Fault;

TEST_F(LinkTest, EveryLinkErrorComesBackFromTheBank)
{
    struct Case {
        sim::FaultSpec fault;
        uint8_t error;
        int dataCount;
    } cases[] = {
        {{Fault::WrongAddress}, 10, 0},
        {{Fault::BadFrame}, 12, 0},
        {{Fault::CorruptData}, 13, 0},
        {{Fault::BadChecksum}, 14, 4},
        {{Fault::Silence}, 25, 0},
        // address, start of data and two of the four status bytes
        {{Fault::CutOff, 1, 4}, 25, 2},
    };
    // Status bytes that need no escapes, so the cut falls after two of them.
    bank.setReply('0', cmd::SYSTEM_STATUS, {0x11, 0x22, 0x33, 0x44});
    for (const auto& c : cases) {
        link.FlushInBuffer();
        bank.injectFault('0', c.fault);
        ASSERT_TRUE(link.SendMessageA('0', cmd::SYSTEM_STATUS));
        uint8_t data[16]{};
        uint8_t error = 0;
        EXPECT_EQ(link.GetResponse('0', data, error), c.dataCount) << "fault " << int(c.fault.kind);
        EXPECT_EQ(error, c.error) << "fault " << int(c.fault.kind);
    }
}

TEST_F(LinkTest, WaitForAckTakesOnlyAnAcknowledgement)
{
    uint8_t error = 0xFF;
    EXPECT_TRUE(link.WaitForAck(cmd::RESET_ERRORS, '3', {}, error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(commandsSeen(), (std::vector<int>{cmd::RESET_ERRORS}));

    // A silent try and a bad one, then an acknowledgement on the third.
    bank.clearFrames();
    bank.injectFault('3', {Fault::Silence});
    bank.injectFault('3', {Fault::BadChecksum});
    EXPECT_TRUE(link.WaitForAck(cmd::RESET_ERRORS, '3', {}, error));
    EXPECT_EQ(bank.frames().size(), 3u);

    // NAK on every try: a good frame that is no acknowledgement leaves error 0.
    bank.clearFrames();
    bank.injectFault('3', {Fault::Nak, 3});
    error = 0xFF;
    EXPECT_FALSE(link.WaitForAck(cmd::RESET_ERRORS, '3', {}, error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(bank.frames().size(), 3u);

    // A node that never answers: the last receive's time-out.
    bank.clearFrames();
    EXPECT_FALSE(link.WaitForAck(cmd::RESET_ERRORS, '7', {}, error));
    EXPECT_EQ(error, TQVRComs::ErrTimeout);
    EXPECT_EQ(bank.frames().size(), 3u);
}

TEST_F(LinkTest, WaitForDataReturnsTheReplyAndItsCount)
{
    bank.setStatus('A', {0, 0, 33, 0x40});
    uint8_t reply[16]{};
    uint8_t error = 0xFF;
    EXPECT_TRUE(link.WaitForData(cmd::SYSTEM_STATUS, 'A', {}, reply, 4, error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(link.BytesReturned(), 4);
    EXPECT_EQ(Bytes(reply, reply + 4), (Bytes{0, 0, 33, 0x40}));

    // A reply of another length than the request's is not its answer, and
    // nothing earlier explains it: each try finds the line out of step,
    // reads it until it is quiet and asks again. No recovery follows.
    bank.clearFrames();
    EXPECT_FALSE(link.WaitForData(cmd::SYSTEM_STATUS, '3', {}, reply, 6, error));
    EXPECT_EQ(error, TQVRComs::ErrBadLength);
    EXPECT_TRUE(link.LastExchangeOutOfStep());
    EXPECT_EQ(link.BytesReturned(), 4);
    EXPECT_EQ(commandsSeen(), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(link.OutOfStepWith('3'), 3u);
}

TEST_F(LinkTest, WaitForDataClearsCommsErrorsAfterABadReplyThatBroughtData)
{
    bank.injectFault('0', {Fault::BadChecksum});
    uint8_t reply[16]{};
    uint8_t error = 0xFF;
    EXPECT_TRUE(link.WaitForData(cmd::SYSTEM_STATUS, '0', {}, reply, 4, error));
    EXPECT_EQ(commandsSeen(), (std::vector<int>{cmd::SYSTEM_STATUS, cmd::CLEAR_COMMS_ERRORS, cmd::SYSTEM_STATUS}));
    // The rest of a reply cut off in its data passes before the clearing,
    // which is not taken for its answer.
    bank.clearFrames();
    bank.injectFault('0', {Fault::CutOff, 1, 5});
    EXPECT_TRUE(link.WaitForData(cmd::SYSTEM_STATUS, '0', {}, reply, 4, error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(Bytes(reply, reply + 4), (Bytes{0, 0, 1, 0}));
    EXPECT_EQ(commandsSeen(), (std::vector<int>{cmd::SYSTEM_STATUS, cmd::CLEAR_COMMS_ERRORS, cmd::SYSTEM_STATUS}));

    // A reply that brought no data is simply tried again.
    bank.clearFrames();
    bank.injectFault('0', {Fault::WrongAddress});
    bank.injectFault('0', {Fault::Silence});
    EXPECT_TRUE(link.WaitForData(cmd::SYSTEM_STATUS, '0', {}, reply, 4, error));
    EXPECT_EQ(commandsSeen(), (std::vector<int>{1, 1, 1}));
}

TEST_F(LinkTest, AFailedLastTryReportsTheRecoveryResult)
{
    // Data cut off by a time-out on every try; the recoveries are acknowledged
    // (a fault of no delay leaves the first recovery's reply as it is).
    bank.setReply('0', cmd::SYSTEM_STATUS, {0x11, 0x22, 0x33, 0x44});
    bank.injectFault('0', {Fault::CutOff, 1, 4});
    bank.injectFault('0', {Fault::Delay, 1, 0, 0});
    bank.injectFault('0', {Fault::CutOff, 1, 4});
    uint8_t reply[16]{};
    uint8_t error = 0xFF;
    link.Attempts = 2;
    EXPECT_FALSE(link.WaitForData(cmd::SYSTEM_STATUS, '0', {}, reply, 4, error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(link.BytesReturned(), 2);
    EXPECT_EQ(commandsSeen(), (std::vector<int>{1, 2, 1, 2}));
    // The error byte is the recovery's, but every try of the exchange was spoilt.
    EXPECT_TRUE(link.LastExchangeSpoilt());
}

TEST_F(LinkTest, AnExchangeIsSpoiltOnlyWhenNoTryBroughtAWholeFrame)
{
    struct Case {
        const char* what;
        std::vector<sim::FaultSpec> faults;
        bool passes;
        bool spoilt;
    } cases[] = {
        {"every try lost", {{Fault::Silence, 3}}, false, true},
        {"lost, misaddressed, damaged", {{Fault::Silence}, {Fault::WrongAddress}, {Fault::BadChecksum}}, false, true},
        {"refused on every try", {{Fault::Nak, 3}}, false, false},
        {"lost, then refused", {{Fault::Silence, 2}, {Fault::Nak}}, false, false},
        {"lost, then acknowledged", {{Fault::Silence, 2}}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bank.clearFaults('0');
        for (const sim::FaultSpec& fault : c.faults)
            bank.injectFault('0', fault);
        const uint64_t before = link.ExchangeCount();
        uint8_t error = 0;
        EXPECT_EQ(link.WaitForAck(cmd::RESET_ERRORS, '0', {}, error), c.passes);
        EXPECT_EQ(link.LastExchangeSpoilt(), c.spoilt);
        EXPECT_EQ(link.ExchangeCount(), before + 1);
    }
}

// The link counts, for each programmer on its own, the receives in a row
// in which it sent nothing at all and since when; a programmer noted
// silent (its caller found the tries of an exchange brought nothing) stays
// so until it sends anything, even a spoilt reply.
TEST_F(LinkTest, AProgrammerNotedSilentStaysSoUntilItSendsAnything)
{
    link.Timeout = 100;
    uint8_t error = 0;
    struct Step {
        const char* what;
        std::function<void()> act;
        int unanswered;
        bool silent;
    } steps[] = {
        {"lost twice, then acknowledged, and noted", [&] {
             bank.injectFault('3', {Fault::Silence, 2});
             EXPECT_TRUE(link.WaitForAck(cmd::RESET_ERRORS, '3', {}, error));
             link.NoteSilent('3');
         }, 0, false},
        {"one status poll of one try lost", [&] {
             link.Attempts = 1;
             bank.injectFault('3', {Fault::Silence});
             uint8_t status[4]{};
             EXPECT_FALSE(link.WaitForData(cmd::SYSTEM_STATUS, '3', {}, status, 4, error));
             link.Attempts = 3;
         }, 1, false},
        {"unplugged: every try of an exchange, noted", [&] {
             bank.setSilent('3', true);
             EXPECT_FALSE(link.WaitForAck(cmd::RESET_ERRORS, '3', {}, error));
             link.NoteSilent('3');
             EXPECT_GE(link.UnansweredForMs('3'), 4 * link.Timeout);
         }, 4, true},
        {"plugged in, every reply damaged", [&] {
             bank.setSilent('3', false);
             bank.injectFault('3', {Fault::CorruptData, 3});
             EXPECT_FALSE(link.WaitForAck(cmd::RESET_ERRORS, '3', {}, error));
         }, 0, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(link.UnansweredReceives('3'), step.unanswered);
        EXPECT_EQ(link.Silent('3'), step.silent);
        EXPECT_EQ(link.UnansweredForMs('3') > 0, step.unanswered > 0);
        EXPECT_EQ(link.UnansweredReceives('0'), 0);
        EXPECT_FALSE(link.Silent('0'));
    }
}

TEST_F(LinkTest, AnyLengthIsFixedByTheFirstReplyWithData)
{
    uint8_t reply[300]{};
    uint8_t error = 0;
    EXPECT_TRUE(link.WaitForData(cmd::SYSTEM_STATUS, '0', {}, reply, -1, error));
    EXPECT_EQ(link.BytesReturned(), 4);

    // A first reply cut off after 2 data bytes fixes the count at 2; the
    // full 4-byte reply of the second try then fails.
    bank.clearFrames();
    bank.injectFault('0', {Fault::CutOff, 1, 4});
    link.Attempts = 2;
    EXPECT_FALSE(link.WaitForData(cmd::SYSTEM_STATUS, '0', {}, reply, -1, error));
    EXPECT_EQ(link.BytesReturned(), 4);
    EXPECT_EQ(commandsSeen(), (std::vector<int>{cmd::SYSTEM_STATUS, cmd::CLEAR_COMMS_ERRORS, cmd::SYSTEM_STATUS}));

    // An empty good frame never satisfies "any".
    bank.clearFrames();
    bank.setReply('3', cmd::VERSION, {});
    EXPECT_FALSE(link.WaitForData(cmd::VERSION, '3', {}, reply, -1, error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(link.BytesReturned(), 0);
    EXPECT_EQ(bank.frames().size(), 2u);
}

TEST_F(LinkTest, BroadcastAndNoAttemptsSendWithoutReading)
{
    uint8_t error = 0x77;
    uint8_t reply[8]{};
    EXPECT_TRUE(link.WaitForAck(cmd::RESET_QVR, ';', Bytes{0xAA, 0x55}, error));
    EXPECT_TRUE(link.WaitForData(cmd::SYSTEM_STATUS, ';', {}, reply, 4, error));
    EXPECT_EQ(error, 0x77);
    ASSERT_TRUE(bank.waitForFrames(2, 5000));
    EXPECT_EQ(bank.frames().at(0).address, ';');

    bank.clearFrames();
    link.Attempts = 0;
    EXPECT_FALSE(link.WaitForAck(cmd::RESET_ERRORS, '0', {}, error));
    EXPECT_FALSE(link.WaitForData(cmd::SYSTEM_STATUS, '0', {}, reply, 4, error));
    EXPECT_EQ(error, 0x77);
    EXPECT_TRUE(bank.received().empty());
}

TEST_F(LinkTest, StaleInputNeverReachesTheNextReceive)
{
    // A late reply of an earlier exchange waits on the line.
    bank.sendRaw({0x30, 0x02, 0x06, 0x03, 0x43, 0x35});
    bank.setStatus('0', {0, 0, 1, 0x40});
    uint8_t reply[8]{};
    uint8_t error = 0;
    EXPECT_TRUE(link.WaitForData(cmd::SYSTEM_STATUS, '0', {}, reply, 4, error));
    EXPECT_EQ(reply[3], 0x40);
    EXPECT_EQ(bank.frames().size(), 1u);
}

// A host that gets the processor back only long after the reply came:
// whenever bytes wait unread, every reading of the clock lies far past any
// time-out. What waits on the line is still read, never a time-out.
TEST_F(LinkTest, AReplyThatCameWhileTheHostWasHeldUpIsRead)
{
    platform::SetTickSource([this, late = uint32_t{0}]() mutable {
        if (link.InBuffUsed() > 0)
            late += 10000;
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) + late;
    });
    link.Attempts = 1;
    uint8_t error = 0xFF;
    EXPECT_TRUE(link.WaitForAck(cmd::RESET_ERRORS, '3', {}, error));
    EXPECT_EQ(error, 0);

    bank.setStatus('0', {0, 0, 1, 0x40});
    uint8_t reply[8]{};
    EXPECT_TRUE(link.WaitForData(cmd::SYSTEM_STATUS, '0', {}, reply, 4, error));
    EXPECT_EQ(reply[3], 0x40);

    bank.setTextMode('3', true);
    QByteArray text;
    EXPECT_TRUE(link.SendSimpleText('3', "GO BINARY\r\n", "OK\r\n", text));
    EXPECT_EQ(text, "OK\r\n");
    platform::SetTickSource({});  // the clock looks at the link: not past this test
}

// Programmers that pace their replies at the line's rate, as real ones do:
// a receive that gives up at a bad first byte leaves the rest of that reply
// still arriving.
class PacedLinkTest : public LinkTest {
protected:
    PacedLinkTest() : LinkTest(sim::Options{115200}) {}

    // Nothing may be left on the line: a receive with nothing sent runs
    // out its time-out without a byte.
    void expectQuietLine()
    {
        uint8_t data[16]{};
        uint8_t error = 0;
        EXPECT_EQ(link.GetResponse('0', data, error), 0);
        EXPECT_EQ(error, TQVRComs::ErrTimeout);
        EXPECT_EQ(link.InBuffUsed(), 0);
    }
};

TEST_F(PacedLinkTest, AReplyFromAWrongAddressIsDrainedBeforeTheNextTry)
{
    bank.setStatus('0', {0, 0, 1, 0x40});
    uint8_t reply[TQVRComs::PageRecordSize]{};
    uint8_t error = 0xFF;
    bank.injectFault('0', {Fault::WrongAddress});
    EXPECT_TRUE(link.WaitForData(cmd::SYSTEM_STATUS, '0', {}, reply, 4, error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(Bytes(reply, reply + 4), (Bytes{0, 0, 1, 0x40}));
    EXPECT_EQ(commandsSeen(), (std::vector<int>{cmd::SYSTEM_STATUS, cmd::SYSTEM_STATUS}));
    expectQuietLine();

    // An acknowledgement, and a page whose wrong reply lasts longer than
    // the quiet that ends the drain.
    bank.clearFrames();
    bank.injectFault('0', {Fault::WrongAddress});
    EXPECT_TRUE(link.WaitForAck(cmd::RESET_ERRORS, '0', {}, error));
    bank.injectFault('0', {Fault::WrongAddress});
    bank.setPage('0', 7, std::vector<uint8_t>(256, 0xA5));
    EXPECT_TRUE(link.ReadPage('0', std::span<uint8_t, TQVRComs::PageRecordSize>(reply), 7));
    EXPECT_EQ(reply[255], 0xA5);
    EXPECT_EQ(commandsSeen(), (std::vector<int>{cmd::RESET_ERRORS, cmd::RESET_ERRORS, cmd::PAGE_READ, cmd::PAGE_READ}));
    expectQuietLine();
}

// A slow line: the receive sleeps through most of a long reply's time on
// the wire, and the program's timers still run meanwhile.
class SlowLinkTest : public LinkTest {
protected:
    SlowLinkTest() : LinkTest(sim::Options{9600}) {}
};

TEST_F(SlowLinkTest, TimersRunWhileALongReplyIsOnTheWire)
{
    std::vector<uint8_t> page(256);
    for (size_t i = 0; i < page.size(); ++i)
        page[i] = static_cast<uint8_t>(i);  // escapes included
    bank.setPage('0', 3, page);

    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(10);
    uint8_t reply[TQVRComs::PageRecordSize]{};
    ASSERT_TRUE(link.ReadPage('0', std::span<uint8_t, TQVRComs::PageRecordSize>(reply), 3));
    EXPECT_EQ(Bytes(reply, reply + 256), page);
    // The reply alone is over a quarter of a second on the wire.
    EXPECT_GT(ticks, 0);
}

// A port takes a request at once, long before a slow line has carried it:
// the time-out counts from when the request has left the wire, so a block
// longer on the wire than the time-out is still answered on its first try.
TEST_F(SlowLinkTest, TheTimeOutCountsFromWhenTheRequestHasLeftTheWire)
{
    // The real clock: the bank's stands still while it takes the request in.
    platform::SetTickSource({});
    std::vector<uint8_t> record(TQVRComs::PageSize + 2, 0x5A);
    record[TQVRComs::PageSize + 1] = 9;
    const auto onWire = link.CharTime() * static_cast<int64_t>(record.size() + 9);
    ASSERT_GT(onWire, std::chrono::milliseconds(link.Timeout));
    link.Attempts = 1;
    uint8_t error = 0xFF;
    EXPECT_TRUE(link.WaitForAck(cmd::PAGE_WRITE, '0', record, error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(commandsSeen(), std::vector<int>{cmd::PAGE_WRITE});
}

TEST_F(SlowLinkTest, TimersRunWhileACutOffReplyRunsOutItsTimeOut)
{
    // The rest of a reply is waited for outside the event loop only while
    // it keeps coming.
    bank.injectFault('0', {Fault::CutOff, 1, 4});
    // Only the ticks after the last byte of the cut reply count.
    const size_t sentBefore = bank.bytesSent();
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ticks += bank.bytesSent() > sentBefore ? 1 : 0; });
    timer.start(10);
    ASSERT_TRUE(link.SendMessageA('0', cmd::SYSTEM_STATUS));
    uint8_t reply[16]{};
    uint8_t error = 0;
    link.GetResponse('0', reply, error, 4);
    EXPECT_EQ(error, TQVRComs::ErrTimeout);
    // A quarter of a second of waiting holds many of them; a wait outside
    // the loop would let one through at most.
    EXPECT_GE(ticks, 3);
}

TEST(LinkPort, ABadPortReachesTheCaller)
{
    TQVRComs link;
    link.SetPortName(QStringLiteral("/dev/no-such-port"));
    link.Timeout = 50;
    link.Attempts = 1;
    uint8_t error = 0;
    EXPECT_THROW(link.SendMessageA('0', cmd::SYSTEM_STATUS), platform::EBadId);
    EXPECT_THROW(link.WaitForAck(cmd::RESET_ERRORS, '0', {}, error), platform::EBadId);
    QByteArray reply;
    EXPECT_FALSE(link.SendSimpleText('0', "GO BINARY\r\n", "OK\r\n", reply));
    EXPECT_EQ(reply, "Failed to open port");
}

}  // namespace
