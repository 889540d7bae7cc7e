/*
 * Holds the line format to the byte in both directions. Frames built by the simulator's codec are
 * compared with fixed hex text, and streams of such text go byte by byte through a decoder whose
 * frames are compared whole. The equality and printing helpers let GoogleTest compare lists of
 * decoded frames and show them when they differ.
 */
#include "FrameCodec.h"
#include "HostPort.h"

#include <gtest/gtest.h>

namespace {

struct DecodedFrame {
    char address;
    uint8_t command;
    std::vector<uint8_t> data;
    bool checksumOk;
};

// One decoder takes the whole stream, so the state a cut-short frame leaves behind carries over to
// the bytes after it.
std::vector<DecodedFrame> decodeAll(const std::vector<uint8_t>& stream)
{
    sim::CommandDecoder decoder;
    std::vector<DecodedFrame> frames;
    for (uint8_t byte : stream) {
        if (std::optional<sim::Frame> frame = decoder.push(byte))
            frames.push_back({frame->address, frame->command, frame->data, frame->checksumOk});
    }
    return frames;
}

bool operator==(const DecodedFrame& a, const DecodedFrame& b)
{
    return a.address == b.address && a.command == b.command && a.data == b.data && a.checksumOk == b.checksumOk;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DecodedFrame.
void PrintTo(const DecodedFrame& frame, std::ostream* out)
{
    *out << "'" << frame.address << "' command " << int(frame.command) << " with " << frame.data.size()
         << " data bytes, checksum " << (frame.checksumOk ? "ok" : "bad");
}

TEST(FrameCodec, BuildsFramesByteExactly)
{
    // A command's checksum starts at the command byte and leaves the address out: 0x21 + 0x02 +
    // 0x03 = 0x26, whose two's complement 0xDA goes out as 44 41.
    EXPECT_EQ(sim::encodeCommand('0', 1, {}), hexBytes("04 04 30 30 21 02 03 44 41"));
    EXPECT_EQ(sim::encodeCommand(';', 0, {0xAA, 0x55}), hexBytes("04 04 3B 3B 20 02 AA 55 03 44 43"));
    // The data bytes 0x00 and 0x03 each get an escape byte 0x05 in front, which counts in the
    // checksum.
    EXPECT_EQ(sim::encodeCommand('A', 6, {0x00, 0x03}), hexBytes("04 04 41 41 26 02 05 00 05 03 03 43 38"));
    EXPECT_EQ(sim::replyFrame('0', {0x06}).bytes(), hexBytes("30 02 06 03 43 35"));
    // The address and every escape byte are summed in a reply.
    EXPECT_EQ(sim::replyFrame('A', {0x00, 0x05, 0x06}).bytes(), hexBytes("41 02 05 00 05 05 06 03 41 35"));
}

TEST(FrameCodec, DecoderFindsFramesInANoisyStream)
{
    struct Case {
        const char* what;
        std::string stream;
        std::vector<DecodedFrame> frames;
    };
    const std::vector<Case> cases = {
        {"bytes outside a frame are skipped", "78 79 7A 04 04 30 30 21 02 03 44 41", {{'0', 1, {}, true}}},
        {"a frame cut short gives way to the next lead-in",
         "04 04 30 30 21 02 AA 04 04 31 31 21 02 03 44 41",
         {{'1', 1, {}, true}}},
        {"a third lead-in byte changes nothing", "04 04 04 30 30 21 02 03 44 41", {{'0', 1, {}, true}}},
        {"address characters that differ are no frame", "04 04 30 31 21 02 03 44 41", {}},
        {"escaped lead-in and escape bytes are data",
         "04 04 41 41 26 02 05 00 05 04 03 43 37",
         {{'A', 6, {0x00, 0x04}, true}}},
        {"a wrong checksum is kept, marked bad", "04 04 30 30 21 02 03 44 42", {{'0', 1, {}, false}}},
        {"a lower-case checksum is bad", "04 04 30 30 21 02 03 64 61", {{'0', 1, {}, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodeAll(hexBytes(c.stream)), c.frames);
    }
}

}  // namespace
