#include "link/ReplyOrder.h"

namespace {

// FNV-1a: two requests alike in command and data are one request asked again.
uint32_t identityOf(uint8_t command, std::span<const uint8_t> data)
{
    uint32_t hash = 2166136261u;
    const auto mix = [&hash](uint8_t byte) {
        hash ^= byte;
        hash *= 16777619u;
    };
    mix(command);
    for (uint8_t byte : data)
        mix(byte);
    mix(static_cast<uint8_t>(data.size()));
    return hash;
}

}  // namespace

ReplyOrder::Request ReplyOrder::RequestOf(uint8_t command, std::span<const uint8_t> data, int replyLength)
{
    return {identityOf(command, data), replyLength};
}

ReplyOrder::Verdict ReplyOrder::Arrived(char node, const QByteArray& frame, int dataCount, bool refusal,
                                        const std::optional<Request>& current)
{
    Stream& stream = streams_[index(node)];
    const auto fits = [&](const Request& request) { return refusal || request.length < 0 || request.length == dataCount; };
    const auto take = [&] {
        // A run of replies the same ends at one that differs; a change of
        // length anchors the run that begins.
        if (frame != stream.lastTaken)
            stream.runAnchored = stream.lastLength < 0 || dataCount != stream.lastLength;
        stream.lastTaken = frame;
        stream.lastLength = dataCount;
        return Verdict::Taken;
    };
    if (current && fits(*current)) {
        // The node answers in order: an owed reply comes before this
        // request's, or never. One of another length never came.
        while (!stream.owed.empty()) {
            const Request owed = stream.owed.front();
            stream.owed.pop_front();
            if (!fits(owed))
                continue;
            // The same request asked again: either reply answers it, and
            // the other may follow.
            if (owed.identity == current->identity) {
                stream.ownMayFollow = *current;
                return take();
            }
            // The owed reply, or this request's own: which, a later frame
            // or a confirmation tells.
            stream.doubt = true;
            stream.ownMayFollow.reset();
            return take();
        }
        if (stream.ownMayFollow && fits(*stream.ownMayFollow)) {
            if (stream.ownMayFollow->identity != current->identity) {
                stream.doubt = true;
                stream.ownMayFollow.reset();
            }
            return take();
        }
        stream.ownMayFollow.reset();
        return take();
    }
    // The reply just taken come again (doubled), or the own reply of a run
    // of requests one behind whose replies are all the same: nothing taken
    // differs from what was meant.
    if (frame == stream.lastTaken && stream.runAnchored)
        return Verdict::Absorbed;
    // A reply taken in doubt may have been this one's: nothing explains it then.
    if (!stream.doubt) {
        while (!stream.owed.empty()) {
            const Request owed = stream.owed.front();
            stream.owed.pop_front();
            if (fits(owed))
                return Verdict::Absorbed;
        }
        if (stream.ownMayFollow && fits(*stream.ownMayFollow)) {
            stream.ownMayFollow.reset();
            return Verdict::Absorbed;
        }
    }
    ++stream.outOfStep;
    return Verdict::OutOfStep;
}

void ReplyOrder::Unanswered(char node, const Request& request)
{
    Stream& stream = streams_[index(node)];
    stream.owed.push_back(request);
    if (stream.owed.size() > MostOwed)
        stream.owed.pop_front();
}

void ReplyOrder::Drained(char node)
{
    // What a late reply may still explain stays owed.
    Stream& stream = streams_[index(node)];
    stream.doubt = false;
    stream.ownMayFollow.reset();
    stream.lastTaken.clear();
    stream.lastLength = -1;
    stream.runAnchored = true;
}

void ReplyOrder::InStep(char node)
{
    Stream& stream = streams_[index(node)];
    stream.doubt = false;
    stream.runAnchored = true;
}
