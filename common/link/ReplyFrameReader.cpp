/*
 * Rebuilds reply frames one byte at a time: address, start byte, data with escapes, end byte, two
 * checksum characters. Push keeps its place in state_ between calls, so a frame may arrive in
 * pieces, and restart returns it to waiting for an address after a finished or broken frame.
 */
#include "link/ReplyFrameReader.h"

namespace {

constexpr uint8_t StartOfData = 0x02;
constexpr uint8_t EndOfData = 0x03;
constexpr uint8_t Escape = 0x05;
constexpr uint8_t Nak = 0x15;

// A checksum character as the programmers convert it.
int hexDigitValue(uint8_t c)
{
    return c >= 'A' ? c - 0x37 : c - 0x30;
}

}  // namespace

void ReplyFrameReader::restart()
{
    state_ = State::Address;
    raw_.clear();
    sum_ = 0;
    escaped_ = false;
    dataCount_ = 0;
}

std::optional<ReplyFrameReader::Frame> ReplyFrameReader::Push(uint8_t byte)
{
    switch (state_) {
    case State::Address:
        if (byte == StartOfData || byte == EndOfData)
            return std::nullopt;
        raw_ = QByteArray(1, static_cast<char>(byte));
        sum_ = byte;
        state_ = State::Start;
        return std::nullopt;
    case State::Start:
        if (byte != StartOfData) {
            // Perhaps the address of a frame that begins here.
            restart();
            // The state is Address again, so this second call cannot recurse further.
            return Push(byte);
        }
        break;
    case State::Data:
        // An escaped byte is data whatever its value, so an escaped 0x03 does not end the frame.
        if (escaped_) {
            escaped_ = false;
            if (dataCount_++ == 0)
                firstData_ = byte;
        } else if (byte == Escape) {
            escaped_ = true;
        } else if (byte == EndOfData) {
            state_ = State::ChecksumHigh;
        } else if (byte <= 0x04) {
            restart();
            return std::nullopt;
        } else if (dataCount_++ == 0) {
            firstData_ = byte;
        }
        break;
    case State::ChecksumHigh:
        checksumHigh_ = byte;
        raw_ += static_cast<char>(byte);
        state_ = State::ChecksumLow;
        return std::nullopt;
    case State::ChecksumLow: {
        raw_ += static_cast<char>(byte);
        // For '1', 0x02, 0x06, 0x03 the sum is 0x3C, so the characters must be "C4": 12 * 16 + 4 =
        // 0xC4, the negated sum in eight bits.
        const auto value = static_cast<uint8_t>(hexDigitValue(checksumHigh_) * 16 + hexDigitValue(byte));
        const bool good = value == static_cast<uint8_t>(-sum_);
        // Copied before restart clears raw_ and the count.
        Frame frame{static_cast<char>(static_cast<uint8_t>(raw_[0])), raw_, dataCount_, dataCount_ > 0 && firstData_ == Nak};
        restart();
        if (good)
            return frame;
        return std::nullopt;
    }
    }
    // Escape and end bytes reach this too and count in the sum; the checksum characters return
    // earlier.
    raw_ += static_cast<char>(byte);
    sum_ = static_cast<uint8_t>(sum_ + byte);
    if (state_ == State::Start)
        state_ = State::Data;
    return std::nullopt;
}
