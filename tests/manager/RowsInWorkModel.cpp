#include "RowsInWorkModel.h"

#include "AdoQuery.h"
#include "BatchRows.h"

#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QThread>
#include <rapidcheck.h>

namespace rowsmodel {

bool inWork(const Row& row)
{
    return !TQVRScript::RowOutcomes.contains(row.status);
}

void Model::cut(int r, int ch, const QString& aborted)
{
    Run& run = runs[r];
    Channel& channel = run.channels[ch];
    Folder& folder = folders[run.folder];
    if (channel.row >= 0) {
        Row& row = rows[channel.row];
        const bool claimed = row.prepared;
        if (row.run == r && inWork(row)) {
            if (claimed) {
                row.status = QStringLiteral("READY");
                row.channel = -1;
                row.run = -1;
            } else {
                row.status = channel.silent ? QStringLiteral("LINE_LOST") : QStringLiteral("AUTO_ABORTED");
                row.message = channel.silent ? QString() : aborted;
            }
            write(channel.row);
        }
    }
    std::erase_if(folder.own, [ch](const Entry& entry) { return entry.channel == ch; });
    channel.row = -1;
    channel.finished = false;
}

void Model::endRun(int r)
{
    Run& run = runs[r];
    run.live = false;
    run.watch.reset();
    folders[run.folder].liveRun = -1;
}

void Model::nextTick()
{
    ++tick;
    for (int r = 0; r < int(runs.size()); ++r) {
        Run& run = runs[r];
        if (!run.live || folders[run.folder].own.empty())
            continue;
        for (const Entry& entry : folders[run.folder].own) {
            if (rows[entry.row].run == r && inWork(rows[entry.row]))
                write(entry.row);
        }
    }
    for (Run& run : runs) {
        if (!run.live)
            continue;
        Folder& folder = folders[run.folder];
        if (folder.left.empty()) {
            run.watch.reset();
            continue;
        }
        if (!run.watch) {
            run.watch = Watch{seq, tick, folder.left};
            continue;
        }
        if (tick - run.watch->tick < VerdictTicks)
            continue;
        // A row its run still carries, in work and not written since
        // the watch began, belongs to no live run.
        for (const Entry& entry : run.watch->entries) {
            Row& row = rows[entry.row];
            if (row.run != entry.run || !inWork(row) || row.lastWrite > run.watch->seq)
                continue;
            if (entry.claimed) {
                row.status = QStringLiteral("READY");
                row.channel = -1;
                row.run = -1;
            } else {
                row.status = QStringLiteral("AUTO_ABORTED");
                row.message = ProgramEnded;
            }
            write(entry.row);
        }
        std::erase_if(folder.left, [&](const Entry& entry) {
            return std::find(run.watch->entries.begin(), run.watch->entries.end(), entry) != run.watch->entries.end();
        });
        run.watch.reset();
    }
}

QString stationOf(const System& system, int run)
{
    return run < 0 ? QString() : system.runStations[run];
}

void checkRows(const Model& model, System& system)
{
    platform::AdoQuery query(*system.check);
    query.SetSQL(QStringLiteral("SELECT Id, Status, QVR, Station, Error_Message, barcode FROM ProgStatus ORDER BY Id"));
    query.Open();
    int n = 0;
    QMap<QString, int> passedSerials;
    for (; !query.Eof(); query.Next(), ++n) {
        RC_ASSERT(n < int(model.rows.size()));
        const Row& row = model.rows[n];
        const int id = query.Fields(0).AsInteger();
        RC_ASSERT(id == n + 1);
        const QString status = query.Fields(1).AsString();
        RC_ASSERT(status.toStdString() == row.status.toStdString());
        const QString qvr = row.channel < 0 ? QString() : QStringLiteral("QVR%1").arg(row.channel + 1);
        RC_ASSERT(query.Fields(2).IsNull() == (row.channel < 0));
        RC_ASSERT(query.Fields(2).AsString().toStdString() == qvr.toStdString());
        RC_ASSERT(query.Fields(3).IsNull() == (row.run < 0));
        RC_ASSERT(query.Fields(3).AsString().toStdString() == stationOf(system, row.run).toStdString());
        if (status == QLatin1String("AUTO_ABORTED"))
            RC_ASSERT(query.Fields(4).AsString().toStdString() == row.message.toStdString());
        if (status == QLatin1String("PASS") && row.prepared)
            ++passedSerials[query.Fields(5).AsString()];
    }
    RC_ASSERT(n == int(model.rows.size()));
    // No serial on two boards.
    for (const int boards : passedSerials)
        RC_ASSERT(boards == 1);
    // No row in the cycles of two live channels; each such row is the
    // run's own, untouched by any other.
    QSet<int> held;
    for (int r = 0; r < int(model.runs.size()); ++r) {
        const Run& run = model.runs[r];
        for (int ch = 0; run.live && ch < Channels; ++ch) {
            const Channel& channel = run.channels[ch];
            if (channel.row < 0 || channel.finished)
                continue;
            RC_ASSERT(!held.contains(channel.row));
            held.insert(channel.row);
            RC_ASSERT(system.programs[r]->tiles[ch].Id() == channel.row + 1);
            RC_ASSERT(model.rows[channel.row].run == r);
            RC_ASSERT(inWork(model.rows[channel.row]));
        }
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
            RC_ASSERT(expected.size() == folder.savedCounts[ch] + run.counts[ch]);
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

void tickSystem(const Model& model, System& system)
{
    // A millisecond apart at least: a row's time is written to the millisecond.
    QThread::msleep(2);
    system.advance(TickMs);
    for (int r = 0; r < int(model.runs.size()); ++r) {
        if (model.runs[r].live)
            system.engine(r).BeatRowsInWork();
    }
    for (int r = 0; r < int(model.runs.size()); ++r) {
        if (model.runs[r].live)
            system.engine(r).CloseLeftRows(QStringLiteral("AUTO_ABORTED"), ProgramEnded);
    }
}

void startProgram(int folder, const QString& identity, const Model& model, System& system)
{
    auto program = std::make_unique<Program>(system.connection, identity, *system.banks[folder]);
    RC_ASSERT(program->engine.OwnRows.Take(system.folderPath(folder)));
    RC_ASSERT(program->engine.CheckDBConnection());
    system.runStations.push_back(program->engine.RunStation());
    system.programs.push_back(std::move(program));
    RC_ASSERT(system.programs.size() == model.runs.size() + 1);
}

void endChannels(int run, const QString& aborted, System& system)
{
    TQVRScript& engine = system.engine(run);
    for (int ch = 0; ch < Channels; ++ch) {
        engine.EndCutShortCycle(ch, aborted);
        engine.ScriptLines[ch].clear();
        engine.LineIndex[ch] = 0;
    }
}

void dropProgram(int run, const Model& model, System& system)
{
    system.programs[run].reset();
    for (int ch = 0; ch < Channels; ++ch)
        system.banks[model.runs[run].folder]->setSilent(TZorq::AddressCharOf(ch), false);
}

}  // namespace rowsmodel
