#pragma once
// The model of rows the stateful rows-in-work property holds the stations
// against, and the system it drives: programs (an engine and its channels
// on a simulated bank), their folders on one machine or another, the
// network between each program and one results database, and the test's
// own time.
#include "AdoConnection.h"
#include "Bank.h"
#include "WriteTransaction.h"
#include "engine/DataModule.h"
#include "engine/QVRScript.h"

#include <QDir>
#include <QObject>
#include <QSet>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace rowsmodel {

inline constexpr int Channels = 2;
// The test's time, an hour a tick. A station renews its hold at its
// interval (an hour, unless a copy is set to another: a quarter of one,
// or two); a run works on a row no more once two of its intervals went by
// without a renewal, and a start on another machine takes a row nobody
// renewed for four of the holder's intervals or its own, the longer.
inline constexpr uint32_t BeatMs = 3600000;
inline constexpr uint32_t TickMs = BeatMs;
inline constexpr uint32_t Intervals[] = {BeatMs, BeatMs / 4, 2 * BeatMs};
// Time passed since `since` reaches `ms`, on ticks.
inline bool passed(int now, int since, uint32_t ms)
{
    return int64_t(now - since) * TickMs >= ms;
}
// How long a statement waits for another session's lock: the lock is held
// for ticks, so any wait outlasts it.
inline constexpr int LockWaitMs = 100;

inline const QString ProgramEnded = QStringLiteral("Operation Aborted! Mirelo ended during the cycle.");
inline const QString Aborted = QStringLiteral("Operation Aborted!");
inline const QString LostInsert = QStringLiteral("Results database lost while this row was being made: its cycle went on in a new row.");
inline const QString Batch = QStringLiteral("B1");

// The lines of a channel's cycle.
inline const QByteArray MakeRow = "GETUNIQUEID";
inline const QByteArray ClaimRow = "WAIT NEWRECORD @STATUS=READY";
inline const QByteArray SetBusy = "SETDB @STATUS=BUSY";
// A line that programs the board: the cycle may reach its board from it on.
inline const QByteArray ProgramBoard = "TARGETPROG";
inline const QByteArray Pass = "SETDB @STATUS=PASS";
inline const QByteArray Fail = "FAILTHEBOARD";

// ---------------------------------------------------------------- the model

struct Row {
    bool prepared = false;
    QString serial;
    QString status;
    QString message;   // of a row a cut, a start or a lost insert ended
    int channel = -1;  // whose programmer's name it bears (QVR); -1 none
    int run = -1;      // whose token it carries (Station); -1 none
    int lastWrite = 0; // what its "Update_date" shows: the write that made it
    int finishedBy = -1;
    // "Board_Reached" is set: its claimed cycle may have reached its board.
    bool marked = false;
    // Of a row another run ended once its holder's hold had expired: that
    // run, and the expiry it waited out; its text says so.
    int endedBy = -1;
    uint32_t expiryMs = 0;
    // Its end says that its board may carry the cycle, held by `heldBy`.
    bool carry = false;
    int heldBy = -1;
};

bool inWork(const Row& row);

// A row of a station's record: a channel's row in work, or one left to
// settle (with the end a cut could not write).
struct Entry {
    int row = -1;  // -1: a claim sent whose answer never came
    int run = 0;
    int channel = 0;
    bool claimed = false;
    int sentWrite = 0;  // of a statement whose answer never came: what it writes
    QString status;
    QString message;
    uint32_t beat = BeatMs;  // its run's interval
    bool reached = false;    // its cycle may reach its board
    bool copied = false;     // in a record copied from another folder
};

// Where a channel's cycle stands: the next line it runs.
enum class At { Start, Take, Busy, Program, Finish, Done };

struct Channel {
    At at = At::Start;
    int row = -1;  // the row of its cycle (in work or finished), -1 none
    bool finished = false;
    bool silent = false;
    // The run learned that the row is its no more.
    bool lost = false;
    // The tick its run last renewed its hold on the row.
    int renewed = 0;
    // A claim or insert whose answer never came, and when it was sent.
    bool pending = false;
    int pendingTick = 0;
    // The run recorded that the cycle may reach its board (and marked its
    // prepared row so).
    bool reached = false;
};

// What the run kept on its station while its database was lost, to write
// once it is back, each under its run's hold.
struct Kept {
    enum class Kind { Columns, Status, LostInsert } kind = Kind::Columns;
    int run = 0;
    int row = -1;
    int channel = 0;
    QString status;  // a status write's
    int sentWrite = 0;  // a lost insert's: what its row shows, where it arrived
};

// The network between a run and the database.
enum class Link { Open, Held, AnswerLost };

// A write the network holds, delivered if the cut heals so.
struct HeldWrite {
    enum class Kind { Renewal, Claim, Insert, Mark } kind = Kind::Renewal;
    int channel = 0;
    int sentWrite = 0;
    std::vector<int> ids;  // a renewal's rows; a mark's row
};

