#pragma once
// The bytes of the programmers' serial line: command frames from the host,
// reply frames back, and the checksums and escapes both use.
#include "Bank.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

namespace wire {
constexpr uint8_t LeadIn = 0x04;
constexpr uint8_t Start = 0x02;
constexpr uint8_t End = 0x03;
constexpr uint8_t Escape = 0x05;
constexpr uint8_t Ack = 0x06;
constexpr uint8_t Nak = 0x15;
constexpr uint8_t CommandOffset = 0x20;
constexpr char Broadcast = ';';
}  // namespace wire

// The address character of node n: "0".."9", then "A" onwards.
char nodeAddress(int node);

// Every byte 0x00..0x05 gains a preceding escape byte.
std::vector<uint8_t> escapeData(const std::vector<uint8_t>& data);

// The two's complement of the 8-bit sum of the bytes.
uint8_t negatedSum(const std::vector<uint8_t>& bytes);

// A command frame as the host sends it.
std::vector<uint8_t> encodeCommand(char address, uint8_t command, const std::vector<uint8_t>& data);

// A reply frame, built in parts so that a fault can spoil one of them.
struct ReplyFrame {
    char address = 0;
    uint8_t start = wire::Start;
    std::vector<uint8_t> field;  // the data field as sent, escapes included
    int checksumError = 0;       // added to the right checksum value
    bool lowerCaseChecksum = false;

    std::vector<uint8_t> bytes() const;
};

ReplyFrame replyFrame(char address, const std::vector<uint8_t>& data);

// Splits the host's byte stream into command frames. Bytes outside a frame
// are skipped; an unescaped lead-in byte always starts a new frame, so a
// frame cut short never swallows the one after it.
class CommandDecoder {
public:
    // The frame this byte completes, if any.
    std::optional<Frame> push(uint8_t byte);

private:
    enum class Step { Idle, SecondLeadIn, Address, AddressAgain, Command, Start, Data, EscapedData, ChecksumHigh, ChecksumLow };

    Step step_ = Step::Idle;
    Frame frame_;
};

}  // namespace sim
