#include "link/QVRComs.h"

#include "EventLoop.h"
#include "Processor.h"

#include <algorithm>
#include <array>
#include <chrono>

using platform::TicksSince;

namespace {

// The pause between two asks whether a barcode scanner holds a reading.
constexpr uint32_t BarcodePollTicks = 3;
// Quiet that ends the drain of a reply that failed part-way: longer than the
// pauses a USB serial adapter leaves inside one reply, far shorter than a
// time-out.
constexpr uint32_t DrainGapMs = 20;
// Shorter rests of a reply are waited for byte by byte: a quiet sleep would
// save no wake-up.
constexpr std::chrono::microseconds MinQuietWait{300};
// The system's sleeps end up to a tenth of a millisecond late: a quiet sleep
// ends that much before the reply's last bytes are due, and the port's own
// wake-up takes them as they land.
constexpr std::chrono::microseconds SleepOvershoot{100};
// A reply that has begun goes on byte after byte: its next byte is waited
// for outside the event loop, as long as the line was busy a moment ago.
constexpr uint32_t BriefWaitMs = 2;
constexpr uint32_t OutputDrainMs = 400;
constexpr int TextAttempts = 2;
// Where the count of a programmer's unanswered receives stops: far past any
// number of tries.
constexpr int MaxUnansweredCount = 1 << 20;

// A checksum character as the programmers convert it: from "A" upward it
// counts as its code minus 0x37, anything else as its code minus 0x30, so a
// lower-case digit converts to a wrong value rather than failing outright.
int hexDigitValue(uint8_t c)
{
    return c >= 'A' ? c - 0x37 : c - 0x30;
}

bool isByteToEscape(uint8_t byte)
{
    return byte <= TQVRComs::Escape;
}

// How the tries of an exchange that failed were answered: whether one
// brought a NAK and each of the others a spoilt reply or none.
class TriesAnswered {
public:
    void note(uint8_t error, bool nak)
    {
        nak = nak && error == TQVRComs::ErrNone;
        anyNak_ = anyNak_ || nak;
        nakOrSpoilt_ = nakOrSpoilt_ && (nak || error != TQVRComs::ErrNone);
    }
    bool nakked() const { return anyNak_ && nakOrSpoilt_; }

private:
    bool anyNak_ = false;
    bool nakOrSpoilt_ = true;
};

}  // namespace

TQVRComs::TQVRComs(QObject* owner)
    : ComPort(owner)
    , logFile_(QStringLiteral("Debug_%s.txt"))
{
    // The programs were built to run their serial work on one processor.
    if (!platform::PinProcessToFirstProcessor())
        platform::MessageBeep();
}

TQVRComs::~TQVRComs() = default;

bool TQVRComs::FitsFrame(std::span<const uint8_t> data)
{
    size_t escapes = 0;
    for (uint8_t byte : data)
        escapes += isByteToEscape(byte) ? 1 : 0;
    // Lead-in, addresses, command and start of data, then end and checksum.
    return 6 + data.size() + escapes + 3 <= BufferSize;
}

bool TQVRComs::SendMessageA(char address, uint8_t command, std::span<const uint8_t> data)
{
    std::array<uint8_t, BufferSize> frame{};
    size_t length = 0;
    frame[length++] = LeadIn;
    frame[length++] = LeadIn;
    frame[length++] = static_cast<uint8_t>(address);
    frame[length++] = static_cast<uint8_t>(address);
    uint8_t sum = 0;
    auto put = [&](uint8_t byte) {
        frame[length++] = byte;
        sum = static_cast<uint8_t>(sum + byte);
    };
    put(static_cast<uint8_t>(command + CommandOffset));
    put(StartOfData);
    if (!FitsFrame(data))
        return false;
    for (uint8_t byte : data) {
        if (isByteToEscape(byte))
            put(Escape);
        put(byte);
    }
    put(EndOfData);
    const QByteArray checksum = QByteArray::number(static_cast<uint8_t>(-sum), 16).rightJustified(2, '0').toUpper();
    frame[length++] = static_cast<uint8_t>(checksum[0]);
    frame[length++] = static_cast<uint8_t>(checksum[1]);

    try {
        // Nothing may wait on the line as a request goes out: what does is
        // read for what it is, never taken for this request's answer.
        if (CharReady())
            takeStrayInput(address);
        if (OutBuffUsed() > 0)
            FlushOutBuffer();
        pendingAddress_ = address;
        pending_ = ReplyOrder::RequestOf(command, data, -1);
        requestSentAt_ = platform::GetTickCount();
        requestWireMs_ = static_cast<uint32_t>(
            std::chrono::ceil<std::chrono::milliseconds>(CharTime() * static_cast<int64_t>(length)).count());
        PutBlock(std::span(frame.data(), length));
        if (debug_)
            LogDebug(true, false, address, command, std::span(frame.data(), length), static_cast<int>(data.size()), 0);
        WaitBufferEmpty();
    } catch (const platform::EBadId&) {
        throw;
    } catch (const std::exception&) {
        // Shows as the time-out of the following receive.
    }
    return true;
}

