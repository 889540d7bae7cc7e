// Stations on one results database, driven by commands drawn at random
// and held against a model of the rows: stations of distinct identities,
// of one identity, and copies of a station's folder (its disk image, with
// its record of rows in work) on the same machine or on another, set to
// the same hold interval or another; channels that make their rows or
// claim rows another application prepared, and program their boards; and
// starts, cycle steps, passes and fails, aborts, stops, exits and signals,
// kills at every step (also while a start settles what its record holds),
// restarts (also under a new identity), copies, prepared rows, programmers
// falling silent, a station frozen (SIGSTOP) for as long as time passes,
// the network between a station and the database cut off: its writes held
// (and delivered late, or never) or their answers lost, while time passes;
// and another session locking a row in work (as a program's SELECT ...
// FOR UPDATE), its channel running lines meanwhile, kills and ends during
// the lock, and the lock let go.
//
// After every command the rows are as the model says, and: no row is held
// by two runs; no run writes a row it does not hold in work (the
// database's own log of row writes shows none into a row with its outcome,
// nor one that moves a row from one run to another); no row a live run
// holds is ended; no prepared row or serial goes to a second board once
// its cycle may have reached its first; every board a run counted is its
// row's recorded outcome, or kept on its station for a person and told;
// each station's batch report lists exactly the rows its counts hold; a
// lock on one row is no lost database and holds no channel but its row's.
// Once every program has ended, no row is in work.
//
// A killed program is its station object dropped without its clean end:
// its record and its folder stay as a crash leaves them. Time is the
// test's: a run renews its hold on the tick that follows each command.
#include "RowsInWorkModel.h"

#include "AdoQuery.h"
#include "BackendFixture.h"
#include "Dialogs.h"
#include "EventLoop.h"
#include "Property.h"
#include "WorkingFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <rapidcheck/state.h>
#include <vector>

