#pragma once
// The host's end of the simulator's line, opened with plain POSIX calls so
// the bank is tested without the suite's own serial link.
#include <cstdint>
#include <string>
#include <vector>

// Bytes from hexadecimal text such as "30 02 06".
std::vector<uint8_t> hexBytes(const std::string& text);

// A reply frame as the host reads it: address, 0x02, data with escapes, 0x03,
// two checksum characters.
struct Reply {
    std::vector<uint8_t> raw;
    char address = 0;
    std::vector<uint8_t> data;  // escapes removed
    bool complete = false;
    bool checksumOk = false;
};

class HostPort {
public:
    explicit HostPort(const std::string& path);
    ~HostPort();
    HostPort(const HostPort&) = delete;
    HostPort& operator=(const HostPort&) = delete;

    void write(const std::vector<uint8_t>& bytes);
    // Sets the host's end of the line to a rate (38400 after opening).
    void setBaud(int baud);
    // Up to `count` bytes; fewer when the line stays quiet for the time-out.
    std::vector<uint8_t> read(size_t count, int timeoutMs = 5000);
    // One reply frame; incomplete when the line goes quiet first.
    Reply readReply();

private:
    int fd_ = -1;
};