bool TQVRComs::WaitBufferEmpty()
{
    const uint32_t start = platform::GetTickCount();
    int64_t queued = OutBuffUsed();
    while (queued > 0 && TicksSince(start) < OutputDrainMs) {
        WaitForOutput(1);
        queued = OutBuffUsed();
    }
    return queued == 0;
}

int TQVRComs::GetResponse(char address, std::span<uint8_t> data, uint8_t& error, int expectedData)
{
    enum { AddressByte, StartByte, DataBytes, ChecksumHigh, ChecksumLow };
    int state = AddressByte;
    uint8_t sum = 0;
    bool escaped = false;
    uint8_t checksumHigh = 0;
    size_t dataCount = 0;
    std::array<uint8_t, BufferSize> raw{};
    size_t rawCount = 0;
    int result = -1;
    // Where the frame being read began in `raw`, and whether it has ended
    // whole with a good checksum.
    size_t frameAt = 0;
    bool frameEnded = false;
    uint8_t firstData = 0;
    tryOutOfStep_ = false;
    // The request it answers: the one last sent to this programmer, else
    // one the caller knows of only by its reply's length.
    const std::optional<ReplyOrder::Request> current =
        ReplyOrder::Request{pendingAddress_ == address ? pending_.identity : 0, expectedData > 0 ? expectedData : -1};
    uint32_t lastByte = platform::GetTickCount();
    const uint32_t receiveStart = lastByte;
    // A port takes a request at once, long before a slow line has carried
    // it: the programmer's silence begins only once it has gone, so the
    // wait for the reply's first byte adds what is left of its time on the
    // wire to the time-out.
    const uint32_t sentFor = TicksSince(requestSentAt_);
    uint32_t allowed = Timeout + (requestWireMs_ > sentFor ? requestWireMs_ - sentFor : 0);
    requestWireMs_ = 0;

    auto take = [&](uint8_t byte) {
        if (rawCount == raw.size()) {
            result = ErrBadLength;
            return;
        }
        raw[rawCount++] = byte;
        auto store = [&] {
            if (dataCount == data.size()) {
                result = ErrBadLength;
                return;
            }
            if (dataCount == 0)
                firstData = byte;
            data[dataCount++] = byte;
            sum = static_cast<uint8_t>(sum + byte);
        };
        switch (state) {
        case AddressByte:
            if (byte == static_cast<uint8_t>(address)) {
                sum = byte;
                state = StartByte;
            } else {
                result = ErrBadAddress;
            }
            break;
        case StartByte:
            if (byte == StartOfData) {
                sum = static_cast<uint8_t>(sum + byte);
                state = DataBytes;
            } else {
                result = ErrBadFrame;
            }
            break;
        case DataBytes:
            if (escaped) {
                store();
                escaped = false;
            } else if (byte == Escape) {
                escaped = true;
                sum = static_cast<uint8_t>(sum + byte);
            } else if (byte == EndOfData) {
                sum = static_cast<uint8_t>(sum + byte);
                state = ChecksumHigh;
            } else if (byte < Escape) {
                result = ErrCorruptData;
            } else {
                store();
            }
            break;
        case ChecksumHigh:
            checksumHigh = byte;
            state = ChecksumLow;
            break;
        case ChecksumLow: {
            const uint8_t value = static_cast<uint8_t>(hexDigitValue(checksumHigh) * 16 + hexDigitValue(byte));
            if (value == static_cast<uint8_t>(-sum))
                frameEnded = true;
            else
                result = ErrBadCrc;
            break;
        }
        }
    };
    // A whole, good frame of the programmer called: its answer, or one it
    // still owed (the receive goes on for the answer), or a reply out of
    // step with the request.
    auto frameTaken = [&] {
        frameEnded = false;
        const QByteArray frame(reinterpret_cast<const char*>(raw.data() + frameAt), static_cast<qsizetype>(rawCount - frameAt));
        const bool refusal = dataCount > 0 && firstData == Nak;
        switch (replies_.Arrived(address, frame, static_cast<int>(dataCount), refusal, current)) {
        case ReplyOrder::Verdict::Taken:
            result = ErrNone;
            break;
        case ReplyOrder::Verdict::Absorbed:
            if (debug_)
                LogDebugEx(false, QStringLiteral("Reply of an earlier request taken for what it is: ") + QString::fromLatin1(frame.toHex(' ')));
            state = AddressByte;
            escaped = false;
            dataCount = 0;
            frameAt = rawCount;
            break;
        case ReplyOrder::Verdict::OutOfStep:
            result = ErrBadLength;
            tryOutOfStep_ = true;
            noteOutOfStep(address);
            drainLine(Timeout);
            replies_.Drained(address);
            break;
        }
    };

    // Once the reply has begun, the rest of it needs its time on the wire:
    // the receive sleeps through that time instead of waking for every few
    // bytes the line delivers, and never past the moment the last of them
    // could arrive.
    const size_t leastData = expectedData > 0 ? static_cast<size_t>(expectedData) : 0;
    auto bytesStillToCome = [&]() -> size_t {
        switch (state) {
        case AddressByte:
            return 0;  // not begun: when it starts is the programmer's affair
        case StartByte:
            return 1 + leastData + 3;
        case DataBytes:
            return std::max(leastData > dataCount ? leastData - dataCount : 0, size_t{escaped ? 1u : 0u}) + 3;
        case ChecksumHigh:
            return 2;
        default:
            return 1;
        }
    };
    size_t rawBeforeSleep = 0;
    bool replyStartWaited = false;
    // The bytes of one look at the line came together: the silence is
    // counted from them (one reading of the clock, not one per byte), with
    // the plain time-out once the reply has begun.
    size_t rawNoted = 0;
    auto noteNewBytes = [&] {
        if (rawCount > rawNoted) {
            rawNoted = rawCount;
            lastByte = platform::GetTickCount();
            allowed = Timeout;
        }
    };

    while (result < 0) {
        try {
            // A short request's reply often begins within moments: its first
            // byte is waited for once outside the event loop, as the rest of
            // a reply is. The wait returns at once for bytes already there.
            if (!replyStartWaited) {
                replyStartWaited = true;
                WaitForInputBriefly(std::min(BriefWaitMs, allowed));
            }
            // The clock is read before the line: a reply that landed while
            // this thread waited for the processor is taken, not called a
            // time-out. Only a look that finds nothing new ends the wait.
            const bool timeUp = TicksSince(lastByte) >= allowed;
            const size_t rawBefore = rawCount;
            while (result < 0 && CharReady()) {
                take(GetChar());
                if (frameEnded)
                    frameTaken();
            }
            noteNewBytes();
            if (result >= 0 || (timeUp && rawCount == rawBefore))
                break;
            const uint32_t silence = TicksSince(lastByte);
            if (silence >= allowed)
                continue;
            // The next byte may land at any moment, the ones after it cannot.
            // A sleep that brought nothing new hands over to the plain wait.
            const size_t toCome = bytesStillToCome();
            const auto sleep = CharTime() * static_cast<int64_t>(toCome > 1 ? toCome - 1 : 0) - SleepOvershoot;
            if (rawCount > rawBeforeSleep && sleep >= MinQuietWait) {
                rawBeforeSleep = rawCount;
                WaitWithoutInput(std::min<std::chrono::nanoseconds>(sleep, std::chrono::milliseconds(allowed - silence)));
            } else if (state != AddressByte && silence < BriefWaitMs) {
                WaitForInputBriefly(std::min(BriefWaitMs, allowed - silence));
            } else {
                WaitForInput(allowed - silence);
            }
        } catch (const std::exception&) {
            noteNewBytes();
            // A port that fails to read is given the rest of the time-out;
            // a short pause keeps the retry from spinning.
            if (TicksSince(lastByte) >= allowed)
                break;
            platform::WaitWithEvents(std::min<uint32_t>(10, allowed));
        }
    }
    if (result < 0)
        result = ErrTimeout;
    // A reply of the programmer called may still come: none came in time,
    // or another node's frame came in its place.
    if (state == AddressByte && (result == ErrTimeout || result == ErrBadAddress))
        replies_.Unanswered(address, *current);
    // A second frame right behind the answer: the answer may be another
    // request's, whose own reply this one is.
    if (result == ErrNone && CharReady() && takeStrayInput(address)) {
        result = ErrBadLength;
        tryOutOfStep_ = true;
    }
    // An answer taken ends its request: a later receive waits for no answer of it.
    if (result == ErrNone)
        pendingAddress_ = 0;
    // Any byte at all, even of a spoilt reply, shows the programmer there.
    const auto node = static_cast<uint8_t>(address);
    int& unanswered = unansweredReceives_[node];
    if (rawCount > 0) {
        unanswered = 0;
        silent_[node] = false;
    } else {
        // The silence began when the first of these receives began to wait.
        if (unanswered == 0)
            unansweredSince_[node] = receiveStart;
        unanswered = std::min(unanswered + 1, MaxUnansweredCount);
    }

    error = static_cast<uint8_t>(result);
    if (debug_)
        LogDebug(false, false, address, 0, std::span(raw.data(), rawCount), static_cast<int>(dataCount), error);
    // A reply that failed before its end is still arriving: the next try
    // must not start with its tail. A reply out of step drained the line
    // already.
    if (result != ErrNone && result != ErrBadCrc && result != ErrTimeout && result != ErrBadLength) {
        try {
            drainLine(std::min(DrainGapMs, Timeout));
        } catch (const std::exception&) {
            // What is left is read before the next send.
        }
    }
    return static_cast<int>(dataCount);
}