namespace {

using namespace rowsmodel;

constexpr int MostFolders = 5;
constexpr int MostLiveRuns = 3;

// --------------------------------------------------------------- commands

using Command = rc::state::Command<Model, System>;

// Every command is followed by a tick; the rows are then checked.
struct Ticked : Command {
    void apply(Model& model) const final
    {
        change(model);
        model.nextTick();
    }
    void run(const Model& before, System& system) const final
    {
        Model after = before;
        change(after);
        perform(before, after, system);
        tickSystem(after, system);
        after.nextTick();
        checkRows(after, system);
        checkUnrecorded(after, system);
        checkBatchReports(after, system);
        checkLocks(after, system);
    }
    virtual void change(Model& model) const = 0;
    virtual void perform(const Model& before, const Model& after, System& system) const = 0;
};

std::vector<int> liveRuns(const Model& model)
{
    std::vector<int> live;
    for (int r = 0; r < int(model.runs.size()); ++r) {
        if (model.runs[r].live)
            live.push_back(r);
    }
    return live;
}

bool isLive(const Model& model, int r)
{
    return r >= 0 && r < int(model.runs.size()) && model.runs[r].live;
}

int pickLiveRun(const Model& model)
{
    const std::vector<int> live = liveRuns(model);
    RC_PRE(!live.empty());
    return *rc::gen::elementOf(live);
}

// A command on one live run's program; a frozen one takes none but a kill
// and going on.
struct OnRun : Ticked {
    int r = 0;
    explicit OnRun(int run) : r(run) {}
    explicit OnRun(const Model& model) : r(pickLiveRun(model)) {}
    virtual bool whileFrozen() const { return false; }
    void checkPreconditions(const Model& model) const override
    {
        RC_PRE(isLive(model, r));
        RC_PRE(whileFrozen() || !model.runs[r].frozen);
    }
};

// A command on one channel of a live run's program.
struct OnChannel : OnRun {
    int channel = 0;
    OnChannel(int run, int onChannel) : OnRun(run), channel(onChannel) {}
    explicit OnChannel(const Model& model) : OnRun(model), channel(*rc::gen::element(0, 1)) {}
    const Channel& state(const Model& model) const { return model.runs[r].channels[channel]; }
    void checkPreconditions(const Model& model) const override
    {
        OnRun::checkPreconditions(model);
        RC_PRE(!state(model).silent);
    }
};

struct Start : Ticked {
    int folder = 0;
    bool newIdentity = false;
    Start(int f, bool anotherIdentity) : folder(f), newIdentity(anotherIdentity) {}
    explicit Start(const Model& model)
    {
        // Folders whose record holds rows, more often than the others.
        std::vector<int> resting;
        std::vector<int> holding;
        for (int f = 0; f < int(model.folders.size()); ++f) {
            const Folder& station = model.folders[f];
            if (station.liveRun >= 0)
                continue;
            resting.push_back(f);
            if (!station.left.empty() || !station.own.empty() || !station.kept.empty())
                holding.push_back(f);
        }
        RC_PRE(!resting.empty());
        folder = holding.empty() || *rc::gen::weightedElement<bool>({{1, true}, {2, false}}) ? *rc::gen::elementOf(resting)
                                                                                              : *rc::gen::elementOf(holding);
        newIdentity = *rc::gen::weightedElement<bool>({{4, false}, {1, true}});
    }
    void checkPreconditions(const Model& model) const override
    {
        RC_PRE(folder < int(model.folders.size()));
        RC_PRE(model.folders[folder].liveRun < 0);
        RC_PRE(model.liveRuns() < MostLiveRuns);
    }
    QString identity(const Model& model) const
    {
        return newIdentity ? QStringLiteral("LINE-N%1").arg(model.identities + 1) : model.folders[folder].identity;
    }
    void change(Model& model) const override { model.start(folder, identity(model), newIdentity); }
    void perform(const Model& before, const Model&, System& system) const override
    {
        startProgram(folder, identity(before), before, system);
    }
    void show(std::ostream& out) const override { out << "Start station " << folder << (newIdentity ? " under a new identity" : ""); }
};

// A cycle's next line: a new cycle takes its row (made, or a prepared one
// claimed), a cycle in work sets its row BUSY and programs its board where
// its script does.
struct Step : OnChannel {
    Step(int run, int onChannel) : OnChannel(run, onChannel) {}
    explicit Step(const Model& model) : OnChannel(model) { checkPreconditions(model); }
    void checkPreconditions(const Model& model) const override
    {
        OnChannel::checkPreconditions(model);
        RC_PRE(state(model).at != At::Finish);
    }
    void change(Model& model) const override { model.line(r, channel, true); }
    void perform(const Model& before, const Model&, System& system) const override { runLine(r, channel, before, system); }
    void show(std::ostream& out) const override { out << "Step run " << r << " channel " << channel; }
};

// The board passed (SETDB @STATUS=PASS) or failed (a failed line).
struct Finish : OnChannel {
    bool passed = true;
    Finish(int run, int onChannel, bool pass) : OnChannel(run, onChannel), passed(pass) {}
    explicit Finish(const Model& model) : OnChannel(model), passed(*rc::gen::weightedElement<bool>({{3, true}, {1, false}}))
    {
        checkPreconditions(model);
    }
    void checkPreconditions(const Model& model) const override
    {
        OnChannel::checkPreconditions(model);
        RC_PRE(state(model).at == At::Finish);
    }
    void change(Model& model) const override { model.line(r, channel, passed); }
    void perform(const Model& before, const Model&, System& system) const override
    {
        QList<QByteArray>& lines = system.engine(r).ScriptLines[channel];
        lines[lines.size() - 2] = passed ? Pass : Fail;
        runLine(r, channel, before, system);
    }
    void show(std::ostream& out) const override { out << (passed ? "Pass" : "Fail") << " run " << r << " channel " << channel; }
};

// Abort: every channel's cycle ends; the program goes on.
struct Abort : OnRun {
    using OnRun::OnRun;
    void change(Model& model) const override
    {
        for (int ch = 0; ch < Channels; ++ch)
            model.cut(r, ch, Aborted);
    }
    void perform(const Model&, const Model&, System& system) const override { endChannels(r, Aborted, false, system); }
    void show(std::ostream& out) const override { out << "Abort run " << r; }
};

// Shutdown: refused while a channel whose programmer answers has a cycle
// in work; otherwise as an abort.
struct Shutdown : OnRun {
    using OnRun::OnRun;
    bool refused(const Model& model) const
    {
        for (const Channel& channel : model.runs[r].channels) {
            if (channel.row >= 0 && !channel.finished && !channel.silent)
                return true;
        }
        return false;
    }
    void change(Model& model) const override
    {
        if (refused(model))
            return;
        for (int ch = 0; ch < Channels; ++ch)
            model.cut(r, ch, Aborted);
    }
    void perform(const Model& before, const Model&, System& system) const override
    {
        if (!refused(before))
            endChannels(r, Aborted, false, system);
    }
    void show(std::ostream& out) const override { out << "Shutdown run " << r; }
};

// Exit, or a signal (SIGTERM, SIGINT, SIGHUP), which ends the program as
// Exit does: every cycle ends, what an earlier run of the machine left is
// settled, the batch counts are saved, the program ends.
struct End : OnRun {
    bool signal = false;
    explicit End(int run) : OnRun(run) {}
    explicit End(const Model& model) : OnRun(model), signal(*rc::gen::arbitrary<bool>()) {}
    void change(Model& model) const override
    {
        for (int ch = 0; ch < Channels; ++ch)
            model.cut(r, ch, ProgramEnded);
        if (!model.runs[r].lost)
            model.settle(r);
        Folder& folder = model.folders[model.runs[r].folder];
        folder.savedRuns.push_back(r);
        for (int ch = 0; ch < Channels; ++ch) {
            folder.savedCounts[ch] += model.runs[r].counts[ch];
            folder.savedRefused[ch] += model.runs[r].refused[ch];
        }
        model.runs[r].saved = true;
        model.endRun(r);
    }
    void perform(const Model& before, const Model&, System& system) const override
    {
        endChannels(r, ProgramEnded, true, system);
        dropProgram(r, before, system);
    }
    void show(std::ostream& out) const override { out << (signal ? "SIGTERM" : "Exit") << " run " << r; }
};

// kill -9: the program is gone without its clean end, also when frozen.
struct Kill : OnRun {
    using OnRun::OnRun;
    bool whileFrozen() const override { return true; }
    void change(Model& model) const override { model.endRun(r); }
    void perform(const Model& before, const Model&, System& system) const override { dropProgram(r, before, system); }
    void show(std::ostream& out) const override { out << "Kill run " << r; }
};

// A disk image of a station's folder, its record, the results it keeps
// for the database and its saved counts with it, installed as another
// station with the same identity: on the same machine, or on another; set
// to the same hold interval, or to a shorter or a longer one.
struct Copy : Ticked {
    int folder = 0;
    bool elsewhere = true;
    uint32_t beat = BeatMs;
    Copy(int from, bool toAnotherMachine, uint32_t interval) : folder(from), elsewhere(toAnotherMachine), beat(interval) {}
    explicit Copy(const Model& model)
        : elsewhere(*rc::gen::weightedElement<bool>({{3, true}, {1, false}}))
        , beat(*rc::gen::weightedElement<uint32_t>({{2, Intervals[0]}, {1, Intervals[1]}, {1, Intervals[2]}}))
    {
        // Stations with rows in work, more often than the others.
        std::vector<int> working;
        for (const Run& run : model.runs) {
            if (run.live && !model.folders[run.folder].own.empty())
                working.push_back(run.folder);
        }
        folder = working.empty() || *rc::gen::weightedElement<bool>({{1, true}, {2, false}})
            ? *rc::gen::inRange(0, int(model.folders.size()))
            : *rc::gen::elementOf(working);
        checkPreconditions(model);
    }
    void checkPreconditions(const Model& model) const override
    {
        RC_PRE(int(model.folders.size()) < MostFolders);
        RC_PRE(folder < int(model.folders.size()));
    }
    void change(Model& model) const override
    {
        Folder copy = model.folders[folder];
        copy.left.insert(copy.left.end(), copy.own.begin(), copy.own.end());
        copy.own.clear();
        for (Entry& entry : copy.left)
            entry.copied = true;
        copy.beat = beat;
        // What the folder keeps for the database (a lost database's, or
        // another session's lock's) goes with it.
        if (copy.liveRun >= 0)
            copy.kept.insert(copy.kept.end(), model.runs[copy.liveRun].kept.begin(), model.runs[copy.liveRun].kept.end());
        copy.liveRun = -1;
        if (elsewhere)
            copy.machine = model.machines++;
        model.folders.push_back(copy);
    }
    void perform(const Model& before, const Model&, System& system) const override
    {
        const QString to = system.folderPath(int(before.folders.size()));
        QDir().mkpath(to);
        for (const QString& name : {QStringLiteral("RowsInWork.json"), QStringLiteral("KeptResults.jsonl")}) {
            const QString file = QDir(system.folderPath(folder)).filePath(name);
            if (QFile::exists(file))
                RC_ASSERT(QFile::copy(file, QDir(to).filePath(name)));
        }
    }
    void show(std::ostream& out) const override
    {
        out << "Copy station " << folder << (elsewhere ? " to another machine" : "") << ", renewing every " << beat / 60000 << " min";
    }
};

// Another application prepares rows, each with a serial of its own.
struct Prepare : Ticked {
    int count = 1;
    explicit Prepare(int rows) : count(rows) {}
    explicit Prepare(const Model&) : count(*rc::gen::inRange(1, 4)) {}
    void checkPreconditions(const Model& model) const override { RC_PRE(model.serials < 24); }
    void change(Model& model) const override
    {
        for (int n = 0; n < count; ++n) {
            Row row;
            row.prepared = true;
            row.serial = QStringLiteral("SN-%1").arg(model.serials + n + 1);
            row.status = QStringLiteral("READY");
            model.rows.push_back(row);
            model.write(int(model.rows.size()) - 1);
        }
        model.serials += count;
    }
    void perform(const Model& before, const Model&, System& system) const override
    {
        platform::AdoQuery insert(*system.check);
        for (int n = 1; n <= count; ++n) {
            insert.SetSQL(QStringLiteral("INSERT INTO ProgStatus (Status, barcode, Update_date) VALUES ('READY', :serial, :now)"));
            insert.SetParameter(QStringLiteral("serial"), QStringLiteral("SN-%1").arg(before.serials + n));
            insert.SetParameter(QStringLiteral("now"), QDateTime::currentDateTime());
            insert.ExecSQL();
        }
    }
    void show(std::ostream& out) const override { out << "Prepare " << count << " rows"; }
};

// A channel's programmer stops answering (unplugged, switched off) for the
// rest of the program's run; the channel finds it lost.
struct Silent : OnChannel {
    explicit Silent(const Model& model) : OnChannel(model) { checkPreconditions(model); }
    void change(Model& model) const override { model.runs[r].channels[channel].silent = true; }
    void perform(const Model& before, const Model&, System& system) const override
    {
        system.banks[before.runs[r].folder]->setSilent(TZorq::AddressCharOf(channel), true);
        RC_ASSERT(system.engine(r).CheckChannelLost(channel));
    }
    void show(std::ostream& out) const override { out << "Programmer of run " << r << " channel " << channel << " silent"; }
};

// The network between a station and the database is cut off, just as the
// station sends a write: its renewal of its hold, a new cycle's insert or
// claim, or the next line of a cycle in work. The write is held (to be
// delivered late, or never, when the cut heals), or it reaches the
// database and its answer is lost. The station finds its database lost.
struct Cut : OnRun {
    enum class Action { Renewal, Take, NextLine };
    Action action = Action::Renewal;
    Link link = Link::Held;
    int channel = 0;
    Cut(int run, Action at, Link cut) : OnRun(run), action(at), link(cut) {}
    explicit Cut(const Model& model)
        : OnRun(model)
        , action(*rc::gen::element(Action::Renewal, Action::Take, Action::NextLine))
        , link(*rc::gen::element(Link::Held, Link::AnswerLost))
        , channel(*rc::gen::element(0, 1))
    {
        checkPreconditions(model);
    }
    void checkPreconditions(const Model& model) const override
    {
        OnRun::checkPreconditions(model);
        const Run& run = model.runs[r];
        RC_PRE(run.link == Link::Open && !run.lost);
        RC_PRE(model.lockedRow < 0);
        const Channel& state = run.channels[channel];
        switch (action) {
        case Action::Renewal: {
            bool holding = false;
            for (int ch = 0; ch < Channels; ++ch)
                holding = holding || model.holds(r, ch);
            RC_PRE(holding);
            // Its renewal is due at the tick that follows.
            RC_PRE(!run.beaten || passed(model.tick + 1, run.lastBeat, run.beat));
            break;
        }
        case Action::Take:
            RC_PRE(!state.silent && !state.pending && (state.at == At::Start || state.at == At::Done || state.at == At::Take));
            break;
        case Action::NextLine:
            RC_PRE(!state.silent && model.holds(r, channel) && !model.lapsed(r, channel)
                   && (state.at == At::Busy || state.at == At::Finish));
            break;
        }
    }
    // The renewal comes with the tick that follows.
    void change(Model& model) const override
    {
        model.runs[r].link = link;
        if (action != Action::Renewal)
            model.line(r, channel, true);
    }
    void perform(const Model& before, const Model&, System& system) const override
    {
        setLink(r, link, system);
        if (action == Action::Renewal)
            return;
        // A board that passes, whatever an earlier finish that waited set.
        if (before.runs[r].channels[channel].at == At::Finish) {
            QList<QByteArray>& lines = system.engine(r).ScriptLines[channel];
            lines[lines.size() - 2] = Pass;
        }
        runLine(r, channel, before, system);
        RC_ASSERT(system.engine(r).ResultsLost());
    }
    void show(std::ostream& out) const override
    {
        const char* actions[] = {"its renewal", "the take of channel ", "the next line of channel "};
        out << "Network of run " << r << " cut at " << actions[int(action)];
        if (action != Action::Renewal)
            out << channel;
        out << (link == Link::Held ? ", writes held" : ", the answer lost");
    }
};

// The cut heals: what the network held reaches the database late, or never.
struct Heal : OnRun {
    bool late = false;
    Heal(int run, bool deliver) : OnRun(run), late(deliver) {}
    explicit Heal(const Model& model) : OnRun(model), late(*rc::gen::arbitrary<bool>()) { checkPreconditions(model); }
    void checkPreconditions(const Model& model) const override
    {
        OnRun::checkPreconditions(model);
        RC_PRE(model.runs[r].link != Link::Open);
    }
    void change(Model& model) const override { model.heal(r, late); }
    void perform(const Model&, const Model&, System& system) const override { healLink(r, late, system); }
    void show(std::ostream& out) const override { out << "Network of run " << r << " healed" << (late ? ", held writes delivered" : ""); }
};

// The station stops (SIGSTOP): it renews nothing and settles nothing,
// while time passes; then it goes on (SIGCONT), its next lines finding
// where its rows stand.
struct Freeze : OnRun {
    explicit Freeze(int run) : OnRun(run) {}
    explicit Freeze(const Model& model) : OnRun(model) { checkPreconditions(model); }
    void change(Model& model) const override { model.runs[r].frozen = true; }
    void perform(const Model&, const Model&, System& system) const override { system.frozen.insert(r); }
    void show(std::ostream& out) const override { out << "Run " << r << " frozen"; }
};

struct Thaw : OnRun {
    explicit Thaw(int run) : OnRun(run) {}
    explicit Thaw(const Model& model) : OnRun(frozenRun(model)) { checkPreconditions(model); }
    static int frozenRun(const Model& model)
    {
        std::vector<int> frozen;
        for (const int r : liveRuns(model)) {
            if (model.runs[r].frozen)
                frozen.push_back(r);
        }
        RC_PRE(!frozen.empty());
        return *rc::gen::elementOf(frozen);
    }
    bool whileFrozen() const override { return true; }
    void checkPreconditions(const Model& model) const override
    {
        OnRun::checkPreconditions(model);
        RC_PRE(model.runs[r].frozen);
    }
    void change(Model& model) const override { model.runs[r].frozen = false; }
    void perform(const Model&, const Model&, System& system) const override { system.frozen.remove(r); }
    void show(std::ostream& out) const override { out << "Run " << r << " goes on"; }
};

// Another session (a program of the plant's) locks the row of a cycle in
// work, as SELECT ... FOR UPDATE in a transaction it keeps open, for as
// many commands as it takes to let it go, maybe just as the channel runs
// its next line: its channel is held by it, the other channels and runs go
// on. PostgreSQL locks rows; SQLite only ever its whole file.
struct LockRow : Ticked {
    int r = 0;
    int channel = 0;
    bool nextLine = false;
    bool passed = true;
    explicit LockRow(const Model& model)
        : nextLine(*rc::gen::arbitrary<bool>())
        , passed(*rc::gen::weightedElement<bool>({{3, true}, {1, false}}))
    {
        std::vector<std::pair<int, int>> working;
        for (const int run : liveRuns(model)) {
            for (int ch = 0; ch < Channels; ++ch) {
                if (model.holds(run, ch))
                    working.emplace_back(run, ch);
            }
        }
        RC_PRE(!working.empty());
        std::tie(r, channel) = *rc::gen::elementOf(working);
        checkPreconditions(model);
    }
    int row(const Model& model) const { return model.runs[r].channels[channel].row; }
    void checkPreconditions(const Model& model) const override
    {
        RC_PRE(model.postgres && model.lockedRow < 0);
        RC_PRE(isLive(model, r) && model.holds(r, channel));
        const Run& run = model.runs[r];
        RC_PRE(run.link == Link::Open && !run.lost && !run.frozen && run.kept.empty());
        RC_PRE(!nextLine || !run.channels[channel].silent);
        // Its end is no other start's to settle.
        for (const Folder& folder : model.folders) {
            for (const Entry& entry : folder.left)
                RC_PRE(entry.row != row(model));
        }
    }
    void change(Model& model) const override
    {
        model.lockedRow = row(model);
        model.lockTargets.insert({r, channel});
        if (nextLine)
            model.line(r, channel, passed);
    }
    void perform(const Model& before, const Model&, System& system) const override
    {
        lockRow(row(before) + 1, system);
        if (nextLine)
            runHeldLine(r, channel, passed, before, system);
    }
    void show(std::ostream& out) const override
    {
        out << "Another session locks the row of run " << r << " channel " << channel;
        if (nextLine)
            out << " as its next line runs" << (passed ? "" : " and fails");
    }
};

// The channel whose row another session locks runs its next line again,
// on its next pass.
struct AskAgain : Ticked {
    int r = 0;
    int channel = 0;
    bool passed = true;
    explicit AskAgain(const Model& model) : passed(*rc::gen::weightedElement<bool>({{3, true}, {1, false}}))
    {
        RC_PRE(model.lockedRow >= 0);
        for (const int run : liveRuns(model)) {
            for (int ch = 0; ch < Channels; ++ch) {
                if (model.runs[run].channels[ch].row == model.lockedRow) {
                    r = run;
                    channel = ch;
                }
            }
        }
        checkPreconditions(model);
    }
    void checkPreconditions(const Model& model) const override
    {
        RC_PRE(model.lockedRow >= 0 && isLive(model, r) && !model.runs[r].frozen);
        const Channel& state = model.runs[r].channels[channel];
        RC_PRE(state.row == model.lockedRow && !state.silent && (state.at == At::Busy || state.at == At::Program || state.at == At::Finish));
    }
    void change(Model& model) const override { model.line(r, channel, passed); }
    void perform(const Model& before, const Model&, System& system) const override { runHeldLine(r, channel, passed, before, system); }
    void show(std::ostream& out) const override { out << "The held channel " << channel << " of run " << r << " asks again"; }
};

struct ReleaseLock : Ticked {
    void checkPreconditions(const Model& model) const override { RC_PRE(model.lockedRow >= 0); }
    void change(Model& model) const override { model.lockedRow = -1; }
    void perform(const Model&, const Model&, System& system) const override { releaseLock(system); }
    void show(std::ostream& out) const override { out << "The other session lets its lock go"; }
};

struct Wait : Ticked {
    void change(Model&) const override {}
    void perform(const Model&, const Model&, System&) const override {}
    void show(std::ostream& out) const override { out << "Time passes"; }
};

// A station away past its hold's expiry (frozen, or cut off from the
// database) while it has rows in work, their boards maybe programmed (and,
// cut off, passed), and a copy of its folder, set to its interval or
// another, started on another machine meanwhile: the copy's run meets the
// away station's rows; then the station comes back. The steps of one
// command, as they must come together to be met.
struct Away : Command {
    std::vector<std::shared_ptr<const Command>> steps;
    explicit Away(const Model& model)
    {
        // A channel another session's lock holds would not reach its board's
        // end; the copy during a lock is drawn on its own.
        RC_PRE(model.lockedRow < 0);
        std::vector<int> holding;
        for (const int r : liveRuns(model)) {
            const Run& run = model.runs[r];
            if (run.frozen || run.lost || run.link != Link::Open)
                continue;
            for (int ch = 0; ch < Channels; ++ch) {
                if (model.holds(r, ch)) {
                    holding.push_back(r);
                    break;
                }
            }
        }
        RC_PRE(!holding.empty());
        const int r = *rc::gen::elementOf(holding);
        const uint32_t beat = *rc::gen::elementOf(std::vector<uint32_t>(std::begin(Intervals), std::end(Intervals)));
        Model after = model;
        const auto add = [&](std::shared_ptr<const Command> step) {
            step->checkPreconditions(after);
            step->apply(after);
            steps.push_back(std::move(step));
        };
        // Its cycles go as far as their boards' end first: set BUSY, the
        // boards programmed.
        for (int ch = 0; ch < Channels; ++ch) {
            const Channel& channel = after.runs[r].channels[ch];
            while (after.holds(r, ch) && !channel.silent && (channel.at == At::Busy || channel.at == At::Program))
                add(std::make_shared<Step>(r, ch));
        }
        const bool frozen = *rc::gen::arbitrary<bool>();
        const auto finishBoards = [&] {
            for (int ch = 0; ch < Channels; ++ch) {
                if (after.runs[r].channels[ch].at == At::Finish && !after.runs[r].channels[ch].silent)
                    add(std::make_shared<Finish>(r, ch, true));
            }
        };
        // The image is taken first; the station's boards that are ready
        // pass while it is cut off, before its hold lapses.
        const int copied = int(after.folders.size());
        add(std::make_shared<Copy>(after.runs[r].folder, true, beat));
        if (frozen) {
            add(std::make_shared<Freeze>(r));
        } else {
            add(std::make_shared<Cut>(r, Cut::Action::Renewal, *rc::gen::element(Link::Held, Link::AnswerLost)));
            finishBoards();
        }
        add(std::make_shared<Start>(copied, false));
        for (uint32_t waited = 0; waited <= 4 * std::max(beat, after.runs[r].beat); waited += TickMs)
            add(std::make_shared<Wait>());
        if (frozen) {
            add(std::make_shared<Thaw>(r));
            finishBoards();
        } else {
            add(std::make_shared<Heal>(r, *rc::gen::arbitrary<bool>()));
        }
    }
    void checkPreconditions(const Model& model) const override
    {
        Model after = model;
        for (const auto& step : steps) {
            step->checkPreconditions(after);
            step->apply(after);
        }
    }
    void apply(Model& model) const override
    {
        for (const auto& step : steps)
            step->apply(model);
    }
    void run(const Model& model, System& system) const override
    {
        Model state = model;
        for (const auto& step : steps) {
            step->run(state, system);
            step->apply(state);
        }
    }
    void show(std::ostream& out) const override
    {
        out << "Away:";
        for (const auto& step : steps) {
            out << " [";
            step->show(out);
            out << "]";
        }
    }
};

// ------------------------------------------------------------ the property

// A command chosen by the test rather than drawn.
void carryOut(const Command& command, Model& model, System& system)
{
    command.checkPreconditions(model);
    command.run(model, system);
    command.apply(model);
}

class RowsInWorkModelTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(root.isValid());
        platform::SetDialogHandler([](platform::DialogRequest&) { return int(platform::mbOK); });
        // The database logs every write of a row, whoever makes it.
        Exec(QStringLiteral("CREATE TABLE RowWrites (Id integer, OldStatus text, NewStatus text, OldStation text, NewStation text)"));
        if (GetParam() == Backend::PostgreSQL) {
            Exec(QStringLiteral("CREATE FUNCTION log_row_write() RETURNS trigger AS $$ BEGIN INSERT INTO RowWrites VALUES "
                                "(OLD.Id, OLD.Status, NEW.Status, OLD.Station, NEW.Station); RETURN NEW; END $$ LANGUAGE plpgsql"));
            Exec(QStringLiteral("CREATE TRIGGER ProgStatusWrites AFTER UPDATE ON ProgStatus FOR EACH ROW EXECUTE FUNCTION log_row_write()"));
        } else {
            Exec(QStringLiteral("CREATE TRIGGER ProgStatusWrites AFTER UPDATE ON ProgStatus BEGIN INSERT INTO RowWrites VALUES "
                                "(OLD.Id, OLD.Status, NEW.Status, OLD.Station, NEW.Station); END"));
        }
        for (int f = 0; f < MostFolders; ++f) {
            banks.push_back(std::make_unique<sim::Bank>());
            for (int ch = 0; ch < Channels; ++ch)
                banks.back()->addProgrammer(TZorq::AddressCharOf(ch));
        }
        platform::SetTickSource([this] { return realTicks() + offset; });
    }
    void TearDown() override
    {
        platform::SetTickSource({});
        platform::SetDialogHandler({});
        BackendTest::TearDown();
    }

    static uint32_t realTicks()
    {
        return static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
    }

    // A new case: no rows, ids from 1, new folders, programmers answering.
    void resetCase(int caseNumber, System& system)
    {
        if (GetParam() == Backend::PostgreSQL) {
            Exec(QStringLiteral("TRUNCATE ProgStatus, proginfo, RowWrites RESTART IDENTITY"));
        } else {
            Exec(QStringLiteral("DELETE FROM ProgStatus"));
            Exec(QStringLiteral("DELETE FROM proginfo"));
            Exec(QStringLiteral("DELETE FROM RowWrites"));
            Exec(QStringLiteral("DELETE FROM sqlite_sequence"));
        }
        system.connection = connectionString_;
        system.check = &connection_;
        if (GetParam() == Backend::PostgreSQL) {
            if (!locker.Connected()) {
                locker.SetConnectionString(connectionString_);
                locker.Open();
            }
            system.locker = &locker;
        }
        system.root = root.filePath(QStringLiteral("case%1").arg(caseNumber));
        for (const auto& bank : banks) {
            system.banks.push_back(bank.get());
            for (int ch = 0; ch < Channels; ++ch)
                bank->setSilent(TZorq::AddressCharOf(ch), false);
        }
        system.advance = [this](uint32_t ms) { offset += ms; };
    }

    // Every cut heals and every program ends, then every station whose
    // record holds rows starts once more, settles them and ends: no row is
    // left in work, and every board that passed is its row's recorded pass.
    void endEverything(Model& model, System& system)
    {
        if (model.lockedRow >= 0)
            carryOut(ReleaseLock(), model, system);
        for (const int r : liveRuns(model)) {
            if (model.runs[r].frozen)
                carryOut(Thaw(r), model, system);
        }
        for (const int r : liveRuns(model)) {
            if (model.runs[r].link != Link::Open)
                carryOut(Heal(r, false), model, system);
        }
        for (const int r : liveRuns(model))
            carryOut(End(r), model, system);
        for (int f = 0; f < int(model.folders.size()); ++f) {
            const Folder& folder = model.folders[f];
            if (folder.left.empty() && folder.own.empty() && folder.kept.empty())
                continue;
            const Start start(f, false);
            start.run(model, system);
            start.apply(model);
        }
        // As long as the longest interval's expiry.
        for (int t = 0; t <= 4 * int(Intervals[2] / TickMs); ++t)
            carryOut(Wait(), model, system);
        for (const int r : liveRuns(model))
            carryOut(End(r), model, system);
        platform::AdoQuery query(connection_);
        query.SetSQL(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE Status IN ('WAITING', 'BUSY') "
                                    "OR (Status = 'READY' AND (QVR IS NOT NULL OR Station IS NOT NULL))"));
        query.Open();
        RC_ASSERT(query.Fields(0).AsInteger() == 0);
        for (const Outcome& outcome : model.outcomes) {
            if (outcome.stands)
                RC_ASSERT(model.rows[outcome.row].finishedBy == outcome.run);
        }
    }

    template <class DrawCommand>
    void checkModel(DrawCommand drawn, corvane::test::PropertyBounds bounds);

    QTemporaryDir root;
    WorkingFolder workingFolder;
    // Another program's session, which locks rows.
    platform::AdoConnection locker;
    std::vector<std::unique_ptr<sim::Bank>> banks;
    uint32_t offset = 0;
};

