#pragma once
// Mirelo itself on a bank of simulated programmers, its main timer driving
// the passes: each channel runs a host-driven cycle that takes a results
// row, writes the next serial number of INC1 into the board's EEPROM and
// records what it reads back in the row. An operator loads a board on each
// fixture that waits for one and takes it off when the programmer waits for
// its removal; the message boxes are answered as an operator would, and
// production goes on while one is read. In the middle the operator can try
// to stop production while channels program, and abort every channel.
#include "Bank.h"
#include "Program.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class ProductionSoak {
public:
    // Adds programmers "0" onwards to the bank and writes the configuration,
    // the script, its project collection and the incremental source into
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
    // Waits for a channel to program, then Shutdown answered Yes: true when
    // the stop was refused and auto-programming stayed on.
    bool stopWhileProgramming(int limitMs);
    // Abort answered Yes, then Start Auto again.
    void abortAndRestart();
    // The program's end, as the close box ends it.
    void close();

    // Rows of the results table with this Status.
    int rows(const QString& status) const;
    // Every Status and its count, one "STATUS n" text each.
    QStringList statusCounts() const;
    // The serial numbers that more than one row recorded.
    QStringList repeatedSerials() const;
    // The error boxes shown, in order.
    const QStringList& errors() const { return errors_; }
    // PASS rows written while the error boxes were open.
    int rowsWhileBoxesOpen() const { return rowsWhileBoxesOpen_; }

private:
    // The operator's moves that are due: a board onto each fixture whose
    // script waits for one, off each whose script waits for its removal.
    void operate();

    sim::Bank& bank_;
    int channels_;
    QString problem_;
    QObject application_;
    std::unique_ptr<Tdm> dm_;
    std::unique_ptr<TfZorq> zorq_;
    std::vector<bool> loaded_;
    QStringList errors_;
    int rowsWhileBoxesOpen_ = 0;
};
