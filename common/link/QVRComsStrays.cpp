// Input out of turn: what waits on the line as a request is about to go
// out, a second frame right behind a reply, the rest of a broken reply.
// None of it is thrown away unread: each whole frame is read for what it
// is, and one that no earlier request explains shows the line out of step
// with its requests. The line is then read until it has been quiet for
// the time-out, so that the exchange asked again meets a line in step.
#include "link/QVRComs.h"

#include "EventLoop.h"

#include <algorithm>

using platform::TicksSince;

namespace {

// The rest of a frame begun comes byte after byte: a gap this long ends it.
constexpr uint32_t FrameGapMs = 20;
// However long a line keeps busy, a drain ends after this many times its
// quiet time.
constexpr uint32_t MostDrainQuietTimes = 4;

}  // namespace

void TQVRComs::strayBytes(std::span<const uint8_t> bytes, bool& outOfStep, char& node)
{
    for (uint8_t byte : bytes) {
        const std::optional<ReplyFrameReader::Frame> frame = strays_.Push(byte);
        if (!frame)
            continue;
        const ReplyOrder::Verdict verdict = replies_.Arrived(frame->address, frame->raw, frame->dataCount, frame->refusal, {});
        if (debug_)
            LogDebugEx(false, (verdict == ReplyOrder::Verdict::OutOfStep ? QStringLiteral("Reply out of step, from address %1: ")
                                                                          : QStringLiteral("Reply of an earlier request, from address %1: "))
                                  .arg(QChar::fromLatin1(frame->address))
                                  + QString::fromLatin1(frame->raw.toHex(' ')));
        if (verdict == ReplyOrder::Verdict::OutOfStep && !outOfStep) {
            outOfStep = true;
            node = frame->address;
        }
    }
}

bool TQVRComs::takeStrayInput(char address)
{
    std::array<uint8_t, BufferSize> read{};
    size_t count = 0;
    uint32_t lastByte = platform::GetTickCount();
    ReplyFrameReader frameEnd;
    for (;;) {
        while (CharReady() && count < read.size()) {
            read[count++] = GetChar();
            frameEnd.Push(read[count - 1]);
            lastByte = platform::GetTickCount();
        }
        // A frame begun is read to its end, as long as its bytes keep coming.
        const uint32_t gap = TicksSince(lastByte);
        if (!frameEnd.InFrame() || count == read.size() || gap >= std::min(FrameGapMs, Timeout))
            break;
        WaitForInput(std::min(FrameGapMs, Timeout) - gap);
    }
    if (debug_ && count > 0)
        LogDebug(false, true, 0, 0, std::span(read.data(), count), 0, 0);
    strays_ = ReplyFrameReader();
    bool outOfStep = false;
    char node = 0;
    strayBytes(std::span(read.data(), count), outOfStep, node);
    if (outOfStep) {
        noteOutOfStep(node);
        drainLine(Timeout);
        replies_.Drained(node);
    }
    return outOfStep && node == address;
}

void TQVRComs::drainLine(uint32_t quietMs)
{
    std::array<uint8_t, BufferSize> read{};
    size_t count = 0;
    const uint32_t start = platform::GetTickCount();
    uint32_t lastByte = start;
    bool outOfStep = false;
    char node = 0;
    for (;;) {
        while (CharReady()) {
            const uint8_t byte = GetChar();
            lastByte = platform::GetTickCount();
            if (count == read.size()) {
                if (debug_)
                    LogDebug(false, true, 0, 0, std::span(read.data(), count), 0, 0);
                count = 0;
            }
            read[count++] = byte;
            // What comes while the line is drained counts no further event.
            strayBytes(std::span(&byte, 1), outOfStep, node);
        }
        // Bounded, so a line that never falls quiet cannot hold the exchange.
        const uint32_t quiet = TicksSince(lastByte);
        const uint32_t spent = TicksSince(start);
        const uint32_t most = quietMs * MostDrainQuietTimes;
        if (quiet >= quietMs || spent >= most)
            break;
        WaitForInput(std::min(quietMs - quiet, most - spent));
    }
    if (debug_ && count > 0)
        LogDebug(false, true, 0, 0, std::span(read.data(), count), 0, 0);
    strays_ = ReplyFrameReader();
}

void TQVRComs::noteOutOfStep(char address)
{
    ++outOfStepEvents_;
    if (debug_)
        LogDebugEx(true, QStringLiteral("Line out of step with its requests at address %1: reading it until it is quiet, "
                                        "then asking again")
                             .arg(QChar::fromLatin1(address)));
}
