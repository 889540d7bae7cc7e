#pragma once
// Incremental values: serial numbers and other per-unit values kept as named
// sources in the current user's registry, key "Software\Corvane\Incremental",
// one section per source ("INC1", "INC2" ...) with the values "Current Value",
// "Increment", "Max" and "Format". Issuing a value and stepping the stored
// one is a single step under a lock that every program of the station
// shares, so two channels or two programs never get the same value.
#include <QString>

enum class IncrementalOutcome {
    Issued,
    Exhausted,  // the value after this one would pass Max or leave the 64-bit range
    Busy,       // another program held the store's lock for too long
};

// The source's value for this unit through its format (one integer
// conversion; anything else gives the decimal text). With `step` the stored
// value moves on by Increment. Nothing changes unless the value is issued.
IncrementalOutcome TakeIncrementalValue(bool step, const QString& name, QString& value);