int TQVRComs::UnansweredReceives(char address) const
{
    return unansweredReceives_[static_cast<uint8_t>(address)];
}

uint32_t TQVRComs::UnansweredForMs(char address) const
{
    const auto node = static_cast<uint8_t>(address);
    return unansweredReceives_[node] > 0 ? TicksSince(unansweredSince_[node]) : 0;
}

bool TQVRComs::Silent(char address) const
{
    return silent_[static_cast<uint8_t>(address)];
}

void TQVRComs::NoteSilent(char address)
{
    const auto node = static_cast<uint8_t>(address);
    silent_[node] = unansweredReceives_[node] > 0;
}

bool TQVRComs::WaitForAck(uint8_t command, char address, std::span<const uint8_t> data, uint8_t& error)
{
    ++exchangeCount_;
    lastExchangeSpoilt_ = false;
    lastExchangeNakked_ = false;
    lastExchangeOutOfStep_ = false;
    const QString name = GetCommandName(command);
    if (address == BroadcastAddress) {
        if (debug_)
            LogDebugEx(true, QStringLiteral("Sending command %1 as BROADCAST Message, no data is returned").arg(name));
        SendMessageA(address, command, data);
        return true;
    }
    std::array<uint8_t, BufferSize> reply{};
    bool acknowledged = false;
    bool spoilt = true;
    TriesAnswered answered;
    for (int attempt = 0; attempt < Attempts && !acknowledged; ++attempt) {
        if (debug_)
            LogDebugEx(true, QStringLiteral("Sending command %1 to address %2, waiting for ACK - Attempt %3")
                                 .arg(name, QChar::fromLatin1(address)).arg(attempt));
        if (!SendMessageA(address, command, data)) {
            error = ErrBadLength;
            return false;
        }
        const int count = GetResponse(address, reply, error, 1);
        lastExchangeOutOfStep_ = lastExchangeOutOfStep_ || tryOutOfStep_;
        acknowledged = error == ErrNone && count == 1 && reply[0] == Ack;
        spoilt = spoilt && error != ErrNone;
        spoiltTries_ += error != ErrNone ? 1 : 0;
        answered.note(error, count == 1 && reply[0] == Nak);
        if (debug_)
            LogDebugEx(false, acknowledged ? QStringLiteral("Communications PASS - Received ACK")
                                           : QStringLiteral("Communications ERROR - Failed to receive ACK"));
    }
    lastExchangeSpoilt_ = !acknowledged && spoilt && Attempts > 0;
    lastExchangeNakked_ = !acknowledged && answered.nakked();
    return acknowledged;
}

