// Which request a reply answers: the order a programmer keeps, told from
// what it sent and when, without a line.
#include "link/QVRCommands.h"
#include "link/ReplyOrder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Verdict = ReplyOrder::Verdict;
using Request = ReplyOrder::Request;

const Request Status = ReplyOrder::RequestOf(cmd::SYSTEM_STATUS, {}, 4);
const Request ResetErrors = ReplyOrder::RequestOf(cmd::RESET_ERRORS, {}, 1);
const Request SetAddress = ReplyOrder::RequestOf(cmd::KISP_SET_ADDRESS, std::vector<uint8_t>{0, 1}, 1);
const Request ReadBlock = ReplyOrder::RequestOf(cmd::KISP_EEPROM_READ, std::vector<uint8_t>{0, 4}, 4);

// What happens on the line, one event a step: a reply frame (its bytes
// and data count) arrives for the request waiting (none: out of turn), or
// a try of a request gets nothing in time.
struct Step {
    enum Kind { Reply, NoReply } kind;
    std::string frame;  // a reply's bytes as they came
    int dataCount = 0;
    std::optional<Request> waiting;
    std::optional<Verdict> verdict;  // a reply's
};

Step reply(const std::string& frame, int dataCount, std::optional<Request> waiting, Verdict verdict)
{
    return {Step::Reply, frame, dataCount, waiting, verdict};
}

Step noReply(Request request)
{
    return {Step::NoReply, {}, 0, request, {}};
}

struct Case {
    const char* what;
    std::vector<Step> steps;
    bool inDoubtAfter = false;
};

TEST(ReplyOrder, TellsRepliesOfEarlierRequestsFromRepliesOutOfStep)
{
    const auto taken = Verdict::Taken;
    const auto absorbed = Verdict::Absorbed;
    const auto outOfStep = Verdict::OutOfStep;
    const std::vector<Case> cases = {
        {"in step: each request its reply",
         {reply("ack", 1, ResetErrors, taken), reply("s1", 4, Status, taken), reply("s1", 4, Status, taken)}},
        {"a late reply of a try that got nothing, before the next request's own",
         {noReply(Status), reply("s1", 4, ResetErrors, absorbed), reply("ack", 1, ResetErrors, taken)}},
        // Late when it arrives out of turn: nothing was taken in its place.
        {"a late reply out of turn", {noReply(Status), reply("s1", 4, std::nullopt, absorbed)}},
        {"a try asked again takes the first try's late reply, and the second's own comes after",
         {noReply(SetAddress), reply("ack", 1, SetAddress, taken), reply("ack", 1, std::nullopt, absorbed)}},
        {"a reply lost for good: the next reply of another length is the next request's own",
         {noReply(Status), reply("ack", 1, ResetErrors, taken), reply("s1", 4, Status, taken)}},
        // Either the owed reply came in this one's place, or this one's own.
        {"a late reply of another request of the same length is taken in doubt",
         {noReply(Status), reply("s1", 4, ReadBlock, taken)}, true},
        {"and the reply behind it shows the line out of step",
         {noReply(Status), reply("s1", 4, ReadBlock, taken), reply("r1", 4, std::nullopt, outOfStep)}, true},
        {"a doubled reply changes nothing taken",
         {reply("s1", 4, Status, taken), reply("ack", 1, ResetErrors, taken), reply("ack", 1, std::nullopt, absorbed)}},
        {"nor does one that comes during a request of another length",
         {reply("ack", 1, ResetErrors, taken), reply("ack", 1, Status, absorbed), reply("s1", 4, Status, taken)}},
        {"a stale copy of another length shows at once",
         {reply("s1", 4, Status, taken), reply("s0", 4, ResetErrors, outOfStep)}},
        // As one doubled: the line holds one frame more, the same as one taken.
        {"a stale copy of the reply just taken changes nothing",
         {reply("s1", 4, Status, taken), reply("s1", 4, ResetErrors, absorbed), reply("ack", 1, ResetErrors, taken)}},
        // Taken, as nothing tells it; the reply it stood for shows.
        {"a stale copy of the same length: the true reply behind it shows the line out of step",
         {reply("s1", 4, Status, taken), reply("s0", 4, Status, taken), reply("s2", 4, std::nullopt, outOfStep)}},
        // Every reply one behind was the same as the one it stood for.
        {"a run of the same acknowledgement one behind, back to a reply of another length, changes nothing",
         {reply("s1", 4, Status, taken), reply("ack", 1, SetAddress, taken), reply("ack", 1, ResetErrors, taken),
          reply("ack", 1, SetAddress, taken), reply("ack", 1, Status, absorbed)}},
        // The run began with a reply that differs: the one before it may be one behind.
        {"a run of the same replies that began at a change of content does not",
         {reply("s1", 4, Status, taken), reply("s2", 4, Status, taken), reply("s2", 4, Status, taken),
          reply("s2", 4, std::nullopt, outOfStep)}},
        {"a reply nothing asked for", {reply("s1", 4, std::nullopt, outOfStep)}},
        // A refusal answers any request.
        {"a NAK for a request of data", {reply("nak", -1, Status, taken)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReplyOrder order;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& step = c.steps[i];
            if (step.kind == Step::NoReply) {
                order.Unanswered('0', *step.waiting);
                continue;
            }
            const bool refusal = step.dataCount < 0;
            const QByteArray frame = QByteArray::fromStdString(step.frame);
            EXPECT_EQ(order.Arrived('0', frame, refusal ? 1 : step.dataCount, refusal, step.waiting), *step.verdict);
        }
        EXPECT_EQ(order.InDoubt('0'), c.inDoubtAfter);
        // Another node's order is its own.
        EXPECT_EQ(order.OutOfStep('1'), 0u);
    }
}

TEST(ReplyOrder, ALineDrainedOrConfirmedInStepHoldsNoReplyInDoubt)
{
    ReplyOrder order;
    order.Unanswered('0', Status);
    ASSERT_EQ(order.Arrived('0', "s1", 4, false, ReadBlock), Verdict::Taken);
    ASSERT_TRUE(order.InDoubt('0'));
    order.InStep('0');
    EXPECT_FALSE(order.InDoubt('0'));
    EXPECT_EQ(order.LastLength('0'), 4);

    order.Unanswered('0', Status);
    ASSERT_EQ(order.Arrived('0', "s1", 4, false, ReadBlock), Verdict::Taken);
    order.Drained('0');
    EXPECT_FALSE(order.InDoubt('0'));
    EXPECT_EQ(order.LastLength('0'), -1);
    // After a drain the next reply begins a run that nothing before reaches.
    ASSERT_EQ(order.Arrived('0', "r1", 4, false, ReadBlock), Verdict::Taken);
    EXPECT_EQ(order.Arrived('0', "r1", 4, false, std::nullopt), Verdict::Absorbed);
    EXPECT_EQ(order.OutOfStep('0'), 0u);
}

}  // namespace
