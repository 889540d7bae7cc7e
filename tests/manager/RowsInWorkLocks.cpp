// Another session's lock on a row in work, in the model and in the system:
// the writes its channel keeps behind it, and what is checked while it is
// held.
#include "RowsInWorkModel.h"

#include "AdoStatement.h"
#include "engine/RowStatement.h"

#include <rapidcheck.h>

namespace rowsmodel {

bool Model::keptBehindLock(int r, int row) const
{
    const Run& run = runs[r];
    if (row < 0 || !run.live || run.lost)
        return false;
    return std::any_of(run.kept.begin(), run.kept.end(), [row](const Kept& write) { return write.row == row; });
}

bool Model::awaitsKept(const Outcome& outcome) const
{
    // Kept by its run, or by a later run of its folder or of a copy of it,
    // which writes it under its run's hold once the lock goes.
    const auto awaits = [&outcome](const std::vector<Kept>& kept) {
        return std::any_of(kept.begin(), kept.end(), [&outcome](const Kept& write) {
            return write.run == outcome.run && write.row == outcome.row && write.kind == Kept::Kind::Status;
        });
    };
    return std::any_of(runs.begin(), runs.end(), [&](const Run& run) { return run.live && awaits(run.kept); })
        || std::any_of(folders.begin(), folders.end(), [&](const Folder& folder) { return awaits(folder.kept); });
}

std::vector<Kept> Model::writablePastLock(std::vector<Kept>& kept) const
{
    // Each row's in order; those of the locked row stay.
    std::vector<Kept> past;
    std::vector<Kept> held;
    for (const Kept& write : kept)
        (write.row >= 0 && write.row == lockedRow ? held : past).push_back(write);
    kept = held;
    return past;
}

void Model::writeKeptPastLocks(int r)
{
    Run& run = runs[r];
    if (run.lost || run.kept.empty())
        return;
    writeKept(writablePastLock(run.kept));
}

void lockRow(int id, System& system)
{
    system.lock.emplace(*system.locker);
    platform::RunStatement(*system.locker, QStringLiteral("SELECT Id FROM ProgStatus WHERE Id = :id FOR UPDATE"), {{QStringLiteral("id"), id}})
        ->finish();
}

void runHeldLine(int run, int channel, bool passed, const Model& before, System& system)
{
    // A board that passes or fails, as a finish does.
    if (before.runs[run].channels[channel].at == At::Finish) {
        QList<QByteArray>& lines = system.engine(run).ScriptLines[channel];
        lines[lines.size() - 2] = passed ? Pass : Fail;
    }
    runLine(run, channel, before, system);
}

void releaseLock(System& system)
{
    system.lock.reset();
}

void checkLocks(const Model& model, System& system)
{
    for (int r = 0; r < int(model.runs.size()); ++r) {
        const Run& run = model.runs[r];
        if (!run.live)
            continue;
        TQVRScript& engine = system.engine(r);
        // A lock is no lost database, and holds no channel but the one
        // whose row it locked.
        if (model.lockedRow >= 0)
            RC_ASSERT(run.lost || !engine.ResultsLost());
        for (int ch = 0; ch < Channels; ++ch) {
            if (engine.RowLocked(ch))
                RC_ASSERT(model.lockTargets.count({r, ch}) == 1);
        }
    }
}

}  // namespace rowsmodel
