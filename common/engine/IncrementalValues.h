#pragma once
// Named incremental values (serial numbers and the like) that the engine
// writes into targets. The store that keeps them plugs in here.
#include <QString>

class IncrementalValues {
public:
    virtual ~IncrementalValues() = default;
    // The named source's current value, formatted; stepped for the next
    // unit when `step` is set. False when the source is used up (`value`
    // is left alone).
    virtual bool GetIncrementalData(bool step, const QString& name, QString& value) = 0;
};
