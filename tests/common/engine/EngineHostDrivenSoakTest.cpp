// A short, seeded run of the soak benchmark's host-driven cycle on two
// channels of a noisy line: cycles may fail, but no PASS row goes with a
// board, a read-back file or a recorded serial other than what the script
// wrote, and no serial is skipped or drawn twice.
#include "BankClock.h"
#include "HostDrivenSoak.h"
#include "RegistryFolder.h"
#include "WorkingFolder.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The link's time-out: longer than any state a programmer passes through
// on its own (a mode change of 100 ms), so a try after a lost or cut reply
// meets the programmer where a plant's longer time-out would, yet short
// enough that the many lost replies of the noise cost little. The bank's
// clock keeps a loaded machine from turning a slow reply into a time-out.
constexpr uint32_t LinkTimeoutMs = 150;

TEST(HostDrivenSoak, NoPassRowGoesWithAWrongBoardOnANoisyLine)
{
    QTemporaryDir home;
    WorkingFolder workingFolder;  // script lines move into the script folder, inside `home`
    qputenv("CORVANE_HOME", home.path().toLocal8Bit());
    const auto homeGone = qScopeGuard([] { qunsetenv("CORVANE_HOME"); });
    RegistryFolder registry;
    sim::Bank bank;
    const BankClock clock(bank);
    HostDrivenSoak soak(bank, home.path(), 2, LinkTimeoutMs);
    ASSERT_TRUE(soak.problem().isEmpty()) << soak.problem().toStdString();
    // The soak's 2 % of each kind of fault, both ways: a short run meets
    // many kinds of block.
    bank.setLineNoise({0.02, 0.02, 7});
    for (int pass = 0; pass < 5000 && soak.passed() + soak.failed() < 6; ++pass)
        soak.pass();
    bank.setLineNoise({});

    EXPECT_GE(soak.passed(), 2);
    EXPECT_GT(bank.noiseFaults(), 10u);
    for (const QString& mismatch : soak.mismatches())
        ADD_FAILURE() << mismatch.toStdString();
    // No serial is on no board, or on two.
    for (const QString& serial : soak.serialsOutOfTurn())
        ADD_FAILURE() << serial.toStdString();
}

}  // namespace
