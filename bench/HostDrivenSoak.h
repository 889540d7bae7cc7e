#pragma once
// Channels of a simulated bank running a host-driven production cycle over
// and over, as the manager's passes run them: the board sensed, into
// programming mode, the flash from an Intel HEX file and its verify, the
// fuses written and verified, a value, the next serial number and the
// row's barcode into the EEPROM (whole pages of 32 bytes, read back around
// them), the serial read back into the cycle's row, the flash read back
// into a file, and the wait for the board's removal. Each channel gets a
// new board for each cycle, and each cycle that ends is checked: a PASS
// row must go with a board, fuses, a read-back file and a recorded serial
// that are exactly what the script wrote. Its programmers keep a real
// programmer's time (the simulator's own), and need their project loaded
// again after each reset.
#include "Bank.h"
#include "LineAccount.h"
#include "engine/DataModule.h"
#include "engine/QVRScript.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class HostDrivenSoak {
public:
    // Adds programmers "0" onwards to the bank; the script's files and the
    // results database go into `folder`. The incremental source lives in
    // the registry store, which the caller points at a folder of its own.
    // The link waits `linkTimeoutMs` for a reply (transfers raise it to 1 s
    // at least): a loaded test machine needs more than a real line.
    // The last `programmerDriven` channels let their programmer program
    // each board on its own.
    HostDrivenSoak(sim::Bank& bank, const QString& folder, int channels, uint32_t linkTimeoutMs = 1000,
                   int programmerDriven = 0);
    ~HostDrivenSoak();
    HostDrivenSoak(const HostDrivenSoak&) = delete;
    HostDrivenSoak& operator=(const HostDrivenSoak&) = delete;

    // Empty when the files and the database were made, else what failed.
    QString problem() const { return problem_; }
    // The engine that runs the channels, for a setting a run changes.
    TQVRScript& engine() { return *engine_; }

    // From now on each channel's steps write the engine's debug file (with
    // LogDebug set) of their own in `folder`, so that what one channel's
    // cycle retried is told from another's: the channels' cycles
    // interleave in a shared one.
    void debugEachChannel(const QString& folder) { debugFolder_ = folder; }
    QString debugFile(int QVR) const;

    // One pass of the host over every channel: a status poll unless the
    // channel's line is a wait, then its script. A channel whose cycle has
    // ended is checked and starts the next one on a new board.
    void pass();

    int passed() const { return passed_; }
    // Cycles a channel finished, passed or failed.
    int cyclesFinished(int QVR) const { return int(cycleEndsMs_[size_t(QVR)].size()); }
    int failed() const { return failed_; }
    // What was wrong with PASS rows, one text each.
    const std::vector<QString>& mismatches() const { return mismatches_; }
    // Serial numbers drawn out of turn, one text each: a cycle that drew
    // a second one (the first then on no board), or one that is not the
    // one after the serial drawn before it (skipped or drawn twice).
    const std::vector<QString>& serialsOutOfTurn() const { return serialsOutOfTurn_; }
    // Values drawn for a cycle that did not pass and that its row does not
    // record as not used, one text each: a plant's audit could not account
    // for them.
    const std::vector<QString>& serialsUnaccounted() const { return serialsUnaccounted_; }
    // Rows that changed after their outcome (PASS, FAIL, LINE_LOST,
    // ABORTED) was first seen: each column that differs now, one text a
    // row.
    QStringList rowsChangedAfterOutcome();
    // The failed cycles' error messages, with how often each came.
    const std::map<QString, int>& failures() const { return failures_; }
    // Each failed cycle: its channel, its text, the faults put on its
    // exchanges, and whether the link's tries of one exchange were all
    // spoilt; and whether its board holds all the script wrote (a
    // host-driven board) or its programmer's run ended (a board the
    // programmer programmed): a good board.
    struct FailedCycle {
        int QVR = 0;
        QString message;
        QString faults;
        bool explained = false;
        QString lastExchanges;
        QString lastSaid;  // the engine's last console lines of the cycle
        bool boardGood = false;
    };
    const std::vector<FailedCycle>& failedCycles() const { return failedCycles_; }
    // Where the line's time went so far.
    LineAccount::Times lineTimes();
    // From now on, each channel's longest time without a finished cycle.
    void startGapMeasure();
    // Milliseconds, the time since a channel's last finished cycle included.
    std::vector<qint64> longestGapsMs() const;
    // The longest cycle since the gap measure started: what the longest gap
    // is made of.
    struct LongestCycle {
        int QVR = -1;
        qint64 ms = 0;
        QString faults;
    };
    LongestCycle longestCycle() const { return longestCycle_; }
    // A cycle's steady length: each channel's time from its first finished
    // cycle to its last, over the cycles in between, averaged over the
    // channels. Nothing until every channel has finished `cycles` of them,
    // so that the first cycle's start and a cycle cut off by the end of the
    // measure do not count.
    std::optional<double> steadyCycleSeconds(int cycles) const;

private:
    void startCycle(int QVR);
    void checkCycle(int QVR);
    // A serial number the engine said a channel's cycle writes.
    void noteSerial(int QVR, const QString& serial);
    QString rowValue(int id, const char* column);
    // Every column of the row, "name=value".
    QStringList rowColumns(int id);
    // The first time the channel's row is seen with its outcome, all its
    // columns are kept to hold the row to later.
    void noteOutcome(int QVR);
    bool programmerDriven(int QVR) const { return QVR >= channels_ - programmerDriven_; }
    // What is wrong with the board the channel's host-driven cycle wrote:
    // each difference from what the script wrote, or nothing.
    QStringList boardDifferences(int QVR, int id);
    // The first difference of two memories, or an empty text.
    static QString difference(const char* what, const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected);

    sim::Bank& bank_;
    int channels_;
    int programmerDriven_;
    // The runs each programmer had carried out to their end when its
    // channel's cycle began.
    std::vector<int> runsBefore_;
    QString problem_;
    QObject owner_;
    TDataModule dm_;
    std::unique_ptr<TQVRScript> engine_;
    std::vector<std::unique_ptr<TZorq>> tiles_;
    std::vector<uint8_t> image_;
    // The serial number each channel's cycle was given.
    std::vector<QString> issued_;
    // The last serial number drawn by any channel.
    std::optional<qlonglong> lastSerial_;
    std::vector<QString> serialsOutOfTurn_;
    std::vector<QString> serialsUnaccounted_;
    // Each row's columns as its outcome was first seen, by row id.
    std::map<int, QStringList> outcomes_;
    // The line each channel was on after its last step, so that a row is
    // read only when a line moved.
    std::vector<int> lastLine_;
    int boards_ = 0;
    int passed_ = 0;
    int failed_ = 0;
    std::vector<QString> mismatches_;
    QElapsedTimer clock_;
    std::vector<qint64> lastEndMs_;
    std::vector<qint64> longestGapMs_;
    LongestCycle longestCycle_;
    std::vector<std::vector<qint64>> cycleEndsMs_;
    std::map<QString, int> failures_;
    std::vector<FailedCycle> failedCycles_;
    std::vector<QStringList> said_;
    std::vector<QElapsedTimer> cycleClock_;
    LineAccount account_;
    QString debugFolder_;
};