// Two stations running from the start, their cycles begun, then the
// commands `drawn` draws, then every program's end and every start that
// settles what is left.
template <class DrawCommand>
void RowsInWorkModelTest::checkModel(DrawCommand drawn, corvane::test::PropertyBounds bounds)
{
    int caseNumber = 0;
    corvane::test::CheckProperty(
        [&] {
            System system;
            resetCase(++caseNumber, system);
            Model model;
            model.postgres = GetParam() == Backend::PostgreSQL;
            // Two stations to begin with: distinct, or one identity shared.
            const bool shared = *rc::gen::arbitrary<bool>();
            for (int f = 0; f < 2; ++f) {
                Folder folder;
                folder.identity = shared || f == 0 ? QStringLiteral("LINE-A") : QStringLiteral("LINE-B");
                folder.machine = model.machines++;
                for (int ch = 0; ch < Channels; ++ch) {
                    folder.prepared[ch] = *rc::gen::arbitrary<bool>();
                    folder.busy[ch] = *rc::gen::arbitrary<bool>();
                    folder.programs[ch] = *rc::gen::arbitrary<bool>();
                }
                model.folders.push_back(folder);
            }
            // Both run from the start, and begin their cycles.
            for (int f = 0; f < 2; ++f)
                carryOut(Start(f, false), model, system);
            carryOut(Prepare(3), model, system);
            for (int r = 0; r < 2; ++r) {
                for (int ch = 0; ch < Channels; ++ch)
                    carryOut(Step(r, ch), model, system);
            }
            // The commands keep their first state for shrinking: a copy.
            const auto commands = *rc::state::gen::commands([first = model] { return first; }, drawn);
            rc::state::runAll(commands, model, system);
            rc::state::applyAll(commands, model);
            endEverything(model, system);
        },
        bounds);
}

