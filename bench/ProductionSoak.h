#pragma once
// Mirelo itself on a bank of simulated programmers, its main timer driving
// the passes. Half the channels (1, 3, ...) run a host-driven cycle that
// takes a results row, writes the next serial number of INC1 into the
// board's EEPROM and records what it reads back in the row's
// Serial_Number; the others let the programmer program the board on its
// own. An operator loads a board on each fixture that waits for one (while
// the line is fed) and takes it off when the programmer waits for its
// removal; the message boxes are answered as an operator would, and
// production goes on while one is read. The operator can try to stop
// production while channels program, let the line run dry and stop it,
// abort every channel, and the system can end the program with SIGTERM.
#include "Bank.h"
#include "Program.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QuitSignals;

class ProductionSoak {
public:
    // Adds programmers "0" onwards to the bank and writes the configuration,
    // the scripts, their project collection and the incremental source into
    // `folder`, which the caller has made the base folder (CORVANE_HOME);
    // the registry store goes where the caller points XDG_CONFIG_HOME.
    ProductionSoak(sim::Bank& bank, const QString& folder, int channels);
    ~ProductionSoak();
    ProductionSoak(const ProductionSoak&) = delete;
    ProductionSoak& operator=(const ProductionSoak&) = delete;

    // Empty when Mirelo opened the port and the database, else what failed.
    QString problem() const { return problem_; }

    // Starts auto-programming, as the operator does with Start Auto.
    void start();
    // Runs the event loop (the passes) and the operator until `done`, or
    // false after `limitMs`.
    bool runUntil(const std::function<bool()>& done, int limitMs);
    // Waits for a host-driven channel whose board is in work while its
    // programmer shows no programming state (between two commands, in a
    // polled write), then Shutdown answered Yes: true when the stop was
    // refused with one box and auto-programming stayed on.
    bool stopWhileProgramming(int limitMs);
    // The operator loads no more boards, waits until no channel programs
    // and stops with Shutdown answered Yes; the line is fed again after.
    // True when the stop went through.
    bool stopWhenRunDry(int limitMs);
    // Abort answered Yes, then Start Auto again.
    void abortAndRestart();
    // The system's request to end (SIGTERM), in the middle of production:
    // true once the program has ended.
    bool terminate(int limitMs);

    // Once the channel's board is in work (its row WAITING), its
    // programmer falls silent, as one unplugged; false when no board came
    // into work within `limitMs`.
    bool unplugMidCycle(int channel, int limitMs);
    // Seconds from the unplugging until the channel's tile told that its
    // programmer does not answer; -1 when it did not within `limitMs`.
    double secondsUntilTold(int channel, int limitMs);
    // The programmer answers again.
    void plugIn(int channel);

    // Rows of the results table with this Status: of every programmer, or
    // (`channel` 0 or more) of that channel's.
    int rows(const QString& status, int channel = -1) const;
    // Every Status and its count, one "STATUS n" text each: of every row,
    // or (`channel` 0 or more) of that channel's programmer's.
    QStringList statusCounts(int channel = -1) const;
    // The serial numbers that more than one row recorded.
    QStringList repeatedSerials() const;
    // Rows that the Shutdowns ended as AUTO_ABORTED: boards they cut short.
    int cutByShutdowns() const { return cutByShutdowns_; }
    // The error boxes shown, in order.
    const QStringList& errors() const { return errors_; }
    // What was wrong with the boards the operator took off: a PASS row
    // whose programmer-driven board's run never ended, or whose
    // host-driven board does not hold the serial the row recorded; a FAIL
    // row whose board was good (its run ended; its serial written as the
    // row records it). One text each.
    const QStringList& passesWithoutTheirBoard() const { return passesWithoutTheirBoard_; }
    const QStringList& goodBoardsFailed() const { return goodBoardsFailed_; }
    // Rows seen PASS as their board came off that do not say PASS now.
    QStringList passRowsChanged() const;
    // PASS rows written while the error boxes were open.
    int rowsWhileBoxesOpen() const { return rowsWhileBoxesOpen_; }

private:
    // The operator's moves that are due: a board onto each fixture whose
    // script waits for one, off each whose script waits for its removal.
    void operate();
    // Shutdown answered Yes: true when it went through.
    bool shutdown();
    // A host-driven channel whose board is in work (its row WAITING)
    // while its programmer shows no programming state.
    bool hostDrivenBetweenStates() const;
    QString rowStatus(int id) const;
    QString rowSerial(int id) const;
    // The operator takes the channel's board off: what its row says is
    // checked against the board.
    void checkBoard(int ch);

    sim::Bank& bank_;
    int channels_;
    QString problem_;
    QObject application_;
    std::unique_ptr<Tdm> dm_;
    std::unique_ptr<TfZorq> zorq_;
    std::unique_ptr<QuitSignals> quitSignals_;
    std::vector<bool> loaded_;
    // Runs each programmer had carried out to their end when its board came.
    std::vector<int> runsAtLoad_;
    QStringList passesWithoutTheirBoard_;
    QStringList goodBoardsFailed_;
    std::vector<int> passedRows_;
    bool feeding_ = true;
    std::chrono::steady_clock::time_point unplugged_;
    int cutByShutdowns_ = 0;
    QStringList errors_;
    int rowsWhileBoxesOpen_ = 0;
};
