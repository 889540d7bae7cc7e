#pragma once
// A link opened on a simulated bank of programmers, on the bank's clock: a
// reply that a loaded machine delivers late never runs out a time-out.
#include "Bank.h"
#include "BankClock.h"
#include "EventLoop.h"
#include "link/QVRComs.h"

#include <QString>
#include <gtest/gtest.h>
#include <vector>

class LinkTest : public ::testing::Test {
protected:
    // A bank that paces its replies at `options.baud`, or answers at once.
    explicit LinkTest(sim::Options options = {})
        : bank(options)
        , baud(options.baud > 0 ? options.baud : 38400)
    {
    }

    void SetUp() override
    {
        bank.addProgrammer('0');
        bank.addProgrammer('3');
        bank.addProgrammer('A');
        link.SetPortName(QString::fromStdString(bank.portPath()));
        link.SetBaud(baud);
        link.SetOpen(true);
        // Short enough to keep failure cases quick, long enough for a loaded machine.
        link.Timeout = 250;
        link.Attempts = 3;
    }

    // The command codes of the frames the bank decoded, in order.
    std::vector<int> commandsSeen() const
    {
        std::vector<int> codes;
        for (const auto& frame : bank.frames())
            codes.push_back(frame.command);
        return codes;
    }

    sim::Bank bank;
    BankClock clock{bank};
    const int baud;
    TQVRComs link;
};

using Bytes = std::vector<uint8_t>;
