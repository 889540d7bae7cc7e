// The model of the rows: what each command, tick and healed cut does to
// them, as the rule of holds says it must.
#include "RowsInWorkModel.h"

#include "engine/RowStatement.h"

namespace rowsmodel {

bool inWork(const Row& row)
{
    return !results::IsOutcome(row.status);
}

bool Model::holds(int r, int ch) const
{
    const Channel& channel = runs[r].channels[ch];
    return channel.row >= 0 && !channel.finished && !channel.lost;
}

bool Model::lapsed(int r, int ch) const
{
    return passed(tick, runs[r].channels[ch].renewed, 2 * runs[r].beat);
}

Entry* Model::own(int r, int ch)
{
    Folder& folder = folders[runs[r].folder];
    const auto entry = std::find_if(folder.own.begin(), folder.own.end(), [ch](const Entry& held) { return held.channel == ch; });
    return entry == folder.own.end() ? nullptr : &*entry;
}

int Model::firstFree() const
{
    for (int n = 0; n < int(rows.size()); ++n) {
        if (rows[n].prepared && rows[n].status == QLatin1String("READY") && rows[n].channel < 0)
            return n;
    }
    return -1;
}

int Model::claimArrives(int r, int ch, int sentWrite)
{
    const int row = firstFree();
    if (row >= 0) {
        rows[row].channel = ch;
        rows[row].run = r;
        rows[row].lastWrite = sentWrite;
        rows[row].marked = false;
    }
    return row;
}

void Model::renewalArrives(int r, const std::vector<int>& ids)
{
    for (const int n : ids) {
        if (rows[n].run == r && inWork(rows[n]))
            write(n);
    }
}

void Model::insertArrives(int r, int ch, int sentWrite)
{
    Row row;
    row.status = QStringLiteral("WAITING");
    row.channel = ch;
    row.run = r;
    row.lastWrite = sentWrite;
    rows.push_back(row);
}

namespace {

// The row a record's entry names, while it carries the entry's run and is
// in work (and, for a statement whose answer never came, still shows what
// the statement wrote): -1 otherwise.
int rowOf(const Model& model, const Entry& entry)
{
    if (entry.row >= 0) {
        const Row& row = model.rows[entry.row];
        return row.run == entry.run && inWork(row) ? entry.row : -1;
    }
    for (int n = 0; n < int(model.rows.size()); ++n) {
        const Row& row = model.rows[n];
        if (row.run == entry.run && row.channel == entry.channel && row.lastWrite == entry.sentWrite && inWork(row))
            return n;
    }
    return -1;
}

bool sameEntry(const Entry& one, const Entry& other)
{
    return one.row == other.row && one.run == other.run && one.channel == other.channel && one.sentWrite == other.sentWrite;
}

}  // namespace

bool Model::heldByLock(const Entry& entry) const
{
    return lockedRow >= 0 && rowOf(*this, entry) == lockedRow;
}

void Model::endRow(const Entry& entry, int ender, const QString& status, const QString& message, bool recordCurrent, int endedBy,
                   uint32_t expiryMs)
{
    const int n = rowOf(*this, entry);
    if (n < 0)
        return;
    Row& row = rows[n];
    // A prepared row goes back only while its cycle surely did not reach
    // its board: the record says so, and so does the row.
    if (entry.claimed && !entry.reached && !row.marked) {
        row.status = QStringLiteral("READY");
        row.channel = -1;
        row.run = -1;
    } else {
        const bool ownEnd = !entry.status.isEmpty();
        row.status = ownEnd ? entry.status : status;
        row.message = ownEnd ? entry.message : message;
        row.endedBy = ownEnd ? -1 : endedBy;
        row.expiryMs = expiryMs;
        // (A row the run ending it made itself ends as its cut says.)
        row.carry = entry.claimed || !recordCurrent || (entry.reached && entry.run != ender);
        row.heldBy = entry.run;
    }
    write(n);
}

void Model::cut(int r, int ch, const QString& aborted)
{
    Run& run = runs[r];
    Channel& channel = run.channels[ch];
    Folder& folder = folders[run.folder];
    const auto own = std::find_if(folder.own.begin(), folder.own.end(), [ch](const Entry& entry) { return entry.channel == ch; });
    if (own != folder.own.end()) {
        Entry entry = *own;
        folder.own.erase(own);
        entry.status = channel.silent ? QStringLiteral("LINE_LOST") : QStringLiteral("AUTO_ABORTED");
        entry.message = channel.silent ? QString() : aborted;
        // Written now, or, while the database is lost or a lock holds the
        // row, left to settle.
        if (run.lost || heldByLock(entry) || keptBehindLock(r, entry.row))
            folder.left.push_back(entry);
        else
            endRow(entry, r, entry.status, entry.message);
    }
    channel = Channel{At::Start, -1, false, channel.silent};
}

void Model::endRun(int r)
{
    Run& run = runs[r];
    run.live = false;
    run.frozen = false;
    run.watches.clear();
    Folder& folder = folders[run.folder];
    folder.liveRun = -1;
    // What it kept waits in its folder for the next start.
    if (run.lost || !run.kept.empty()) {
        run.endedLost = true;
        folder.kept.insert(folder.kept.end(), run.kept.begin(), run.kept.end());
        run.kept.clear();
    }
    run.held.clear();
}

void Model::writeKept(const std::vector<Kept>& kept)
{
    for (const Kept& write : kept) {
        const int r = write.run;
        Run& run = runs[r];
        if (write.kind == Kept::Kind::LostInsert) {
            for (int n = 0; n < int(rows.size()); ++n) {
                Row& row = rows[n];
                if (row.run == r && row.channel == write.channel && row.lastWrite == write.sentWrite
                    && row.status == QLatin1String("WAITING")) {
                    row.status = QStringLiteral("AUTO_ABORTED");
                    row.message = LostInsert;
                    row.endedBy = -1;
                    row.carry = false;
                    this->write(n);
                }
            }
            continue;
        }
        Row& row = rows[write.row];
        const bool held = row.run == r && inWork(row);
        const bool status = write.kind == Kept::Kind::Status;
        if (held) {
            if (status) {
                row.status = write.status;
                if (write.status == QLatin1String("PASS"))
                    row.message.clear();
                if (results::IsOutcome(write.status))
                    row.finishedBy = r;
            }
            this->write(write.row);
            continue;
        }
        // Not written: a row another run took, or ended, is this run's no
        // more, and a board it counted is kept for a person instead.
        if (run.live && run.channels[write.channel].row == write.row && !run.channels[write.channel].finished)
            run.channels[write.channel].lost = true;
        if (!status || !results::IsOutcome(write.status))
            continue;
        for (Outcome& outcome : outcomes) {
            if (outcome.run != r || outcome.row != write.row || !outcome.stands)
                continue;
            // Written already, from another copy of what the run kept.
            if (row.finishedBy == r && row.status == write.status)
                continue;
            outcome.stands = false;
            if (run.live)
                ++run.refused[write.channel];
            for (Folder& folder : folders) {
                if (std::find(folder.savedRuns.begin(), folder.savedRuns.end(), r) != folder.savedRuns.end())
                    ++folder.savedRefused[write.channel];
            }
        }
    }
}

void Model::arrive(int r, const HeldWrite& write)
{
    switch (write.kind) {
    case HeldWrite::Kind::Renewal:
        renewalArrives(r, write.ids);
        return;
    case HeldWrite::Kind::Claim:
        claimArrives(r, write.channel, write.sentWrite);
        return;
    case HeldWrite::Kind::Insert:
        insertArrives(r, write.channel, write.sentWrite);
        return;
    case HeldWrite::Kind::Mark:
        if (rows[write.ids[0]].run == r && inWork(rows[write.ids[0]])) {
            rows[write.ids[0]].marked = true;
            this->write(write.ids[0]);
        }
        return;
    }
}

void Model::heal(int r, bool late)
{
    Run& run = runs[r];
    if (late) {
        for (const HeldWrite& write : run.held)
            arrive(r, write);
    }
    run.held.clear();
    run.link = Link::Open;
    if (!run.lost)
        return;
    run.lost = false;
    std::vector<Kept> kept;
    kept.swap(run.kept);
    writeKept(kept);
}

void Model::renew(int r)
{
    Run& run = runs[r];
    run.beaten = true;
    run.lastBeat = tick;
    for (int ch = 0; ch < Channels; ++ch) {
        if (!holds(r, ch))
            continue;
        Channel& channel = run.channels[ch];
        // Another session's lock holds the renewal of its row alone.
        if (channel.row == lockedRow)
            continue;
        Row& row = rows[channel.row];
        // Taken, or ended by another: its run's no more.
        if (row.run != r || !inWork(row)) {
            channel.lost = true;
        } else {
            write(channel.row);
            channel.renewed = tick;
        }
    }
}

void Model::renewOnCut(int r)
{
    // The renewal is the first statement the cut holds, or whose answer it
    // loses.
    Run& run = runs[r];
    run.beaten = true;
    run.lastBeat = tick;
    std::vector<int> ids;
    for (int ch = 0; ch < Channels; ++ch) {
        if (holds(r, ch))
            ids.push_back(run.channels[ch].row);
    }
    if (run.link == Link::AnswerLost)
        renewalArrives(r, ids);
    else
        run.held.push_back({HeldWrite::Kind::Renewal, 0, 0, ids});
    run.lost = true;
}

void Model::settle(int r)
{
    Run& run = runs[r];
    Folder& folder = folders[run.folder];
    std::erase_if(run.watches, [&folder](const Watch& watch) {
        return std::find_if(folder.left.begin(), folder.left.end(), [&watch](const Entry& entry) { return sameEntry(entry, watch.entry); })
            == folder.left.end();
    });
    std::vector<Entry> remaining;
    for (const Entry& entry : std::vector<Entry>(folder.left)) {
        const auto watch =
            std::find_if(run.watches.begin(), run.watches.end(), [&entry](const Watch& w) { return sameEntry(w.entry, entry); });
        // An end left behind writes kept for a lock waits for them, and an
        // end another session's lock holds stays to settle.
        if ((entry.row >= 0 && keptBehindLock(r, entry.row)) || (entry.run == r && heldByLock(entry))) {
            remaining.push_back(entry);
            continue;
        }
        if (entry.run == r) {
            // Its own: ended now; a statement whose answer never came is
            // looked for a while.
            const bool ended = rowOf(*this, entry) >= 0;
            endRow(entry, r, QStringLiteral("AUTO_ABORTED"), ProgramEnded);
            if (!ended && entry.row < 0) {
                if (watch == run.watches.end()) {
                    run.watches.push_back({entry, tick, 0});
                    remaining.push_back(entry);
                    continue;
                }
                if (!passed(tick, watch->since, 4 * run.beat)) {
                    remaining.push_back(entry);
                    continue;
                }
            }
            continue;
        }
        if (sameMachine(entry.run, r)) {
            if (runs[entry.run].live || heldByLock(entry))
                remaining.push_back(entry);
            else
                endRow(entry, r, QStringLiteral("AUTO_ABORTED"), ProgramEnded, !entry.copied);
            continue;
        }
        // Its holder may live elsewhere: ended once nobody renewed it for
        // four of the holder's intervals or this run's, the longer.
        const uint32_t expiry = 4 * std::max(run.beat, entry.beat);
        if (watch != run.watches.end() && !passed(tick, watch->since, expiry)) {
            remaining.push_back(entry);
            continue;
        }
        const int n = rowOf(*this, entry);
        if (n < 0)
            continue;
        if (watch == run.watches.end() || rows[n].lastWrite != watch->seen) {
            if (watch == run.watches.end())
                run.watches.push_back({entry, tick, rows[n].lastWrite});
            else
                *watch = {entry, tick, rows[n].lastWrite};
            remaining.push_back(entry);
            continue;
        }
        // Nor could its holder renew it: watched again from the start.
        if (heldByLock(entry)) {
            watch->since = tick;
            remaining.push_back(entry);
            continue;
        }
        endRow(entry, r, QStringLiteral("AUTO_ABORTED"), QString(), false, r, expiry);
    }
    folder.left = remaining;
}

void Model::start(int f, const QString& identity, bool newIdentity)
{
    Folder& folder = folders[f];
    Run run;
    run.folder = f;
    run.identity = identity;
    run.beat = folder.beat;
    if (newIdentity) {
        ++identities;
        folder.identity = identity;
    }
    // The record on disk is what the new run settles; what the last run
    // kept is written as it connects.
    folder.left.insert(folder.left.end(), folder.own.begin(), folder.own.end());
    folder.own.clear();
    folder.liveRun = int(runs.size());
    runs.push_back(run);
    // Those another session's lock holds stay kept by the new run.
    std::vector<Kept> kept;
    kept.swap(folder.kept);
    const std::vector<Kept> past = writablePastLock(kept);
    runs.back().kept = kept;
    writeKept(past);
    for (Run& earlier : runs) {
        if (earlier.folder == f)
            earlier.endedLost = false;
    }
}

void Model::line(int r, int ch, bool pass)
{
    Run& run = runs[r];
    Channel& channel = run.channels[ch];
    Folder& folder = folders[run.folder];
    const bool cutOff = run.link != Link::Open;
    const auto own = [&]() { return std::find_if(folder.own.begin(), folder.own.end(), [ch](const Entry& entry) { return entry.channel == ch; }); };
    if (channel.at == At::Start || channel.at == At::Done) {
        // A new cycle: the last one's row leaves the record, but a claim
        // whose answer never came, which stays to settle.
        if (const auto entry = own(); entry != folder.own.end()) {
            if (entry->row < 0 && entry->claimed)
                folder.left.push_back(*entry);
            folder.own.erase(entry);
        }
        channel = Channel{At::Take, -1, false, channel.silent};
    }
    // The line after the row is taken, and after a BUSY.
    const At afterBusy = folder.programs[ch] ? At::Program : At::Finish;
    const At next = folder.busy[ch] ? At::Busy : afterBusy;
    // The channel's take answered with its row.
    const auto taken = [&](int n) {
        own()->row = n;
        channel.row = n;
        channel.renewed = tick;
        channel.at = next;
    };
    if (channel.at == At::Take) {
        if (run.lost)
            return;
        if (folder.prepared[ch]) {
            if (const auto entry = own(); entry != folder.own.end() && entry->row < 0) {
                // Its last claim, looked for first; on a cut network the
                // look is the first statement it holds.
                if (run.link == Link::Held) {
                    run.lost = true;
                    return;
                }
                if (const int n = rowOf(*this, *entry); n >= 0) {
                    entry->row = n;
                    channel.row = n;
                    channel.pending = false;
                    channel.renewed = channel.pendingTick;
                    channel.at = next;
                    return;
                }
                folder.left.push_back(*entry);
                folder.own.erase(entry);
                channel.pending = false;
            }
            const int sent = ++seq;
            folder.own.push_back(Entry{-1, r, ch, true, sent, {}, {}, run.beat});
            if (!cutOff) {
                if (const int n = claimArrives(r, ch, sent); n >= 0)
                    taken(n);
                else
                    folder.own.erase(own());
                return;
            }
            if (run.link == Link::AnswerLost)
                claimArrives(r, ch, sent);
            else
                run.held.push_back({HeldWrite::Kind::Claim, ch, sent, {}});
        } else {
            const int sent = ++seq;
            folder.own.push_back(Entry{-1, r, ch, false, sent, {}, {}, run.beat});
            if (!cutOff) {
                insertArrives(r, ch, sent);
                taken(int(rows.size()) - 1);
                return;
            }
            // On SQLite the insert's transaction is what the cut holds.
            if (run.link == Link::AnswerLost)
                insertArrives(r, ch, sent);
            else if (postgres)
                run.held.push_back({HeldWrite::Kind::Insert, ch, sent, {}});
            run.kept.push_back({Kept::Kind::LostInsert, r, -1, ch, {}, sent});
        }
        channel.pending = true;
        channel.pendingTick = tick;
        run.lost = true;
        return;
    }
    // Its writes wait for another session's lock on its row: no line runs.
    if (keptBehindLock(r, channel.row))
        return;
    // The row is this run's no more: the line fails, and no board with it.
    if (channel.lost) {
        channel.at = At::Done;
        return;
    }
    if (lapsed(r, ch)) {
        // Renewed first where the database can be reached.
        if (!run.lost && !cutOff) {
            renew(r);
        } else {
            if (!run.lost)
                renewOnCut(r);
            return;
        }
        if (channel.lost) {
            channel.at = At::Done;
            return;
        }
        // Another session's lock holds the renewal: the channel waits.
        if (lapsed(r, ch))
            return;
    }
    // The first line that may reach the board (programs it, or ends it)
    // is recorded before it runs, and a prepared row marked so: the line
    // waits while the mark cannot be written.
    if ((channel.at == At::Program || channel.at == At::Finish) && !channel.reached) {
        Entry& entry = *own();
        entry.reached = true;
        if (entry.claimed) {
            const int n = channel.row;
            if (run.lost)
                return;
            if (cutOff) {
                if (run.link == Link::AnswerLost)
                    arrive(r, {HeldWrite::Kind::Mark, ch, 0, {n}});
                else
                    run.held.push_back({HeldWrite::Kind::Mark, ch, 0, {n}});
                run.lost = true;
                return;
            }
            // Another session's lock holds the mark: the line waits.
            if (n == lockedRow)
                return;
            // A row another run took or ended meanwhile is this run's no
            // more: the line fails.
            if (rows[n].run != r || !inWork(rows[n])) {
                channel.lost = true;
                channel.at = At::Done;
                return;
            }
            rows[n].marked = true;
            write(n);
        }
        channel.reached = true;
    }
    if (channel.at == At::Busy) {
        setDb(r, ch, QStringLiteral("BUSY"));
        channel.at = afterBusy;
    } else if (channel.at == At::Program) {
        channel.at = At::Finish;
    } else if (pass) {
        setDb(r, ch, QStringLiteral("PASS"));
        channel.at = At::Done;
    } else {
        failBoard(r, ch);
        channel.at = At::Done;
    }
}

void Model::setDb(int r, int ch, const QString& status)
{
    Run& run = runs[r];
    Channel& channel = run.channels[ch];
    const int n = channel.row;
    // The abort poll's read, then the programmer's status, then the value;
    // another session's lock on the row holds the first write, which is
    // kept with the value behind it.
    const bool locked = !run.lost && run.link == Link::Open && n == lockedRow;
    if (!run.lost && run.link == Link::Held)
        run.lost = true;
    if (run.lost || locked) {
        run.kept.push_back({Kept::Kind::Columns, r, n, ch, {}, 0});
    } else {
        if (rows[n].run == r)
            write(n);
        if (run.link == Link::AnswerLost)
            run.lost = true;
    }
    if (run.lost || locked) {
        run.kept.push_back({Kept::Kind::Status, r, n, ch, status, 0});
    } else {
        rows[n].status = status;
        // A pass is the row's whole outcome: no text stays beside it.
        if (status == QLatin1String("PASS"))
            rows[n].message.clear();
        if (results::IsOutcome(status))
            rows[n].finishedBy = r;
        write(n);
    }
    if (!results::IsOutcome(status))
        return;
    channel.finished = true;
    ++run.counts[ch];
    outcomes.push_back({r, ch, n, status == QLatin1String("PASS"), true});
}

void Model::failBoard(int r, int ch)
{
    Run& run = runs[r];
    Channel& channel = run.channels[ch];
    const int n = channel.row;
    if (run.lost || n == lockedRow) {
        run.kept.push_back({Kept::Kind::Status, r, n, ch, QStringLiteral("FAIL"), 0});
    } else {
        rows[n].status = QStringLiteral("FAIL");
        rows[n].finishedBy = r;
        write(n);
    }
    channel.finished = true;
    ++run.counts[ch];
    outcomes.push_back({r, ch, n, false, true});
}

void Model::beat(int r)
{
    Run& run = runs[r];
    // At its interval, and not while it knows its database lost.
    if (run.lost || (run.beaten && !passed(tick, run.lastBeat, run.beat)))
        return;
    bool renews = false;
    for (int ch = 0; ch < Channels; ++ch)
        renews = renews || holds(r, ch);
    if (!renews) {
        run.beaten = true;
        run.lastBeat = tick;
    } else if (run.link == Link::Open) {
        renew(r);
    } else {
        renewOnCut(r);
    }
}

void Model::nextTick()
{
    ++tick;
    // The runs in turn: one run's look at a row may come before or after
    // its holder's renewal of that tick.
    for (int r = 0; r < int(runs.size()); ++r) {
        if (!runs[r].live || runs[r].frozen)
            continue;
        writeKeptPastLocks(r);
        beat(r);
        if (!runs[r].lost)
            settle(r);
    }
}

}  // namespace rowsmodel
