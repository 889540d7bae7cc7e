#pragma once
// A running program as the system knows it, and whether it still runs:
// the machine, the boot of its system, its process number and when that
// process began. A process number alone is handed on to the next process
// once its holder ends; with its start it names one process only.
#include <QString>
#include <cstdint>

namespace platform {

struct RunningProcess {
    // The machine's own identifier; a system installed from another's disk
    // image may carry that one's, so the boot below tells them apart.
    QString machine;
    // Random for each start of the system.
    QString boot;
    int64_t id = 0;
    // When the process began, in the system's ticks since its boot.
    QString started;
    bool operator==(const RunningProcess&) const = default;
    // Nothing known (a record of an older program).
    bool IsEmpty() const { return machine.isEmpty() && boot.isEmpty() && id == 0; }
};

// This process.
RunningProcess ThisProcess();

enum class ProcessState {
    // It surely runs no more: on this machine since its boot, no such
    // process runs.
    Gone,
    // It runs, on this machine.
    Runs,
    // Nothing can be said from here: another machine, another boot of
    // this one, or nothing known of it.
    Unknown,
};

// What this machine can say of `process`.
ProcessState StateOf(const RunningProcess& process);

}  // namespace platform
