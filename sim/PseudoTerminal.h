#pragma once
// The device end of a pseudo-terminal whose other end the host opens as its
// serial port. Every wait in here also ends when stop() is called, so the
// thread that serves the line can be joined promptly.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

// The time `bytes` bytes take on a serial line at `baud` (10 bits a byte).
inline std::chrono::nanoseconds wireTime(size_t bytes, int baud)
{
    return std::chrono::nanoseconds(static_cast<int64_t>(bytes) * 10 * 1'000'000'000 / baud);
}

class PseudoTerminal {
public:
    using Clock = std::chrono::steady_clock;

    PseudoTerminal();  // throws std::system_error
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // The path the host opens.
    const std::string& path() const { return path_; }

    // Whether the host sent something within timeoutMs (false once stopped).
    bool waitForInput(int timeoutMs);
    // Whether the host sent something before the deadline (false once stopped).
    bool waitForInputUntil(Clock::time_point deadline);
    // What the host sent, without waiting; empty when nothing waits.
    std::vector<uint8_t> read();
    // Whether the host sent bytes not read yet. Safe from any thread.
    bool inputWaiting() const;
    // All the bytes at once, unless stopped first. Safe from any thread.
    void write(const std::vector<uint8_t>& bytes);
    // The bytes at the pace of a line running at baud (10 bits a byte).
    void writePaced(const std::vector<uint8_t>& bytes, int baud);
    // False when stopped before the deadline.
    bool sleepUntil(Clock::time_point deadline);

    // The rate the host set its end of the line to.
    int hostBaud() const;

    // Ends every wait, now and from then on.
    void stop();
    bool stopped() const { return stopped_; }

private:
    enum class Wait { Ready, TimedOut, Stopped };
    // Waits for `events` on the master (0: for nothing but stop()), at most
    // until the deadline (none: for ever).
    Wait waitForMaster(short events, const Clock::time_point* deadline);
    void writeAll(const uint8_t* bytes, size_t count);
    void closeAll();

    int master_ = -1;
    // Held open for the terminal's whole life: the master then never sees a
    // hang-up while the host closes and re-opens the port.
    int slave_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::string path_;
    std::atomic<bool> stopped_{false};
    std::mutex writeMutex_;
};

}  // namespace sim
