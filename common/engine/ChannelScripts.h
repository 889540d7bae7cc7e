#pragma once
// What the script engine keeps for each of its channels: the channel's
// record (which the host creates and hands over), its running script and
// the position in it, the buffers its lines fill, and what its current
// cycle keeps besides. A plain base of the engine, so that the hosts and
// tests use these by the same names.
#include "engine/ChannelCycleState.h"

#include <QByteArray>
#include <QList>
#include <array>
#include <cstdint>
#include <vector>

class TZorq;

class ChannelScripts {
public:
    static constexpr int MaxChannels = 32;
    static constexpr int PageBufferSize = 1024;

    // The channel's record; the host creates it and must provide one for
    // every channel it asks the engine to serve.
    std::array<TZorq*, MaxChannels> StatusPanels{};
    // Index of the next line of ScriptLines to run.
    std::array<int, MaxChannels> LineIndex{};
    // The running script, header line removed, as 8-bit text. Clearing it
    // makes the host reload the script file.
    std::array<QList<QByteArray>, MaxChannels> ScriptLines;
    // Projects stored in the programmer.
    std::array<QList<QByteArray>, MaxChannels> ProjectList;
    // The line being run, with the case the script file gives it.
    std::array<QByteArray, MaxChannels> LineText;
    // Deadline of DELAY and WAIT MISO (tick count).
    std::array<uint32_t, MaxChannels> WaitDeadline{};
    // Reply buffer of the last page or target I/O read.
    std::array<std::array<uint8_t, PageBufferSize>, MaxChannels> PageBuffer{};
    // Target write image.
    std::array<std::vector<uint8_t>, MaxChannels> WriteBuffer;

protected:
    // Each channel's waits, inserted and rewritten lines and retries in its
    // current cycle.
    std::array<ChannelCycleState, MaxChannels> cycleState_;
};
