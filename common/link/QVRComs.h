#pragma once
// The one serial link between the host and the bank of programmers. It turns
// a command code, an address character and a few data bytes into one framed
// command, sends it, reads the one addressed reply frame, checks it and
// retries a bounded number of times. It keeps no per-programmer state: the
// address character comes with every call.
#include "ComPort.h"
#include "link/QVRCommands.h"
#include "link/ReplyFrameReader.h"
#include "link/ReplyOrder.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <span>

class TQVRComs : public platform::ComPort {
    Q_OBJECT
public:
    // Frame bytes.
    static constexpr uint8_t LeadIn = 0x04;
    static constexpr uint8_t StartOfData = 0x02;
    static constexpr uint8_t EndOfData = 0x03;
    static constexpr uint8_t Escape = 0x05;
    static constexpr uint8_t Ack = 0x06;
    static constexpr uint8_t Nak = 0x15;
    static constexpr char BroadcastAddress = ';';
    static constexpr uint8_t CommandOffset = 0x20;

    // Link error codes: the result of one receive.
    static constexpr uint8_t ErrNone = 0;
    static constexpr uint8_t ErrBadAddress = 10;
    static constexpr uint8_t ErrBadFrame = 12;
    static constexpr uint8_t ErrCorruptData = 13;
    static constexpr uint8_t ErrBadCrc = 14;
    // A frame or reply that does not fit its buffer; a reply that is not
    // its request's (of another length, or followed by a second one).
    static constexpr uint8_t ErrBadLength = 15;
    static constexpr uint8_t ErrTimeout = 25;

    // Room for a command frame (507 data bytes even if each is escaped) and
    // for the raw bytes of one reply.
    static constexpr int BufferSize = 1024;
    static constexpr int PageSize = 256;
    static constexpr int PageRecordSize = 259;

    explicit TQVRComs(QObject* owner = nullptr);
    ~TQVRComs() override;

    // Silence in milliseconds allowed while receiving a reply.
    uint32_t Timeout = 0;
    // Tries of an addressed exchange, and ready-polls of a barcode read.
    int32_t Attempts = 0;
    // How long each try of a text-protocol exchange waits for its reply.
    uint32_t TextReplyMs = 1000;

    bool Debug() const { return debug_; }
    void SetDebug(bool debug);
    QString LogFile() const { return logFile_; }
    void SetLogFile(const QString& name);
    // Data bytes of the last reply read by WaitForData.
    int32_t BytesReturned() const { return bytesReturned_; }
    // Exchanges (WaitForAck, WaitForData) made so far, and their tries
    // that brought no whole frame.
    uint64_t ExchangeCount() const { return exchangeCount_; }
    uint64_t SpoiltTries() const { return spoiltTries_; }
    // Whether the last of them was addressed and failed without a whole
    // frame from the programmer on any of its tries: the line spoilt each
    // of them, rather than the programmer refusing.
    bool LastExchangeSpoilt() const { return lastExchangeSpoilt_; }
    // Whether the last of them was addressed and failed with a NAK for an
    // answer on at least one of its tries, and on the others a spoilt
    // reply or none: the programmer refused, or answered a frame the line
    // spoilt with NAK (its status then shows a comms error).
    bool LastExchangeNakked() const { return lastExchangeNakked_; }
    // Replies out of step with their requests: input that waits as a
    // request is about to go out, a frame of another length than the
    // request's, a second reply. Input that an earlier request explains
    // (a late or held reply, the reply just taken come again) is not.
    // Each such event drains the line until it has been quiet for the
    // time-out, reading and tracing what comes; an exchange it met fails
    // its try and asks again. Counted as events, and as each node's frames
    // that nothing explained.
    uint64_t OutOfStepEvents() const { return outOfStepEvents_; }
    uint64_t OutOfStepWith(char address) const { return replies_.OutOfStep(address); }
    // Whether the last exchange met such an event on one of its tries.
    bool LastExchangeOutOfStep() const { return lastExchangeOutOfStep_; }
    // Whether a reply taken from the programmer may belong to another of
    // its requests (one it still owed came in its place, perhaps).
    bool RepliesInDoubt(char address) const { return replies_.InDoubt(address); }
    // The data count of the programmer's last reply taken; -1 before one.
    int LastReplyLength(char address) const { return replies_.LastLength(address); }
    // A later exchange, of another reply length, came back in step: the
    // replies taken before it were their own requests'.
    void NoteInStep(char address) { replies_.InStep(address); }

