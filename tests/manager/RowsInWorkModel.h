#pragma once
// The model of rows the stateful rows-in-work property holds the stations
// against, and the system it drives: programs (an engine and its channels
// on a simulated bank), their folders, one results database, and the test's
// own time.
#include "AdoConnection.h"
#include "Bank.h"
#include "engine/DataModule.h"
#include "engine/QVRScript.h"

#include <QDir>
#include <QObject>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace rowsmodel {

inline constexpr int Channels = 2;
// The test's time, an hour a tick: a run marks its rows on every tick, a
// start watches the rows of its record for four.
inline constexpr uint32_t BeatMs = 3600000;
inline constexpr uint32_t TickMs = BeatMs;
inline constexpr int VerdictTicks = 4;

inline const QString ProgramEnded = QStringLiteral("Operation Aborted! Mirelo ended during the cycle.");
inline const QString Batch = QStringLiteral("B1");

// ---------------------------------------------------------------- the model

struct Row {
    bool prepared = false;
    QString status;
    QString message;   // of a row a cut or a start ended
    int channel = -1;  // whose programmer's name it bears (QVR); -1 none
    int run = -1;      // whose token it carries (Station); -1 none
    int lastWrite = 0;
    int finishedBy = -1;  // the run that passed or failed it
    int passes = 0;
};

bool inWork(const Row& row);

struct Entry {
    int row = 0;
    int run = 0;
    int channel = 0;
    bool claimed = false;
    bool operator==(const Entry&) const = default;
};

struct Channel {
    int row = -1;  // the row of its cycle, in work or finished (still in the record)
    bool finished = false;
    bool silent = false;
};

struct Watch {
    int seq = 0;
    int tick = 0;
    std::vector<Entry> entries;
};

struct Run {
    int folder = 0;
    QString identity;
    bool live = true;
    Channel channels[Channels];
    std::optional<Watch> watch;
    int counts[Channels] = {0, 0};
};

struct Folder {
    QString identity;
    bool prepared[Channels] = {false, false};  // the channel claims prepared rows
    bool busy[Channels] = {false, false};      // its script sets its row BUSY
    // The record on disk: rows left to settle, and those of the run under way.
    std::vector<Entry> left;
    std::vector<Entry> own;
    int liveRun = -1;
    std::vector<int> savedRuns;
    int savedCounts[Channels] = {0, 0};
};

struct Model {
    std::vector<Row> rows;  // row n has the id n + 1
    std::vector<Run> runs;
    std::vector<Folder> folders;
    int seq = 0;
    int tick = 0;
    int serials = 0;
    int identities = 0;

    int liveRuns() const { return int(std::count_if(runs.begin(), runs.end(), [](const Run& run) { return run.live; })); }
    void write(int row) { rows[row].lastWrite = ++seq; }

    // The rows a channel's cut-short cycle leaves: a made row in work ends,
    // a claimed one is handed back; the record forgets it.
    void cut(int r, int ch, const QString& aborted);
    void endRun(int r);
    // After every command: each live run marks its rows in work as held,
    // then settles what its record left.
    void nextTick();
};

// ------------------------------------------------------------ the system

// One program: an engine with its own connection and two channels on its
// station's bank of programmers, named alike on every station.
struct Program {
    Program(const QString& connection, const QString& identity, sim::Bank& bank)
    {
        engine.StationId = identity;
        engine.RowsBeatMs = BeatMs;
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
};

struct System {
    QString connection;
    platform::AdoConnection* check = nullptr;
    QString root;
    std::vector<sim::Bank*> banks;
    std::vector<std::unique_ptr<Program>> programs;  // by run; none once it ended
    std::vector<QString> runStations;                // by run
    std::function<void(uint32_t)> advance;

    QString folderPath(int folder) const { return QDir(root).filePath(QStringLiteral("station%1").arg(folder)); }
    TQVRScript& engine(int run) { return programs[run]->engine; }
};

QString stationOf(const System& system, int run);

// The rows as the database holds them, against the model, and what must
// hold of them whatever the model says.
void checkRows(const Model& model, System& system);
// Each live station's batch report lists the rows its counts hold.
void checkBatchReports(const Model& model, System& system);

// The test's time moves a tick: each live run marks its rows and settles
// what its record left.
void tickSystem(const Model& model, System& system);
void startProgram(int folder, const QString& identity, const Model& model, System& system);
// Every channel's cycle of a run ends as cut short.
void endChannels(int run, const QString& aborted, System& system);
// The programmers of a station's bank answer again once its program ends.
void dropProgram(int run, const Model& model, System& system);

}  // namespace rowsmodel
