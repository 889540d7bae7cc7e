/*
 * Moves each station from Empty to Loaded to Programmed and back as step() is called again and
 * again, one move at most per call, going by the clock and the bank's count of completed runs.
 */
#include "ProductionLine.h"

namespace sim {

ProductionLine::ProductionLine(Bank& bank, std::vector<char> programmers, Clock::duration handling, Clock::time_point start)
    : bank_(bank)
    , handling_(handling)
{
    // The operator walks along the bank: the first boards go on one after another.
    for (size_t i = 0; i < programmers.size(); ++i) {
        // With 4 s of handling the stations fall due at start, 1 s later, 2 s later and so on.
        const auto walk = handling_ / 4 * static_cast<int>(i);
        stations_.push_back({programmers[i], Fixture::Empty, start - handling_ + walk, 0});
    }
}

void ProductionLine::step(Clock::time_point now)
{
    for (Station& station : stations_) {
        switch (station.fixture) {
        case Fixture::Empty:
            if (now - station.since >= handling_) {
                // Read before the board goes on, so that a run made on this board is sure to raise
                // the count.
                station.runsBefore = bank_.completedRuns(station.address);
                bank_.connectTarget(station.address, true);
                station.fixture = Fixture::Loaded;
            }
            break;
        case Fixture::Loaded:
            if (bank_.completedRuns(station.address) > station.runsBefore) {
                station.fixture = Fixture::Programmed;
                station.since = now;
            }
            break;
        case Fixture::Programmed:
            if (now - station.since >= handling_) {
                bank_.connectTarget(station.address, false);
                station.fixture = Fixture::Empty;
                station.since = now;
            }
            break;
        }
    }
}

}  // namespace sim
