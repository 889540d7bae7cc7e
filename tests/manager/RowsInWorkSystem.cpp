// The system the rows-in-work property drives, and what it checks of it:
// programs, their network to the database, the test's time, and the rows
// as the database holds them.
#include "RowsInWorkModel.h"

#include "AdoQuery.h"
#include "BatchRows.h"
#include "EventLoop.h"
#include "engine/RowStatement.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QThread>
#include <rapidcheck.h>

namespace rowsmodel {

namespace {

// The lines of a channel's cycle: its row taken, set BUSY and its board
// programmed where its script does, its board passed or failed. The
// comments around them keep the step mode from running two at a time.
QList<QByteArray> cycleOf(const Folder& folder, int ch)
{
    QList<QByteArray> lines{";CYCLE", folder.prepared[ch] ? ClaimRow : MakeRow};
    if (folder.busy[ch])
        lines << SetBusy;
    if (folder.programs[ch])
        lines << ProgramBoard;
    return lines << Pass << ";END";
}

bool isWrite(const QString& sql)
{
    const QString text = sql.trimmed();
    for (const char* word : {"UPDATE", "INSERT", "DELETE"}) {
        if (text.startsWith(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// A write the network carries after all, on the test's own connection.
void deliver(System& system, const QString& sql, const platform::Bindings& bindings)
{
    platform::AdoQuery query(*system.check);
    query.SetSQL(sql);
    for (const auto& [name, value] : bindings)
        query.SetParameter(name, value);
    query.ExecSQL();
}

}  // namespace

QString stationOf(const System& system, int run)
{
    return run < 0 ? QString() : system.runStations[run];
}

namespace {

// What the end of a row says: what ended it and, of a board its cycle may
// have reached, which station held it.
QString endText(const Row& row, const System& system)
{
    QString text = row.endedBy < 0
        ? row.message
        : QStringLiteral("Ended by the station %1: the station %2 had not renewed its hold on the row for %3 s.")
              .arg(stationOf(system, row.endedBy), stationOf(system, row.heldBy))
              .arg(row.expiryMs / 1000.0);
    if (row.carry)
        text += QStringLiteral(" Its board may carry what the cycle wrote to it; the row was held by the station %1.")
                    .arg(stationOf(system, row.heldBy));
    return text.trimmed();
}

}  // namespace

void checkRows(const Model& model, System& system)
{
    platform::AdoQuery query(*system.check);
    query.SetSQL(QStringLiteral("SELECT Id, Status, QVR, Station, Error_Message, Board_Reached FROM ProgStatus ORDER BY Id"));
    query.Open();
    int n = 0;
    for (; !query.Eof(); query.Next(), ++n) {
        RC_ASSERT(n < int(model.rows.size()));
        const Row& row = model.rows[n];
        RC_ASSERT(query.Fields(0).AsInteger() == n + 1);
        const QString status = query.Fields(1).AsString();
        RC_ASSERT(status.toStdString() == row.status.toStdString());
        const QString qvr = row.channel < 0 ? QString() : QStringLiteral("QVR%1").arg(row.channel + 1);
        RC_ASSERT(query.Fields(2).IsNull() == (row.channel < 0));
        RC_ASSERT(query.Fields(2).AsString().toStdString() == qvr.toStdString());
        RC_ASSERT(query.Fields(3).IsNull() == (row.run < 0));
        RC_ASSERT(query.Fields(3).AsString().toStdString() == stationOf(system, row.run).toStdString());
        if (status == QLatin1String("AUTO_ABORTED"))
            RC_ASSERT(query.Fields(4).AsString().toStdString() == endText(row, system).toStdString());
        RC_ASSERT(query.Fields(5).IsNull() == !row.marked);
    }
    RC_ASSERT(n == int(model.rows.size()));
    // Every write the database logged: none changed a row with its outcome,
    // and none took a row one run held for another.
    query.SetSQL(QStringLiteral("SELECT Id, OldStatus, NewStatus, OldStation, NewStation FROM RowWrites"));
    query.Open();
    for (; !query.Eof(); query.Next()) {
        RC_ASSERT(!results::IsOutcome(query.Fields(1).AsString()));
        if (!query.Fields(3).IsNull() && !query.Fields(4).IsNull())
            RC_ASSERT(query.Fields(3).AsString().toStdString() == query.Fields(4).AsString().toStdString());
    }
    query.Close();
    query.SetSQL(QStringLiteral("DELETE FROM RowWrites"));
    query.ExecSQL();
    // No row in the cycles of two live channels that may work on it (a run
    // that could not renew its hold works on its row no more); each such
    // row is its run's own, in work, untouched by any other.
    QSet<int> held;
    for (int r = 0; r < int(model.runs.size()); ++r) {
        const Run& run = model.runs[r];
        for (int ch = 0; run.live && ch < Channels; ++ch) {
            const Channel& channel = run.channels[ch];
            if (!model.holds(r, ch))
                continue;
            RC_ASSERT(system.programs[r]->tiles[ch].Id() == channel.row + 1);
            if (model.lapsed(r, ch))
                continue;
            RC_ASSERT(!held.contains(channel.row));
            held.insert(channel.row);
            RC_ASSERT(model.rows[channel.row].run == r);
            RC_ASSERT(inWork(model.rows[channel.row]));
        }
    }
    // No serial on two boards: of the outcomes a run counted, and still
    // holds once it could write what it kept, each is its row's recorded
    // outcome, and a row has one.
    QMap<int, int> standing;
    for (const Outcome& outcome : model.outcomes) {
        const Run& run = model.runs[outcome.run];
        if ((run.live && run.lost) || run.endedLost || !outcome.stands || model.awaitsKept(outcome))
            continue;
        const Row& row = model.rows[outcome.row];
        RC_ASSERT(row.status == (outcome.pass ? QLatin1String("PASS") : QLatin1String("FAIL")));
        RC_ASSERT(row.finishedBy == outcome.run);
        RC_ASSERT(++standing[outcome.row] == 1);
    }
}

void checkBatchReports(const Model& model, System& system)
{
    for (int r = 0; r < int(model.runs.size()); ++r) {
        const Run& run = model.runs[r];
        if (!run.live)
            continue;
        const Folder& folder = model.folders[run.folder];
        std::vector<int> counted = folder.savedRuns;
        counted.push_back(r);
        QStringList runs;
        for (const int k : counted)
            runs << stationOf(system, k);
        for (int ch = 0; ch < Channels; ++ch) {
            QList<int> expected;
            for (int n = 0; n < int(model.rows.size()); ++n) {
                const Row& row = model.rows[n];
                if ((row.status == QLatin1String("PASS") || row.status == QLatin1String("FAIL")) && row.channel == ch
                    && std::find(counted.begin(), counted.end(), row.finishedBy) != counted.end())
                    expected << n + 1;
            }
            // Boards counted whose outcome found its row not the run's are
            // not listed, nor are those whose outcome is still kept.
            int kept = 0;
            for (const Kept& write : run.kept) {
                const Row& row = model.rows[std::max(write.row, 0)];
                const bool written = row.finishedBy == r && row.status == write.status;
                if (write.kind == Kept::Kind::Status && write.channel == ch && results::IsOutcome(write.status) && !written)
                    ++kept;
            }
            RC_ASSERT(expected.size() + kept == folder.savedCounts[ch] - folder.savedRefused[ch] + run.counts[ch] - run.refused[ch]);
            if (run.lost)
                continue;
            platform::AdoQuery rows(system.programs[r]->dm.ado);
            OpenBatchRows(rows, system.engine(r), QStringLiteral("QVR%1").arg(ch + 1), Batch, QDateTime(), runs);
            QList<int> listed;
            for (; !rows.Eof(); rows.Next())
                listed << rows.FieldByName(QStringLiteral("Id")).AsInteger();
            rows.Close();
            std::sort(listed.begin(), listed.end());
            RC_ASSERT(listed == expected);
        }
    }
}

void checkUnrecorded(const Model& model, System& system)
{
    for (const Outcome& outcome : model.outcomes) {
        if (outcome.stands)
            continue;
        const QString folder = system.folderPath(model.runs[outcome.run].folder);
        results::ResultsJournal unrecorded;
        unrecorded.SetFile(QDir(folder).filePath(QStringLiteral("UnrecordedResults.jsonl")));
        const QList<results::KeptWrite> kept = unrecorded.Kept();
        const QString status = outcome.pass ? QStringLiteral("PASS") : QStringLiteral("FAIL");
        // (The script's SETDB names the column in upper case.)
        RC_ASSERT(std::any_of(kept.begin(), kept.end(), [&](const results::KeptWrite& write) {
            const bool sets = std::any_of(write.values.begin(), write.values.end(), [&status](const auto& value) {
                return value.first.compare(QLatin1String("Status"), Qt::CaseInsensitive) == 0 && value.second.toString() == status;
            });
            return write.id == outcome.row + 1 && sets && write.board.contains({QStringLiteral("Station"), stationOf(system, outcome.run)});
        }));
        QFile debug(QDir(folder).filePath(QStringLiteral("debug.txt")));
        RC_ASSERT(debug.open(QIODevice::ReadOnly));
        RC_ASSERT(debug.readAll().contains(QStringLiteral("A result of the board on the results row %1 (").arg(outcome.row + 1).toLatin1()));
    }
}

void tickSystem(const Model& model, System& system)
{
    // A millisecond apart at least: a row's time is written to the millisecond.
    QThread::msleep(2);
    system.advance(TickMs);
    // The runs in turn; a frozen one does nothing.
    for (int r = 0; r < int(model.runs.size()); ++r) {
        if (!model.runs[r].live || system.frozen.contains(r))
            continue;
        // As the host's pass begins: what the run kept for another
        // session's lock is written once the lock is gone.
        if (!model.runs[r].lost)
            system.engine(r).KeepResultsDatabase();
        system.engine(r).BeatRowsInWork();
        system.engine(r).CloseLeftRows(QStringLiteral("AUTO_ABORTED"), ProgramEnded);
    }
}

void startProgram(int folder, const QString& identity, const Model& model, System& system)
{
    const int run = int(model.runs.size());
    const int64_t process = 1000 + run;
    auto program = std::make_unique<Program>(system.connection, identity, *system.banks[folder], model.folders[folder].machine, process,
                                             model.folders[folder].beat);
    program->engine.Holds.StateOfProcess = [&system](const platform::RunningProcess& holder) {
        return system.running.contains(holder.id) ? platform::ProcessState::Runs : platform::ProcessState::Gone;
    };
    RC_ASSERT(program->engine.Holds.TakeRecord(system.folderPath(folder)));
    program->engine.KeptResults.SetFile(QDir(system.folderPath(folder)).filePath(QStringLiteral("KeptResults.jsonl")));
    program->engine.DebugFile = QDir(system.folderPath(folder)).filePath(QStringLiteral("debug.txt"));
    RC_ASSERT(program->engine.CheckDBConnection());
    system.running.insert(process);
    system.runStations.push_back(program->engine.Holds.RunStation());
    system.programs.push_back(std::move(program));
    RC_ASSERT(int(system.programs.size()) == run + 1);
}

void runLine(int run, int channel, const Model& before, System& system)
{
    Program& program = *system.programs[run];
    TQVRScript& engine = program.engine;
    const Channel& state = before.runs[run].channels[channel];
    if (state.at == At::Start || state.at == At::Done) {
        engine.ScriptLines[channel] = cycleOf(before.folders[before.runs[run].folder], channel);
        engine.LineIndex[channel] = 0;
        program.tiles[channel].SetId(-1);
        // The comment that begins the cycle, then its first line.
        engine.ProcessScriptFile(channel);
    }
    engine.ProcessScriptFile(channel);
}

void endChannels(int run, const QString& aborted, bool end, System& system)
{
    TQVRScript& engine = system.engine(run);
    for (int ch = 0; ch < Channels; ++ch) {
        engine.EndCutShortCycle(ch, aborted);
        engine.ScriptLines[ch].clear();
        engine.LineIndex[ch] = 0;
    }
    // The program's end settles what an earlier run of its machine left.
    if (end) {
        try {
            engine.CloseLeftRows(QStringLiteral("AUTO_ABORTED"), ProgramEnded);
        } catch (const std::exception&) {
        }
    }
}

void dropProgram(int run, const Model& model, System& system)
{
    system.running.remove(system.programs[run]->engine.Holds.Process.id);
    system.frozen.remove(run);
    system.programs[run].reset();
    for (int ch = 0; ch < Channels; ++ch)
        system.banks[model.runs[run].folder]->setSilent(TZorq::AddressCharOf(ch), false);
}

void setLink(int run, Link link, System& system)
{
    Program& program = *system.programs[run];
    program.link = link;
    program.delivered = false;
    program.dm.ado.SetRoundTripFilter([&program, &system](const QString& sql, const platform::Bindings& bindings) {
        const bool write = isWrite(sql);
        if (program.link == Link::AnswerLost && !program.delivered) {
            // Reads go through; the first write reaches the database, and
            // its answer never comes back.
            if (!write)
                return true;
            program.delivered = true;
            deliver(system, sql, bindings);
            return false;
        }
        if (write)
            program.held.emplace_back(sql, bindings);
        return false;
    });
}

void healLink(int run, bool late, System& system)
{
    Program& program = *system.programs[run];
    program.dm.ado.SetRoundTripFilter({});
    program.link = Link::Open;
    std::vector<std::pair<QString, platform::Bindings>> held;
    held.swap(program.held);
    if (late) {
        for (const auto& [sql, bindings] : held)
            deliver(system, sql, bindings);
    }
    // Connected again, and what it kept written.
    QElapsedTimer waited;
    waited.start();
    while (program.engine.KeepResultsDatabase()) {
        RC_ASSERT(waited.elapsed() < 20000);
        platform::ProcessMessages();
        QThread::msleep(1);
    }
}

}  // namespace rowsmodel
