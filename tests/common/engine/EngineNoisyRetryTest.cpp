// On a line that spoils 2 % of the exchanges with each kind of fault, both
// ways (replies lost, damaged, misaddressed, cut off, late, held until the
// next request, doubled and after a copy of an earlier reply; requests
// damaged), the soak's host-driven cycle (board sensed, the
// programming-mode macro, signature, erase, flash and EEPROM written and
// read back, the end-of-cycle wait for the board's removal) on two
// channels and the programmer-driven one on a third: whatever the seed,
// no board that differs from its image and its row's values (serial
// included) passes, none passes without its programmer's run ended, no
// serial is skipped or drawn twice, one drawn for a board that did not
// pass is recorded in its row as not used, no row changes after its
// outcome, a cycle fails only at a line that was tried again as often as
// the link has tries, and a board that holds all its script wrote fails
// only where an exchange was spoilt on every try.
#include "BankClock.h"
#include "HostDrivenSoak.h"
#include "Property.h"
#include "RegistryFolder.h"
#include "WorkingFolder.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace {

constexpr int Cycles = 8;
// Of the three channels, the last lets its programmer program each board.
constexpr int ProgrammerDrivenChannel = 2;
// The link's time-out: short, so that the faults cost little; the bank's
// clock keeps a loaded machine from turning a slow reply into a time-out.
constexpr uint32_t LinkTimeoutMs = 100;

// The lines of a channel's debug file that failed a cycle without being
// tried again as often as the link has tries before.
QStringList failedUnretried(const QString& debugFile, int attempts)
{
    QFile file(debugFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList unretried;
    QMap<QString, int> retries;
    bool failed = false;  // the failures of the error handling that follows count no more
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString entry = QString::fromLatin1(raw).trimmed();
        if (entry == QLatin1String("New script cycle")) {
            retries.clear();
            failed = false;
        } else if (entry.startsWith(QLatin1String("RETRY -"))) {
            ++retries[entry.mid(7).section(QStringLiteral(" - "), 0, 0).trimmed()];
        } else if (!failed && entry.startsWith(QLatin1String("FAIL -")) && !entry.contains(QLatin1String("Error Message:"))) {
            failed = true;
            const QString line = entry.mid(6).trimmed();
            if (retries.value(line) < attempts - 1)
                unretried << line;
        }
    }
    return unretried;
}

// The noise's seeds of a run of the property: two such runs, side by side,
// draw from two halves of the range.
void checkNoisyLine(uint32_t firstSeed, uint32_t lastSeed)
{
    corvane::test::CheckProperty(
        [&] {
            // Drawn at full size: the one case runs at size 0, where a range
            // gives only its lower end, and the property's seed would change nothing.
            const auto seed = *rc::gen::resize(rc::kNominalSize, rc::gen::inRange<uint32_t>(firstSeed, lastSeed));
            RC_LOG() << "seed " << seed << "\n";
            QTemporaryDir home;
            WorkingFolder workingFolder;
            qputenv("CORVANE_HOME", home.path().toLocal8Bit());
            const auto homeGone = qScopeGuard([] { qunsetenv("CORVANE_HOME"); });
            RegistryFolder registry;
            sim::Bank bank;
            const BankClock clock(bank);
            HostDrivenSoak soak(bank, home.path(), ProgrammerDrivenChannel + 1, LinkTimeoutMs, 1);
            RC_ASSERT(soak.problem().isEmpty());
            TQVRScript& engine = soak.engine();
            engine.LogDebug = true;
            soak.debugEachChannel(home.path());
            sim::LineNoise noise{0.02, 0.02, seed};
            noise.replyKinds = sim::EveryReplyFault;
            bank.setLineNoise(noise);
            for (int pass = 0; pass < 20000 && soak.passed() + soak.failed() < Cycles; ++pass)
                soak.pass();
            bank.setLineNoise({});

            // A run is timed by the machine: shrinking runs it again, and may not
            // meet the same fault, so each failure is told as it is found.
            const auto fail = [](const std::string& text) {
                std::fprintf(stderr, "%s\n", text.c_str());
                RC_FAIL(text);
            };
            if (soak.passed() + soak.failed() < Cycles) {
                std::string lines;
                for (int QVR = 0; QVR <= ProgrammerDrivenChannel; ++QVR)
                    lines += "; channel " + std::to_string(QVR) + " at "
                        + engine.ScriptLines[QVR].value(engine.LineIndex[QVR]).toStdString() + ": "
                        + engine.StatusPanels[QVR]->GetCurrentErrorMessage().toStdString();
                fail("only " + std::to_string(soak.passed() + soak.failed()) + " cycles ended" + lines);
            }
            for (const QString& mismatch : soak.mismatches())
                fail(mismatch.toStdString());
            for (const QString& serial : soak.serialsOutOfTurn())
                fail(serial.toStdString());
            for (const QString& serial : soak.serialsUnaccounted())
                fail("a value drawn is on no board and not recorded as unused: " + serial.toStdString());
            for (const QString& row : soak.rowsChangedAfterOutcome())
                fail("a row changed after its outcome: " + row.toStdString());
            QStringList unretried;
            for (int QVR = 0; QVR <= ProgrammerDrivenChannel; ++QVR)
                unretried << failedUnretried(soak.debugFile(QVR), engine.Coms->Attempts);
            for (const HostDrivenSoak::FailedCycle& cycle : soak.failedCycles()) {
                RC_LOG() << "failed: " << cycle.message.toStdString() << "\n";
                // A programmer's run that ended before a poll in step showed it
                // under way is not taken as this board's: its board fails,
                // never passes unprogrammed.
                if (cycle.boardGood && !cycle.explained && cycle.QVR != ProgrammerDrivenChannel)
                    fail("a good board failed: " + cycle.message.toStdString() + "; faults: " + cycle.faults.toStdString());
            }
            for (const QString& line : unretried)
                fail("failed without a retry: " + line.toStdString());
        },
        {.cases = 1, .maxSize = 100});
}

TEST(EngineNoisyRetry, NoCycleFailsAtALineNotTriedAgainAndNoWrongBoardPasses)
{
    checkNoisyLine(1, 500000);
}

TEST(EngineNoisyRetry, NoCycleFailsAtALineNotTriedAgainAndNoWrongBoardPassesOtherSeeds)
{
    checkNoisyLine(500000, 1000000);
}

}  // namespace