bool TQVRComs::WaitForData(uint8_t command, char address, std::span<const uint8_t> data,
                           std::span<uint8_t> reply, int expected, uint8_t& error)
{
    bytesReturned_ = 0;
    ++exchangeCount_;
    lastExchangeSpoilt_ = false;
    lastExchangeNakked_ = false;
    lastExchangeOutOfStep_ = false;
    const QString name = GetCommandName(command);
    if (address == BroadcastAddress) {
        if (debug_)
            LogDebugEx(true, QStringLiteral("Sending command %1 as BROADCAST Message, no data is returned").arg(name));
        SendMessageA(address, command, data);
        return true;
    }
    bool received = false;
    bool spoilt = true;
    TriesAnswered answered;
    for (int attempt = 0; attempt < Attempts && !received; ++attempt) {
        if (debug_)
            LogDebugEx(true, QStringLiteral("Sending command %1 to address %2, waiting for %3 bytes - Attempt %4")
                                 .arg(name, QChar::fromLatin1(address)).arg(expected).arg(attempt));
        if (!SendMessageA(address, command, data)) {
            error = ErrBadLength;
            return false;
        }
        bytesReturned_ = GetResponse(address, reply, error, expected);
        lastExchangeOutOfStep_ = lastExchangeOutOfStep_ || tryOutOfStep_;
        // "Any" length: the first reply with data fixes it for the remaining tries.
        if (expected == -1 && bytesReturned_ > 0)
            expected = bytesReturned_;
        received = error == ErrNone && bytesReturned_ == expected;
        spoilt = spoilt && error != ErrNone;
        spoiltTries_ += error != ErrNone ? 1 : 0;
        answered.note(error, bytesReturned_ == 1 && reply[0] == Nak);
        if (received) {
            if (debug_)
                LogDebugEx(false, QStringLiteral("Communications PASS - Received %1 bytes").arg(bytesReturned_));
            break;
        }
        if (debug_)
            LogDebugEx(false, QStringLiteral("Communications ERROR - only received %1 byte(s), expected %2 byte(s)")
                                  .arg(bytesReturned_).arg(expected));
        // A bad reply that brought data may have left the programmer's own
        // receiver confused: clear its comms error before the next try. The
        // receive has let the rest of a broken reply pass already, so no
        // pause holds the line for the bank meanwhile.
        // A reply out of step confused nothing: the line was drained, and
        // the request is asked again.
        if (bytesReturned_ > 0 && error != ErrNone && !tryOutOfStep_) {
            const bool outOfStep = lastExchangeOutOfStep_;
            WaitForAck(cmd::CLEAR_COMMS_ERRORS, address, {}, error);
            lastExchangeOutOfStep_ = outOfStep || lastExchangeOutOfStep_;
        }
    }
    lastExchangeSpoilt_ = !received && spoilt && Attempts > 0;
    lastExchangeNakked_ = !received && answered.nakked();
    return received;
}

