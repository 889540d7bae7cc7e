#pragma once
// Scenarios against one simulated programmer ("0"), driven through the
// host's end of the line: changes on the bank's side and exchanges, each
// with the data the programmer must answer.
#include "Bank.h"
#include "FrameCodec.h"
#include "HostPort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline const Bytes Ack{0x06};
inline const Bytes Nak{0x15};

// A change on the bank's side, or an exchange with programmer "0" and the
// data it must answer with (nothing: no reply at all).
struct Step {
    std::function<void(sim::Bank&)> change;
    uint8_t command = 0;
    Bytes data;
    std::optional<Bytes> reply;
};

inline Step change(std::function<void(sim::Bank&)> action)
{
    return {std::move(action), 0, {}, std::nullopt};
}

// Real time passes on the bank's side.
inline Step pause(int ms)
{
    return change([ms](sim::Bank&) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
}

inline Step exchange(uint8_t command, std::optional<Bytes> reply, Bytes data = {})
{
    return {{}, command, std::move(data), std::move(reply)};
}

inline Step status(std::array<uint8_t, 4> expected)
{
    constexpr uint8_t SystemStatus = 1;
    return ::exchange(SystemStatus, Bytes(expected.begin(), expected.end()));
}

// A scenario runs without time passing for the programmer (a busy state
// lasts its status polls) unless it asks for a real programmer's time.
struct Scenario {
    const char* what;
    std::vector<Step> steps;
    sim::Timing timing = sim::Timing::Instant;
};

// Runs the steps on a new bank with programmer "0"; `prepare` sets it up first.
inline void runScenario(const Scenario& scenario, const std::function<void(sim::Bank&)>& prepare = {})
{
    SCOPED_TRACE(scenario.what);
    sim::Bank bank;
    bank.addProgrammer('0');
    bank.setTiming('0', scenario.timing);
    if (prepare)
        prepare(bank);
    HostPort host(bank.portPath());
    for (size_t i = 0; i < scenario.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const Step& step = scenario.steps[i];
        if (step.change) {
            step.change(bank);
            continue;
        }
        host.write(sim::encodeCommand('0', step.command, step.data));
        if (!step.reply) {
            EXPECT_TRUE(host.read(1, 200).empty());
            continue;
        }
        const Reply reply = host.readReply();
        ASSERT_TRUE(reply.complete);
        EXPECT_EQ(reply.data, *step.reply);
    }
}
