// A short, seeded run of the production soak on four channels of a noisy
// line, two of them host-driven: a stop tried while channels program is
// refused with one box and production goes on; a stop once the line has
// run dry goes through; no stop cuts a board short; an abort and the end
// by SIGTERM in the middle of production leave no row WAITING; no serial
// number is recorded twice.
#include "ProductionSoak.h"
#include "RegistryFolder.h"
#include "WorkingFolder.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Generous: a loaded machine under the sanitizers runs the cycles slowly.
constexpr int LimitMs = 120000;

TEST(ProductionSoak, StopsAnAbortAndSigtermOnANoisyLineCutNoBoardShortUnaskedAndLeaveNoRowWaitingAndNoSerialTwice)
{
    QTemporaryDir home;
    WorkingFolder workingFolder;  // the scripts' folder becomes the working folder
    qputenv("CORVANE_HOME", home.path().toLocal8Bit());
    const auto homeGone = qScopeGuard([] { qunsetenv("CORVANE_HOME"); });
    RegistryFolder registry;
    sim::Bank bank;
    ProductionSoak soak(bank, home.path(), 4);
    ASSERT_TRUE(soak.problem().isEmpty()) << soak.problem().toStdString();
    bank.setLineNoise({0.02, 0.02, 7});
    const auto passed = [&] { return soak.rows(QStringLiteral("PASS")); };
    const auto passMore = [&](int boards) {
        const int target = passed() + boards;
        return soak.runUntil([&] { return passed() >= target; }, LimitMs);
    };

    soak.start();
    ASSERT_TRUE(passMore(4));
    ASSERT_TRUE(soak.stopWhileProgramming(LimitMs));
    ASSERT_FALSE(soak.errors().isEmpty());
    EXPECT_TRUE(soak.errors().first().endsWith(" currently Programming a target system.\nPlease wait for completion!"))
        << soak.errors().first().toStdString();
    EXPECT_TRUE(passMore(4)) << "no board passes after the refused stop";
    EXPECT_TRUE(soak.stopWhenRunDry(LimitMs)) << soak.errors().join(QLatin1Char('\n')).toStdString();
    soak.start();
    EXPECT_TRUE(passMore(4)) << "no board passes after the stop";
    soak.abortAndRestart();
    EXPECT_TRUE(passMore(4)) << "no board passes after the abort";
    ASSERT_TRUE(soak.runUntil([&] { return soak.rows(QStringLiteral("WAITING")) > 0; }, LimitMs));
    EXPECT_TRUE(soak.terminate(LimitMs));
    bank.setLineNoise({});

    EXPECT_EQ(soak.cutByShutdowns(), 0);
    EXPECT_EQ(soak.rows(QStringLiteral("WAITING")), 0) << soak.statusCounts().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(soak.repeatedSerials().isEmpty()) << soak.repeatedSerials().join(QLatin1Char(' ')).toStdString();
    EXPECT_GT(bank.noiseFaults(), 10u);
}

}  // namespace
