/*
 * Builds command and reply frames as bytes, and takes command frames apart byte by byte. Both
 * kinds of frame use the same escaping and end in a negated sum written as two hex characters. The
 * decoder keeps the raw bytes beside the unescaped data, because the checksum covers the bytes as
 * sent, escapes included. A complete frame with a wrong checksum is still handed out, marked by
 * checksumOk, while one with a broken layout is dropped.
 */
#include "FrameCodec.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace sim {

namespace {

char hexDigit(int value, bool lowerCase)
{
    const char* digits = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
    return digits[value & 0x0F];
}

// High digit first: 0x1F becomes "1" and "F". hexDigit masks its value, so the low digit needs no
// masking here.
void appendChecksum(std::vector<uint8_t>& out, uint8_t value, bool lowerCase)
{
    out.push_back(static_cast<uint8_t>(hexDigit(value >> 4, lowerCase)));
    out.push_back(static_cast<uint8_t>(hexDigit(value, lowerCase)));
}

}  // namespace

char nodeAddress(int node)
{
    if (node < 0)
        throw std::invalid_argument("negative node number");
    // Node 9 is '9' and node 10 is 'A'. The broadcast character ';' lies between the two ranges.
    return static_cast<char>(node < 10 ? '0' + node : 'A' + (node - 10));
}

std::vector<uint8_t> escapeData(const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> field;
    field.reserve(data.size());
    for (uint8_t byte : data) {
        // The escape byte is the highest of those to be escaped, so one comparison covers them
        // all: 04 41 becomes 05 04 41.
        if (byte <= wire::Escape)
            field.push_back(wire::Escape);
        field.push_back(byte);
    }
    return field;
}

uint8_t negatedSum(const std::vector<uint8_t>& bytes)
{
    uint8_t sum = 0;
    for (uint8_t byte : bytes)
        sum = static_cast<uint8_t>(sum + byte);
    // The bytes 21 02 03 sum to 0x26 and give 0xDA; both together are zero in 8 bits.
    return static_cast<uint8_t>(-sum);
}

std::vector<uint8_t> encodeCommand(char address, uint8_t command, const std::vector<uint8_t>& data)
{
    // Only the bytes from the command byte to the end byte are summed.
    std::vector<uint8_t> summed{static_cast<uint8_t>(command + wire::CommandOffset), wire::Start};
    const std::vector<uint8_t> field = escapeData(data);
    summed.insert(summed.end(), field.begin(), field.end());
    summed.push_back(wire::End);

    // Room for the whole frame from the start; growing a vector made from a
    // brace list draws a false -Warray-bounds from GCC 12 in a Release build.
    std::vector<uint8_t> frame;
    // Four bytes for the lead-ins and the doubled address, two for the checksum characters.
    frame.reserve(4 + summed.size() + 2);
    for (uint8_t byte : {wire::LeadIn, wire::LeadIn, static_cast<uint8_t>(address), static_cast<uint8_t>(address)})
        frame.push_back(byte);
    frame.insert(frame.end(), summed.begin(), summed.end());
    appendChecksum(frame, negatedSum(summed), false);
    return frame;
}

std::vector<uint8_t> ReplyFrame::bytes() const
{
    std::vector<uint8_t> frame;  // reserved in full, as above
    frame.reserve(2 + field.size() + 3);
    frame.push_back(static_cast<uint8_t>(address));
    frame.push_back(start);
    frame.insert(frame.end(), field.begin(), field.end());
    frame.push_back(wire::End);
    // Unlike a command's, this sum takes in the address and the start byte. It is computed before
    // the two characters are appended, and the error added to it wraps within 8 bits.
    appendChecksum(frame, static_cast<uint8_t>(negatedSum(frame) + checksumError), lowerCaseChecksum);
    return frame;
}

ReplyFrame replyFrame(char address, const std::vector<uint8_t>& data)
{
    ReplyFrame reply;
    reply.address = address;
    reply.field = escapeData(data);
    return reply;
}

std::optional<Frame> CommandDecoder::push(uint8_t byte)
{
    // In data a lead-in byte comes escaped, so a bare one restarts decoding from any later step.
    // An extra one before the address is not kept in raw, since the sum below skips exactly four
    // bytes there.
    if (byte == wire::LeadIn && step_ != Step::EscapedData) {
        if (step_ == Step::SecondLeadIn) {
            frame_.raw.push_back(byte);
            step_ = Step::Address;
        } else if (step_ != Step::Address) {  // a third lead-in byte changes nothing
            frame_ = Frame{};
            frame_.raw.push_back(byte);
            step_ = Step::SecondLeadIn;
        }
        return std::nullopt;
    }
    if (step_ == Step::Idle)
        return std::nullopt;

    frame_.raw.push_back(byte);
    switch (step_) {
    case Step::Idle:
    case Step::SecondLeadIn:
        step_ = Step::Idle;
        break;
    case Step::Address:
        frame_.address = static_cast<char>(byte);
        step_ = Step::AddressAgain;
        break;
    case Step::AddressAgain:
        step_ = byte == static_cast<uint8_t>(frame_.address) ? Step::Command : Step::Idle;
        break;
    case Step::Command:
        frame_.command = static_cast<uint8_t>(byte - wire::CommandOffset);
        // A byte below the offset would wrap to a high command number (0x1F to 0xFF), so the frame
        // is dropped.
        step_ = byte >= wire::CommandOffset ? Step::Start : Step::Idle;
        break;
    case Step::Start:
        step_ = byte == wire::Start ? Step::Data : Step::Idle;
        break;
    case Step::Data:
        if (byte == wire::Escape)
            step_ = Step::EscapedData;
        else if (byte == wire::End)
            step_ = Step::ChecksumHigh;
        else
            frame_.data.push_back(byte);
        break;
    case Step::EscapedData:
        // Taken as it is, so that an escaped end or lead-in byte stays data.
        frame_.data.push_back(byte);
        step_ = Step::Data;
        break;
    case Step::ChecksumHigh:
        step_ = Step::ChecksumLow;
        break;
    case Step::ChecksumLow: {
        // Summed: command byte through end byte, i.e. all but the lead-in,
        // the two address characters and the two checksum characters.
        const std::vector<uint8_t> summed(frame_.raw.begin() + 4, frame_.raw.end() - 2);
        std::vector<uint8_t> expected;
        // The characters themselves are compared, in upper case: a checksum in lower-case letters
        // counts as wrong.
        appendChecksum(expected, negatedSum(summed), false);
        frame_.checksumOk = std::equal(expected.begin(), expected.end(), frame_.raw.end() - 2);
        step_ = Step::Idle;
        // The moved-from frame_ is not read again: Idle skips bytes until a lead-in puts a new
        // Frame in its place.
        return std::move(frame_);
    }
    }
    return std::nullopt;
}

}  // namespace sim
