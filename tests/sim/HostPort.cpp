/*
 * Plays the host on a terminal device: it opens the line raw, writes whole frames, and reads
 * replies one byte at a time while undoing escapes and checking the sum. Failures to open,
 * configure or write throw, whereas a quiet line only yields fewer bytes or an incomplete reply.
 */
#include "HostPort.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

std::vector<uint8_t> hexBytes(const std::string& text)
{
    std::vector<uint8_t> bytes;
    size_t at = 0;
    while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(at, 2), nullptr, 16)));
        at += 2;
    }
    return bytes;
}

HostPort::HostPort(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC))
{
    termios settings{};
    if (fd_ < 0 || tcgetattr(fd_, &settings) != 0)
        throw std::runtime_error("cannot open " + path);
    // Without raw mode the terminal layer would treat frame bytes such as 0x03 and 0x04 as control
    // characters and hold input back until a line end.
    cfmakeraw(&settings);
    tcsetattr(fd_, TCSANOW, &settings);
}

HostPort::~HostPort()
{
    close(fd_);
}

void HostPort::setBaud(int baud)
{
    const speed_t speed = baud == 115200 ? B115200 : baud == 57600 ? B57600 : B38400;
    termios settings{};
    if (tcgetattr(fd_, &settings) != 0 || cfsetspeed(&settings, speed) != 0 || tcsetattr(fd_, TCSANOW, &settings) != 0)
        throw std::runtime_error("cannot set the host's line rate");
}

void HostPort::write(const std::vector<uint8_t>& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t written = ::write(fd_, bytes.data() + sent, bytes.size() - sent);
        if (written <= 0)
            throw std::runtime_error("write to the simulator failed");
        sent += static_cast<size_t>(written);
    }
}

std::vector<uint8_t> HostPort::read(size_t count, int timeoutMs)
{
    std::vector<uint8_t> bytes;
    pollfd input{fd_, POLLIN, 0};
    // The time-out starts again with each wait, so it limits the silence between bytes and not the
    // whole call.
    while (bytes.size() < count && poll(&input, 1, timeoutMs) > 0) {
        uint8_t buffer[512];
        // Never takes more than was asked for, so the bytes of a following reply stay in the line.
        const ssize_t got = ::read(fd_, buffer, std::min(sizeof buffer, count - bytes.size()));
        if (got <= 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}

Reply HostPort::readReply()
{
    Reply reply;
    const auto next = [&](uint8_t& byte) {
        const std::vector<uint8_t> got = read(1);
        if (got.empty())
            return false;
        byte = got[0];
        reply.raw.push_back(byte);
        return true;
    };
    uint8_t byte = 0;
    if (!next(byte))
        return reply;
    reply.address = static_cast<char>(byte);
    if (!next(byte) || byte != 0x02)
        return reply;
    for (;;) {
        if (!next(byte))
            return reply;
        if (byte == 0x03)
            break;
        // The byte after an escape is data whatever its value, so an escaped 0x03 does not end the
        // frame.
        if (byte == 0x05 && !next(byte))
            return reply;
        reply.data.push_back(byte);
    }
    uint8_t high = 0;
    uint8_t low = 0;
    if (!next(high) || !next(low))
        return reply;
    reply.complete = true;
    uint8_t sum = 0;
    // Sums the raw bytes, escapes included, from the address to 0x03: 30 02 06 03 gives 0x3B, so
    // "C5" is expected.
    for (size_t i = 0; i + 2 < reply.raw.size(); ++i)
        sum = static_cast<uint8_t>(sum + reply.raw[i]);
    char expected[3];
    std::snprintf(expected, sizeof expected, "%02X", static_cast<uint8_t>(-sum));
    reply.checksumOk = high == expected[0] && low == expected[1];
    return reply;
}