bool TQVRComs::ReadPage(char address, std::span<uint8_t, PageRecordSize> record, uint16_t page)
{
    const std::array<uint8_t, 2> pageNumber{static_cast<uint8_t>(page >> 8), static_cast<uint8_t>(page & 0xFF)};
    uint8_t error = 0;
    if (!WaitForData(cmd::PAGE_READ, address, pageNumber, record.first(PageSize), PageSize, error))
        return false;
    record[PageSize] = pageNumber[0];
    record[PageSize + 1] = pageNumber[1];
    uint8_t sum = 0;
    for (int i = 0; i < PageSize + 2; ++i)
        sum = static_cast<uint8_t>(sum + record[i]);
    record[PageSize + 2] = static_cast<uint8_t>(-sum);
    return true;
}

bool TQVRComs::GetBarcodeStatus(char address, uint8_t& error, std::span<uint8_t> reply)
{
    return WaitForData(cmd::SYSTEM_STATUS, address, {}, reply, 6, error);
}

bool TQVRComs::ReadBarcode(char address, int port, QString& barcode, QString& message)
{
    constexpr uint8_t ReadingReady = 0x04;
    std::array<uint8_t, BufferSize> reply{};
    uint8_t error = 0;
    const uint8_t portByte = static_cast<uint8_t>(port);
    auto failed = [&] {
        message = GetCommsError(error);
        return false;
    };

    if (!GetBarcodeStatus(address, error, reply))
        return failed();
    // Empty whatever the port still held from an earlier reading.
    if (!WaitForData(cmd::COMMS_PASSTHROUGH_READ, address, std::span(&portByte, 1), reply, -1, error))
        return failed();
    const std::array<uint8_t, 4> trigger{portByte, '<', '1', '>'};
    if (!WaitForAck(cmd::COMMS_PASSTHROUGH_WRITE, address, trigger, error))
        return failed();

    const size_t readyByte = static_cast<size_t>(port) + 1;
    bool ready = false;
    for (int poll = 0; poll < Attempts && !ready; ++poll) {
        DelayTicks(BarcodePollTicks);
        if (!GetBarcodeStatus(address, error, reply))
            return failed();
        ready = readyByte < reply.size() && (reply[readyByte] & ReadingReady) != 0;
    }
    if (!ready) {
        message = QStringLiteral("Barcode Read timeout...");
        return false;
    }
    if (!WaitForData(cmd::COMMS_PASSTHROUGH_READ, address, std::span(&portByte, 1), reply, -1, error))
        return failed();

    QString text;
    for (int i = 0; i < bytesReturned_ && reply[i] != 0; ++i)
        if (reply[i] > 0x14)
            text += QChar::fromLatin1(static_cast<char>(reply[i]));
    if (text == QLatin1String("1 NR")) {
        message = QStringLiteral("Read No Data");
        return false;
    }
    // The scanner puts its two-character status before the code.
    barcode = text.mid(2);
    return true;
}

