#pragma once
// Whether the script engine's results database is lost, and what it keeps
// meanwhile: the writes of the running cycles that wait for the database,
// and how often it tries to open it again. A plain base of the engine, so
// that the hosts and tests use these by the same names; what the engine
// does while the database is lost is in QVRScriptLostDatabase.cpp.
#include "engine/ResultsJournal.h"

#include <QHash>
#include <QString>
#include <cstdint>

class ResultsKeeping {
public:
    // Set when the connection to the results database was lost: the server
    // stopped, ended the session or did not answer within the connection's
    // time limit. Until it is back no cycle's row is made (the host starts
    // no new cycle and GETUNIQUEID waits), and what the running cycles
    // write into their rows is kept on the station (KeptResults), to be
    // written once it is back.
    bool ResultsLost() const { return resultsLost_; }
    // How long a lost or unopened results database is left between tries;
    // the host sets it from its configuration.
    static constexpr uint32_t DefaultReconnectIntervalMs = 2000;
    uint32_t ReconnectIntervalMs = DefaultReconnectIntervalMs;
    // The writes that wait for the database; the host names its file.
    results::ResultsJournal KeptResults;
    // The results of boards that the database did not take because another
    // run had ended or taken their row meanwhile, kept for a person to
    // reconcile, each with the reason; "UnrecordedResults.jsonl" beside
    // KeptResults unless the host names another file.
    results::ResultsJournal UnrecordedResults;
    // What a channel says of its board's result that is not recorded in its
    // row; it stays until the channel's next cycle may reach its next board.
    QString ResultNote(int channel) const { return resultNotes_.value(channel).text; }

protected:
    // Each note with the row of the board it tells of.
    struct ResultNoteOf {
        int id = 0;
        QString text;
    };
    QHash<int, ResultNoteOf> resultNotes_;
    bool resultsLost_ = false;
    QString resultsLostReason_;
    uint32_t lastReconnectTick_ = 0;
};
