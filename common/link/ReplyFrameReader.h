#pragma once
// Whole reply frames in bytes that came outside the receive that waits
// for them: input waiting before a request goes out, a second frame after
// a reply, what a drain takes off the line. Bytes that make no whole frame
// with a good checksum (the rest of a damaged reply) are skipped.
#include <QByteArray>
#include <cstdint>
#include <optional>

class ReplyFrameReader {
public:
    struct Frame {
        char address = 0;
        QByteArray raw;
        int dataCount = 0;
        // A NAK: the first data byte 0x15.
        bool refusal = false;
    };
    // The frame this byte completes, if any.
    std::optional<Frame> Push(uint8_t byte);
    // Whether the bytes so far end in the middle of a frame.
    bool InFrame() const { return state_ != State::Address; }

private:
    enum class State { Address, Start, Data, ChecksumHigh, ChecksumLow };
    void restart();

    State state_ = State::Address;
    QByteArray raw_;
    uint8_t sum_ = 0;
    bool escaped_ = false;
    int dataCount_ = 0;
    uint8_t firstData_ = 0;
    uint8_t checksumHigh_ = 0;
};