bool TQVRComs::SendSimpleText(char /*address: every programmer on the line hears it*/, const QByteArray& text,
                              const QByteArray& expected, QByteArray& reply)
{
    QByteArray received;
    for (int attempt = 0; attempt < TextAttempts && received != expected; ++attempt) {
        try {
            FlushInBuffer();
            FlushOutBuffer();
            SetOpen(true);
        } catch (const std::exception&) {
            reply = "Failed to open port";
            return false;
        }
        try {
            PutString(text);
        } catch (const platform::EBadId&) {
            throw;
        } catch (const std::exception&) {
            // Shows as the missing reply.
        }
        WaitBufferEmpty();

        received.clear();
        const uint32_t start = platform::GetTickCount();
        // The clock is read before the line, so what came while this thread
        // was held up still counts; the wait never outlasts what is left.
        for (;;) {
            const bool timeUp = TicksSince(start) >= TextReplyMs;
            while (received != expected && CharReady()) {
                const uint8_t byte = GetChar();
                if (byte >= 0x01 && byte <= 0x7F)
                    received += static_cast<char>(byte);
            }
            if (received == expected || timeUp)
                break;
            const uint32_t spent = TicksSince(start);
            if (spent < TextReplyMs)
                WaitForInput(TextReplyMs - spent);
        }
    }
    reply = received;
    return received == expected;
}

bool TQVRComs::SimpleComms(char address, bool on, QString& message)
{
    if (on) {
        const uint8_t textProtocol = 0xAA;
        uint8_t error = 0;
        const bool ok = WaitForAck(cmd::COMMS_PASSTHROUGH_INIT, address, std::span(&textProtocol, 1), error);
        message = ok ? QStringLiteral("Switched to ASCII Text Communications Protocol successfully.")
                     : QStringLiteral("Failed to switch ASCII Text Communications Protocol on.");
        return ok;
    }
    QByteArray reply;
    const bool ok = SendSimpleText(address, "GO BINARY\r\n", "OK\r\n", reply);
    message = ok ? QStringLiteral("Switched off ASCII Text Communications Protocol successfully.")
                 : QStringLiteral("Failed to switch off ASCII Text Communications Protocol.");
    return ok;
}
