#pragma once
// The tick count as a simulated bank sees it: time passes only while the
// bank has nothing to do. A reply that a loaded machine delivers late then
// never turns into a time-out, while a programmer that stays silent still
// runs out the link's time-out. Only for tests whose every wait is a link
// receive: a wait with a deadline of its own while the bank keeps answering
// would never end.
#include "Bank.h"
#include "EventLoop.h"

#include <chrono>
#include <cstdint>

class BankClock {
public:
    explicit BankClock(const sim::Bank& bank)
        : bank_(bank)
        , lastReal_(realTicks())
        , lastActivity_(bank.activity())
    {
        platform::SetTickSource([this] { return now(); });
    }
    ~BankClock() { platform::SetTickSource({}); }
    BankClock(const BankClock&) = delete;
    BankClock& operator=(const BankClock&) = delete;

    uint32_t now()
    {
        // The busy state first: work that starts or ends after it was read
        // still changes the activity read next.
        const bool busy = bank_.busy();
        const uint64_t activity = bank_.activity();
        const uint32_t real = realTicks();
        // Only an interval that began and ended with the bank idle, and saw
        // nothing of it in between, counts.
        if (!busy && !lastBusy_ && activity == lastActivity_)
            ticks_ += real - lastReal_;
        lastReal_ = real;
        lastActivity_ = activity;
        lastBusy_ = busy;
        return ticks_;
    }

private:
    static uint32_t realTicks()
    {
        const auto since = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
    }

    const sim::Bank& bank_;
    uint32_t lastReal_;
    uint64_t lastActivity_;
    bool lastBusy_ = true;
    uint32_t ticks_ = 0;
};
