// A reply is taken only as the answer to its own request: a programmer's
// reply that comes late, is held until its next request, comes twice or
// comes after a copy of one of its earlier replies never stands for the
// answer of another request, and what comes out of turn is read, never
// thrown away unread.
#include "FrameCodec.h"
#include "link/LinkFixture.h"

#include <array>
#include <chrono>

namespace {

using sim::Fault;

const std::array<uint8_t, 4> WaitingState{0, 0, 1, 0x40};
const std::array<uint8_t, 4> ProgrammingState{0, 0, 23, 0x40};
const Bytes Waiting(WaitingState.begin(), WaitingState.end());
const Bytes Programming(ProgrammingState.begin(), ProgrammingState.end());

class LinkRepliesInStepTest : public LinkTest {
protected:
    // A status poll of `address` with the link's tries; its four bytes.
    std::optional<Bytes> status(char address)
    {
        uint8_t reply[16]{};
        uint8_t error = 0;
        if (!link.WaitForData(cmd::SYSTEM_STATUS, address, {}, reply, 4, error))
            return std::nullopt;
        return Bytes(reply, reply + 4);
    }
    bool acknowledged(char address, uint8_t command = cmd::RESET_ERRORS)
    {
        uint8_t error = 0;
        return link.WaitForAck(command, address, {}, error);
    }
};

// Each fault on the reply to the exchange in the middle of three: the
// first shows the programmer waiting, then it programs; every exchange
// gets its own request's answer. Only a copy of an earlier reply that
// differs from the true one puts the line out of step: the true reply
// behind it shows so at once when it has come by then, else no later than
// the next exchange of another length, which reads the line until it is
// quiet and asks again.
TEST_F(LinkRepliesInStepTest, EveryExchangeTakesItsOwnAnswer)
{
    link.Timeout = 100;
    // Late after the first try's time-out, within the second's; and after
    // every try.
    const sim::FaultSpec late{Fault::Late, 1, 0, 150};
    const sim::FaultSpec veryLate{Fault::Late, 1, 0, 400};
    sim::FaultSpec staleWaiting{Fault::Stale};
    staleWaiting.back = 2;  // the first status, before the acknowledgement
    struct Case {
        const char* what;
        sim::FaultSpec fault;
        int tries;  // of the middle exchange
        uint64_t outOfStep;
        bool mayTakeTheCopy = false;
    };
    const std::vector<Case> cases = {
        {"late, after the time-out: the try asked again takes the first one's reply", late, 3, 0},
        {"late, on its only try: the next exchange passes it by", late, 1, 0},
        {"late after every try: the next exchange passes it by", veryLate, 3, 0},
        {"held until the next request: the next exchange passes it by", {Fault::Held}, 1, 0},
        {"held, and the try asked again", {Fault::Held}, 3, 0},
        {"doubled", {Fault::Doubled}, 3, 0},
        {"after a copy of the reply before it", staleWaiting, 3, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bank.setStatus('0', WaitingState);
        ASSERT_EQ(status('0'), Waiting);
        ASSERT_TRUE(acknowledged('0'));
        bank.setStatus('0', ProgrammingState);
        const uint64_t before = link.OutOfStepEvents();
        bank.injectFault('0', c.fault);
        link.Attempts = c.tries;
        const std::optional<Bytes> middle = status('0');
        link.Attempts = 3;
        // A status taken is the programmer's status now, never one from
        // before, unless the line is then found out of step.
        if (middle && !c.mayTakeTheCopy)
            EXPECT_EQ(*middle, Programming);
        if (!middle)
            EXPECT_TRUE(c.tries == 1 || c.fault.ms > c.tries * int(link.Timeout));
        EXPECT_TRUE(acknowledged('0', cmd::CLEAR_COMMS_ERRORS));
        EXPECT_EQ(status('0'), Programming);
        EXPECT_EQ(link.OutOfStepEvents() - before, c.outOfStep);
        // Whatever came late has come by now; nothing waits on the line.
        EXPECT_TRUE(acknowledged('0'));
        EXPECT_EQ(link.OutOfStepEvents() - before, c.outOfStep);
        EXPECT_FALSE(link.RepliesInDoubt('0'));
        bank.clearFaults('0');
    }
}

// A late reply of one programmer that lands in another's exchange is read
// for what it is: the other exchange takes its own answer.
TEST_F(LinkRepliesInStepTest, AnotherProgrammersLateReplyIsPassedBy)
{
    // Late by far more than the time-out, however slowly a loaded machine
    // lets the bank's clock run.
    link.Timeout = 100;
    bank.setStatus('0', WaitingState);
    bank.setStatus('3', ProgrammingState);
    bank.injectFault('0', {Fault::Late, 1, 0, 500});
    link.Attempts = 1;
    EXPECT_EQ(status('0'), std::nullopt);
    link.Attempts = 3;
    // Polls of the other programmer while the late reply comes.
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(700))
        EXPECT_EQ(status('3'), Programming);
    EXPECT_EQ(link.OutOfStepWith('3'), 0u);
    EXPECT_EQ(status('0'), Waiting);
}

// Input out of turn is traced, then the line is read until it has been
// quiet for the time-out before the request goes out.
TEST_F(LinkRepliesInStepTest, InputOutOfTurnIsReadUntilTheLineIsQuiet)
{
    link.Timeout = 150;
    bank.setStatus('0', WaitingState);
    const Bytes stray = sim::replyFrame('0', {0, 0, 7, 0}).bytes();
    bank.sendRaw(stray);
    bank.sendRaw(stray);
    ASSERT_TRUE(bank.waitForFrames(0, 100));
    const uint32_t start = platform::GetTickCount();
    EXPECT_EQ(status('0'), Waiting);
    EXPECT_GE(platform::TicksSince(start), link.Timeout);
    // One event, of two frames that nothing explained.
    EXPECT_EQ(link.OutOfStepEvents(), 1u);
    EXPECT_EQ(link.OutOfStepWith('0'), 2u);
    EXPECT_FALSE(link.RepliesInDoubt('0'));
}

}  // namespace