    // Receives in a row in which the programmer at `address` sent nothing
    // at all, not even a spoilt reply; 0 once it sends anything.
    int UnansweredReceives(char address) const;
    // How long that programmer has sent nothing at all: from the first of
    // those receives; 0 while it answers.
    uint32_t UnansweredForMs(char address) const;
    // Whether that programmer does not answer (unplugged, switched off):
    // the caller found the tries of an exchange brought nothing at all
    // and noted it, and it has sent nothing since.
    bool Silent(char address) const;
    void NoteSilent(char address);

    // Whether a command with these data bytes fits one frame.
    static bool FitsFrame(std::span<const uint8_t> data);
    // One command frame out, nothing read. False only when the frame would
    // not fit its buffer (nothing is sent then).
    bool SendMessageA(char address, uint8_t command, std::span<const uint8_t> data = {});
    // One reply frame in: the unescaped data bytes go into `data` (also on a
    // failure), the link error code into `error`; returns the data count.
    // `expectedData`, where known, lets the wait sleep through the reply's
    // time on the wire. The silence allowed before the reply counts from
    // when the request last sent has left the wire.
    int GetResponse(char address, std::span<uint8_t> data, uint8_t& error, int expectedData = -1);
    bool WaitBufferEmpty();

    // Command exchange whose reply is the acknowledgement.
    bool WaitForAck(uint8_t command, char address, std::span<const uint8_t> data, uint8_t& error);
    // Command exchange whose reply carries `expected` data bytes; -1 accepts
    // any non-empty reply. Sets BytesReturned.
    bool WaitForData(uint8_t command, char address, std::span<const uint8_t> data,
                     std::span<uint8_t> reply, int expected, uint8_t& error);

    // A page of the programmer's flash store as a page record: 256 data
    // bytes, page number high and low, and a checksum byte that makes the
    // record's 8-bit sum zero.
    bool ReadPage(char address, std::span<uint8_t, PageRecordSize> record, uint16_t page);
    // The barcode multiplexer's 6-byte status.
    bool GetBarcodeStatus(char address, uint8_t& error, std::span<uint8_t> reply);
    // A barcode through the multiplexer's pass-through port 1..4.
    bool ReadBarcode(char address, int port, QString& barcode, QString& message);

    // The programmers' text protocol.
    bool SendSimpleText(char address, const QByteArray& text, const QByteArray& expected, QByteArray& reply);
    bool SimpleComms(char address, bool on, QString& message);

    static QString GetCommsError(uint8_t code);
    static QString GetSystemError(uint8_t code);
    static QString GetSystemMessage(uint8_t state);
    static QString GetCommandName(uint8_t code);

    // Trace entries: a Flush, Transmit or Receive entry with its raw bytes,
    // and a text line.
    void LogDebug(bool transmit, bool flush, char address, uint8_t command,
                  std::span<const uint8_t> bytes, int dataCount, uint8_t result);
    void LogDebugEx(bool separator, const QString& text);

private:
    // Reads what waits on the port (and the rest of a frame begun) as
    // frames out of turn, tracing them: each one an earlier request does
    // not explain is an out-of-step event, and the line is then drained.
    // Whether one came from `address`.
    bool takeStrayInput(char address);
    // Reads the line until it has been quiet for quietMs (at most a few
    // times that in all), tracing what came; frames are taken for what
    // an earlier request explains, and count no further event.
    void drainLine(uint32_t quietMs);
    // Feeds bytes read out of turn to the frame reader; whether one of
    // them made a frame nothing explains, and of which node.
    void strayBytes(std::span<const uint8_t> bytes, bool& outOfStep, char& node);
    void noteOutOfStep(char address);
    void appendToTrace(const QByteArray& entry);
    void writeTraceHeader();
    QString traceFileName() const;

    bool debug_ = false;
    QString logFile_;
    int32_t bytesReturned_ = 0;
    // When the last request was handed to the port, and the milliseconds
    // its bytes take on the wire from then.
    uint32_t requestSentAt_ = 0;
    uint32_t requestWireMs_ = 0;
    uint64_t exchangeCount_ = 0;
    uint64_t spoiltTries_ = 0;
    bool lastExchangeSpoilt_ = false;
    bool lastExchangeNakked_ = false;
    // The request last sent, and to whom, for the reply that answers it.
    char pendingAddress_ = 0;
    ReplyOrder::Request pending_;
    ReplyOrder replies_;
    ReplyFrameReader strays_;
    uint64_t outOfStepEvents_ = 0;
    bool lastExchangeOutOfStep_ = false;
    bool tryOutOfStep_ = false;
    std::array<int, 256> unansweredReceives_{};
    std::array<uint32_t, 256> unansweredSince_{};
    std::array<bool, 256> silent_{};
};
