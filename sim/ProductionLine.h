#pragma once
// A simulated operator for the bank: puts a board on each programmer's
// fixture, takes it off once the programmer has auto-programmed it, and puts
// the next one on, each move after a handling time. Lets the programs run
// real cycles without hardware (qvrsim --line).
#include "Bank.h"

#include <chrono>
#include <vector>

namespace sim {

class ProductionLine {
public:
    using Clock = std::chrono::steady_clock;

    ProductionLine(Bank& bank, std::vector<char> programmers, Clock::duration handling, Clock::time_point start);

    // Makes the moves that are due by `now`.
    void step(Clock::time_point now);

private:
    enum class Fixture { Empty, Loaded, Programmed };
    struct Station {
        char address;
        Fixture fixture = Fixture::Empty;
        Clock::time_point since;
        int runsBefore = 0;
    };

    Bank& bank_;
    Clock::duration handling_;
    std::vector<Station> stations_;
};

}  // namespace sim
