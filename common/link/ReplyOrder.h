#pragma once
// Which request a programmer's reply answers. Replies carry no number of
// their own: a programmer answers its requests in the order it took them,
// one reply each. So for each node the link keeps what the node may still
// send besides the answer it waits for: the replies of tries that got
// nothing in time (a slow or held reply comes later, before any later
// one), and the own reply of a request that an earlier reply to the same
// request answered. A frame that none of these explains, and that is not
// the reply just taken come again, shows the line out of step with its
// requests: a reply taken since may belong to another request.
#include <QByteArray>
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>

class ReplyOrder {
public:
    // A request as its reply tells it: what was asked (command and data)
    // and how many data bytes answer it (-1: any number).
    struct Request {
        uint32_t identity = 0;
        int length = -1;
    };
    static Request RequestOf(uint8_t command, std::span<const uint8_t> data, int replyLength);

    enum class Verdict {
        Taken,      // the answer the current request waits for
        Absorbed,   // a reply the node still owed, or the same as those just taken: nothing taken is in doubt
        OutOfStep,  // explained by nothing: a reply taken before may not be its request's
    };
    // A whole, good reply frame of `node` (its raw bytes and data count;
    // `refusal`: a NAK, which answers any request), arrived while
    // `current` waits for its answer (none: outside an exchange). A frame
    // of the current request's length is taken as its answer; where the
    // node still owed a reply of that length to another request, the
    // node's replies are in doubt until a confirmation or a drain.
    Verdict Arrived(char node, const QByteArray& frame, int dataCount, bool refusal, const std::optional<Request>& current);
    // A try that got nothing of the node's in time: its reply may come late.
    void Unanswered(char node, const Request& request);
    // The line was drained until quiet after it was found out of step.
    void Drained(char node);
    // A later exchange confirmed the node's replies in step.
    void InStep(char node);

    // Whether a reply taken from the node may belong to another request.
    bool InDoubt(char node) const { return streams_[index(node)].doubt; }
    // The data count of the node's last reply taken; -1 before the first
    // and after a drain.
    int LastLength(char node) const { return streams_[index(node)].lastLength; }
    // Frames of the node that nothing explained.
    uint64_t OutOfStep(char node) const { return streams_[index(node)].outOfStep; }

private:
    // The most unanswered tries of a node kept: far past any link's tries.
    static constexpr size_t MostOwed = 8;

    struct Stream {
        std::deque<Request> owed;
        std::optional<Request> ownMayFollow;
        QByteArray lastTaken;
        int lastLength = -1;
        // The replies taken last are all the same as lastTaken, back to one
        // of another length or to a point where the line was in step.
        bool runAnchored = true;
        bool doubt = false;
        uint64_t outOfStep = 0;
    };
    static size_t index(char node) { return static_cast<uint8_t>(node); }

    std::array<Stream, 256> streams_;
};