TEST_P(RowsInWorkModelTest, EveryRowEndsAndNoRunTakesAnothersRow)
{
    // Drawn more often: the steps of cycles, and what lets a start or a
    // copy meet rows in work.
    checkModel(rc::state::gen::execOneOfWithArgs<Start, Start, Step, Step, Step, Step, Step, Step, Finish, Finish, Finish, Abort,
                                                 Shutdown, End, Kill, Copy, Copy, Prepare, Silent, Cut, Cut, Cut, Heal, Heal, Freeze,
                                                 Thaw, Away, Away, Wait, Wait, Wait, Wait, LockRow, LockRow, ReleaseLock>(),
               // Fewer on the server, where each start connects anew.
               {.cases = GetParam() == Backend::SQLite ? 15 : 8, .maxSize = 30});
}

// Another session's locks on rows in work, among the cycles' steps, the
// programs' ends and kills, and copies of a station started here or
// elsewhere: a lock holds its row's channel alone, no row is lost or
// doubled, and none is taken from a live holder that the lock kept from
// renewing it. PostgreSQL locks rows; SQLite only its file.
TEST_P(RowsInWorkModelTest, ALockOnOneRowHoldsItsChannelAloneAndEveryRowEnds)
{
    if (GetParam() == Backend::SQLite)
        GTEST_SKIP() << "SQLite locks the whole file, never one row";
    checkModel(rc::state::gen::execOneOfWithArgs<Start, Step, Step, Step, Step, Step, Step, Finish, Finish, Abort, End, End, Kill,
                                                 Copy, Wait, Wait, LockRow, LockRow, LockRow, AskAgain, AskAgain, ReleaseLock>(),
               {.cases = 10, .maxSize = 30});
}

INSTANTIATE_TEST_SUITE_P(Backends, RowsInWorkModelTest, testing::Values(Backend::SQLite, Backend::PostgreSQL), BackendName);

}  // namespace
