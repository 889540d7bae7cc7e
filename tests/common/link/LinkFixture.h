#pragma once
// A link opened on a simulated bank of programmers.
#include "Bank.h"
#include "EventLoop.h"
#include "link/QVRComs.h"

#include <QString>
#include <gtest/gtest.h>
#include <vector>

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bank.addProgrammer('0');
        bank.addProgrammer('3');
        bank.addProgrammer('A');
        link.SetPortName(QString::fromStdString(bank.portPath()));
        link.SetBaud(38400);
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
    TQVRComs link;
};

using Bytes = std::vector<uint8_t>;
