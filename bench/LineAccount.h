#pragma once
// Where a simulated bank's line time goes, read from what the bank recorded:
// each frame's time until the next frame on the line is put to one cause,
// and each node's frames and faults of its current cycle are kept, so a
// failed cycle can be told apart as explained (the link's tries of one
// exchange all spoilt) or not.
#include "Bank.h"

#include <QString>
#include <chrono>
#include <map>
#include <optional>
#include <vector>

class LineAccount {
public:
    // Seconds of line time by cause; a frame's time goes to the first cause
    // that fits it.
    struct Times {
        // A reply withheld or cut off (or a request damaged): the host waits
        // out its time-out.
        double timeouts = 0;
        // Of those, the ones of a block read or write, which waits a second.
        double transferTimeouts = 0;
        // The clearing of a comms error a status poll found, and the pause
        // after it.
        double pauses = 0;
        // A status poll followed at once by another poll of the same
        // programmer: the line held while one programmer is busy.
        double busyWaits = 0;
        // A reply that came spoilt, the link's clearing after it, and a
        // request sent again after a bad exchange.
        double retries = 0;
        // Every frame's time on cycles that ended in FAIL (overlaps the above).
        double failedCycles = 0;
    };

    explicit LineAccount(const sim::Bank& bank);

    // Takes in what the bank recorded since the last call.
    void update();
    Times times() const { return times_; }

    // A new cycle of the node begins: its record starts empty.
    void startCycle(char address);
    // The node's cycle ended; a failed one counts its line time, and the
    // faults put on it are described.
    struct Ending {
        QString faults;  // "+ms COMMAND kind" for each, in order
        bool explained = false;
        // The cycle's last exchanges, "+ms COMMAND" and the fault if any,
        // to tell what went wrong where no fault explains it.
        QString lastExchanges;
    };
    Ending endCycle(char address, bool failed);

private:
    struct Seen {
        sim::Frame frame;
        std::optional<sim::Fault> fault;
    };
    struct Sent {
        uint8_t command = 0;
        std::vector<uint8_t> data;
        std::optional<sim::Fault> fault;
        std::chrono::steady_clock::time_point at;
        double seconds = 0;
    };
    struct NodeCycle {
        std::vector<Sent> frames;
        std::chrono::steady_clock::time_point start;
    };
    // The last frame's time goes to its cause once the next one shows its end.
    void settle(const sim::Frame& next);
    double* causeOf(const Seen& frame, const sim::Frame& next);
    // Three tries of one request in a row, all spoilt, with only the link's
    // and the retry's own exchanges between them (for the programming mode
    // and the target's power, tried once an attempt, the exchanges that
    // bring the programmer back into its mode).
    static bool attemptsAllSpoilt(const std::vector<Sent>& frames);

    const sim::Bank& bank_;
    size_t framesTaken_ = 0;
    size_t faultsTaken_ = 0;
    // Faults by frame place, for frames not taken in yet.
    std::map<size_t, sim::Fault> faults_;
    std::optional<Seen> last_;
    std::optional<Seen> beforeLast_;
    std::map<char, NodeCycle> cycles_;
    // Each node's last request other than a status poll, a clearing or an
    // address pointer.
    std::map<char, Sent> lastRequest_;
    Times times_;
};
