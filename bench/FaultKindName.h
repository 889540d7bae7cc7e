#pragma once
// The short name of a kind of fault the simulated bank puts on the line,
// as the benchmarks print it.
#include "Bank.h"

inline const char* FaultKindName(sim::Fault kind)
{
    switch (kind) {
    case sim::Fault::Silence: return "lost";
    case sim::Fault::CutOff: return "cut off";
    case sim::Fault::WrongAddress: return "misaddressed";
    case sim::Fault::BadFrame: return "bad frame";
    case sim::Fault::CorruptData: return "damaged";
    case sim::Fault::BadChecksum: return "bad checksum";
    case sim::Fault::LowerCaseChecksum: return "lower-case checksum";
    case sim::Fault::Nak: return "NAK";
    case sim::Fault::Delay: return "slow";
    case sim::Fault::DamagedRequest: return "request damaged";
    case sim::Fault::Refused: return "refused";
    case sim::Fault::Unplugged: return "unplugged";
    case sim::Fault::Restarted: return "restarted";
    case sim::Fault::Late: return "late";
    case sim::Fault::Held: return "held";
    case sim::Fault::Doubled: return "doubled";
    case sim::Fault::Stale: return "after a stale copy";
    }
    return "?";
}