struct Watch {
    Entry entry;
    int since = 0;
    int seen = 0;
};

struct Run {
    int folder = 0;
    QString identity;
    bool live = true;
    // Stopped (SIGSTOP): it neither renews nor settles until it goes on.
    bool frozen = false;
    uint32_t beat = BeatMs;
    // When it last renewed, or tried to, at its interval.
    bool beaten = false;
    int lastBeat = 0;
    Channel channels[Channels];
    // Rows of its record it watches, whose run may run elsewhere.
    std::vector<Watch> watches;
    int counts[Channels] = {0, 0};
    int refused[Channels] = {0, 0};  // counted, then found not recorded
    Link link = Link::Open;
    bool lost = false;  // it noticed its database is lost
    // It ended so, its kept writes left to its folder's next start.
    bool endedLost = false;
    // It ended cleanly, its counts saved.
    bool saved = false;
    std::vector<Kept> kept;
    std::vector<HeldWrite> held;
};

struct Folder {
    QString identity;
    int machine = 0;
    uint32_t beat = BeatMs;
    bool prepared[Channels] = {false, false};
    bool busy[Channels] = {false, false};
    bool programs[Channels] = {false, false};
    std::vector<Entry> left;
    std::vector<Entry> own;
    int liveRun = -1;
    std::vector<int> savedRuns;
    int savedCounts[Channels] = {0, 0};
    int savedRefused[Channels] = {0, 0};
    std::vector<Kept> kept;  // of a run that ended with its database lost
};

// A board a run counted as passed or failed, with its row (a prepared
// row's serial); it stands until the run finds its outcome not recorded.
struct Outcome {
    int run = 0;
    int channel = 0;
    int row = 0;
    bool pass = true;
    bool stands = true;
};

struct Model {
    std::vector<Row> rows;  // row n has the id n + 1
    std::vector<Run> runs;
    std::vector<Folder> folders;
    std::vector<Outcome> outcomes;
    int seq = 0;
    int tick = 0;
    int serials = 0;
    int identities = 0;
    int machines = 1;
    bool postgres = false;

    // The row another session locks, as a program's SELECT ... FOR UPDATE
    // in a transaction it keeps open (PostgreSQL locks rows); -1 none.
    int lockedRow = -1;
    // The channels (run, channel) whose rows were locked.
    std::set<std::pair<int, int>> lockTargets;

    int liveRuns() const { return int(std::count_if(runs.begin(), runs.end(), [](const Run& run) { return run.live; })); }
    void write(int row) { rows[row].lastWrite = ++seq; }
    bool sameMachine(int run, int other) const { return folders[runs[run].folder].machine == folders[runs[other].folder].machine; }
    bool holds(int r, int ch) const;
    bool lapsed(int r, int ch) const;
    Entry* own(int r, int ch);

    // The first free prepared row, -1 none.
    int firstFree() const;
    // A channel's claim arrives at the database: the row it takes, -1 none.
    int claimArrives(int r, int ch, int sentWrite);
    void insertArrives(int r, int ch, int sentWrite);
    // A renewal of the rows `ids` arrives, its answer never coming back.
    void renewalArrives(int r, const std::vector<int>& ids);
    // The rows a channel's cut-short cycle leaves: a made row in work ends,
    // a claimed one is handed back; the record forgets it. While its
    // database is lost the end waits in the record.
    void cut(int r, int ch, const QString& aborted);
    // Ends a record's row by the run `ender` (handed back where its cycle
    // surely did not reach its board); `recordCurrent`: the record's
    // account of it is current; `endedBy`: the run that ended it once its
    // hold expired, -1 none.
    void endRow(const Entry& entry, int ender, const QString& status, const QString& message, bool recordCurrent = true,
                int endedBy = -1, uint32_t expiryMs = 0);
    void endRun(int r);
    // The network's held writes, and what was kept, once the cut heals.
    void arrive(int r, const HeldWrite& write);
    void heal(int r, bool late);
    void writeKept(const std::vector<Kept>& kept);
    // The channel's next line (its cycle from the start at At::Start or
    // At::Done; `pass` says how the last line ends), on the network as it
    // stands.
    void line(int r, int ch, bool pass);
    void setDb(int r, int ch, const QString& status);
    void failBoard(int r, int ch);
    // A start of the folder: its record's rows to settle, and what its
    // last run kept.
    void start(int folder, const QString& identity, bool newIdentity);
    // After every command: each live run that goes on, in turn, renews its
    // hold at its interval and settles what its record left.
    void nextTick();
    void beat(int r);
    void renew(int r);
    // A renewal on a network cut off: the run finds its database lost.
    void renewOnCut(int r);
    void settle(int r);

