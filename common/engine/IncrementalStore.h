#pragma once
// Incremental values: serial numbers and other per-unit values kept as named
// sources in the current user's registry, key "Software\Corvane\Incremental",
// one section per source ("INC1", "INC2" ...) with the values "Current Value",
// "Increment", "Max" and "Format". Issuing a value and stepping the stored
// one is a single step under a lock that every program of the station
// shares, so two channels or two programs never get the same value. The
// repository's edits take the same lock, so an edit never sets a counter
// back over values issued meanwhile.
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <cstdint>
#include <optional>

namespace platform {
class RegistryStore;
}

// How long a step or an edit waits for the store's lock: another program
// holds it only for one read and one write. Tests that meet a lock held
// for good wait less.
extern int IncrementalLockWaitMs;

enum class IncrementalOutcome {
    Issued,
    Exhausted,  // the value after this one would pass Max or leave the 64-bit range
    Busy,       // another program held the store's lock for too long
};

// The source's value for this unit through its format (one integer
// conversion; anything else gives the decimal text). With `step` the stored
// value moves on by Increment, and the source records that the value was
// issued. Nothing changes unless the value is issued.
IncrementalOutcome TakeIncrementalValue(bool step, const QString& name, QString& value);

// The values a source has issued, as ranges (lowest, highest) in ascending
// order: kept with the source ("Issued"), so that an edit that would issue
// some of them again can say which. A range may hold values between its
// ends that were stepped over, never values outside it that were issued.
using IssuedValues = QList<QPair<int64_t, int64_t>>;
IssuedValues ReadIssuedValues(const QString& name);
// Those of `issued` that a source set to `current`, `increment` and `max`
// (negative: no limit) would issue again, as ranges cut to what it reaches.
IssuedValues ValuesIssuedAgain(const IssuedValues& issued, int64_t current, int64_t increment, int64_t max);
// "6333 to 6336 and 7000", for a message.
QString IssuedValuesText(const IssuedValues& values);

// A source's settings by their value names ("Description", "Current
// Value", "Increment", "Max", "Format") as the repository shows them: the
// numbers as decimal text, a missing value as the repository's default.
using IncrementalSettings = QMap<QString, QString>;
IncrementalSettings ReadIncrementalSettings(const platform::RegistryStore& store, const QString& name);

enum class IncrementalEdit {
    Written,  // also when nothing was changed, and so nothing written
    Moved,    // the store no longer holds a changed setting as it was shown: nothing written
    Taken,    // a new source's name is in the store already: nothing written
    Busy,     // another program held the store's lock for too long: nothing written
};

// Writes the settings that `edited` changes from `shown`, and only those:
// all of them if the store still holds each as it was shown, else none.
// Without `shown` the source is new and written whole unless its section
// exists.
IncrementalEdit EditIncrementalSource(const QString& name, const std::optional<IncrementalSettings>& shown,
                                      const IncrementalSettings& edited);

// "Count" of the sources (the highest source number), and a source removed
// with the count that remains: under the same lock as a draw, so neither
// writes a counter's old value back. Written, or Busy with nothing written.
IncrementalEdit WriteIncrementalCount(int count);
IncrementalEdit RemoveIncrementalSource(const QString& name, int count);
