#pragma once
// A barcode scanner on a serial port of the PC, on a pseudo-terminal of its
// own, served by a thread of its own. Polled, it answers its trigger command
// with the next queued code and its terminator (nothing while silent, the
// terminator alone when no code is queued); a code can also be sent unasked,
// as a scanner in data-trigger mode does.
#include "PseudoTerminal.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

class PcScanner {
public:
    explicit PcScanner(std::string trigger = "T", char terminator = '\r');
    ~PcScanner();
    PcScanner(const PcScanner&) = delete;
    PcScanner& operator=(const PcScanner&) = delete;

    // The path the host opens as the scanner's port.
    const std::string& portPath() const { return terminal_.path(); }

    // Answered, with the terminator, to the next trigger.
    void queueCode(const std::string& code);
    // Sent at once, exactly as given.
    void send(const std::string& text);
    void setSilent(bool silent);
    // With no code queued, answer prefix + a running number ("SCAN000001")
    // rather than the terminator alone.
    void numberCodes(const std::string& prefix);
    // How many triggers arrived.
    int triggers() const;

private:
    void serve();

    const std::string trigger_;
    const char terminator_;
    PseudoTerminal terminal_;
    mutable std::mutex mutex_;
    std::deque<std::string> codes_;
    bool silent_ = false;
    std::string numberPrefix_;
    bool numbering_ = false;
    int numbered_ = 0;
    int triggers_ = 0;
    std::thread thread_;
};

}  // namespace sim