    // Another session's lock (RowsInWorkLocks.cpp). Whether a statement
    // that ends or writes the entry's row waits for the lock.
    bool heldByLock(const Entry& entry) const;
    // Whether a live run keeps writes of the row on its station, behind
    // the one the lock held: its later writes of it are kept too, and its
    // channel runs no line on it meanwhile.
    bool keptBehindLock(int r, int row) const;
    // Whether the outcome waits on its station to be written.
    bool awaitsKept(const Outcome& outcome) const;
    // What the run, where its database is there, kept for a lock that has
    // gone is written, as the host's pass writes it.
    void writeKeptPastLocks(int r);
    // Takes from `kept` the writes the lock does not hold, to be written
    // now; those of the locked row stay, in order.
    std::vector<Kept> writablePastLock(std::vector<Kept>& kept) const;
};

// ------------------------------------------------------------ the system

// One program: an engine with its own connection and two channels on its
// station's bank of programmers, named alike on every station; a process
// on its station's machine.
struct Program {
    Program(const QString& connection, const QString& identity, sim::Bank& bank, int machine, int process, uint32_t beat)
    {
        engine.Holds.StationId = identity;
        engine.Holds.BeatMs = beat;
        engine.Holds.Process.machine = QStringLiteral("MACHINE-%1").arg(machine);
        engine.Holds.Process.id = process;
        engine.ReconnectIntervalMs = 0;
        engine.LockWaitMs = LockWaitMs;
        engine.dm = &dm;
        engine.ConnectionString = connection;
        engine.MainTable = QStringLiteral("ProgStatus");
        engine.iNumQVR = Channels;
        engine.Coms->SetPortName(QString::fromStdString(bank.portPath()));
        engine.Coms->SetOpen(true);
        engine.Coms->Timeout = 100;
        engine.Coms->Attempts = 2;
        for (int ch = 0; ch < Channels; ++ch) {
            tiles[ch].SetAddressNode(ch);
            tiles[ch].SetMachineName(QStringLiteral("QVR%1 @%2").arg(ch + 1).arg(ch));
            tiles[ch].Batch_Id = Batch;
            engine.StatusPanels[ch] = &tiles[ch];
        }
    }
    QObject owner;
    TDataModule dm;
    TQVRScript engine{nullptr, &owner};
    TZorq tiles[Channels];
    // The network between it and the database.
    Link link = Link::Open;
    bool delivered = false;
    std::vector<std::pair<QString, platform::Bindings>> held;
};

struct System {
    QString connection;
    platform::AdoConnection* check = nullptr;
    // Another session's, which locks a row in a transaction of its own.
    platform::AdoConnection* locker = nullptr;
    std::optional<platform::WriteTransaction> lock;
    QString root;
    std::vector<sim::Bank*> banks;
    std::vector<std::unique_ptr<Program>> programs;  // by run; none once it ended
    std::vector<QString> runStations;                // by run
    QSet<int64_t> running;                           // the programs' processes
    QSet<int> frozen;                                // runs stopped
    std::function<void(uint32_t)> advance;

    QString folderPath(int folder) const { return QDir(root).filePath(QStringLiteral("station%1").arg(folder)); }
    TQVRScript& engine(int run) { return programs[run]->engine; }
};

QString stationOf(const System& system, int run);

// The rows as the database holds them, against the model, and what must
// hold of them whatever the model says; the database's log of row writes
// (RowWrites) is read and cleared.
void checkRows(const Model& model, System& system);
// Each board a run counted whose outcome its row did not take is kept in
// its station's UnrecordedResults.jsonl, and told in its debug file.
void checkUnrecorded(const Model& model, System& system);
// Each live station's batch report lists the rows its counts hold.
void checkBatchReports(const Model& model, System& system);

// The test's time moves a tick: each live run renews its hold and settles
// what its record left.
void tickSystem(const Model& model, System& system);
void startProgram(int folder, const QString& identity, const Model& model, System& system);
// Runs the channel's next line (its cycle from the start at At::Start).
void runLine(int run, int channel, const Model& before, System& system);
// Every channel's cycle of a run ends as cut short; with `end`, as the
// program's end does.
void endChannels(int run, const QString& aborted, bool end, System& system);
// The programmers of a station's bank answer again once its program ends.
void dropProgram(int run, const Model& model, System& system);
// The network between a run and the database: cut off (writes held or
// answers lost) and healed (the held writes delivered late, or never).
void setLink(int run, Link link, System& system);
void healLink(int run, bool late, System& system);
// Another session locks the row `id` of the main table, or lets it go.
void lockRow(int id, System& system);
void releaseLock(System& system);
// The next line of a channel whose row is locked: at its finish, a board
// that passes or fails.
void runHeldLine(int run, int channel, bool passed, const Model& before, System& system);
// While a row is locked: no live run takes its database for lost, and only
// the channel whose row it is is held by it.
void checkLocks(const Model& model, System& system);

}  // namespace rowsmodel
