#pragma once
// How a simulated programmer's time passes.
namespace sim {

enum class Timing {
    // As a real programmer's: into the host-driven mode through state 36
    // for about 100 ms, busy through an erase, a page write or a checksum
    // for its stated time whether the host polls or not, and a page written
    // before the write is answered.
    Real,
    // None passes: no transitional state, and a busy state lasts two
    // status polls. For quick unit tests that try no fault, recovery or
    // timing.
    Instant,
};

}  // namespace sim
