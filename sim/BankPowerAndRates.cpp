// What a plant's programmers do besides answering: lose their power part
// way and start again as they do after switching on, listen only at the
// line rate each was last told, and refuse frames while they are busy.
#include "BankState.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

namespace sim {

namespace {

constexpr uint8_t PageWrite = 5;

}  // namespace

// Until a line rate is known (0), or with own rates switched off, rate does not matter. Otherwise
// the two must be equal: a programmer at 19200 misses a line at 9600.
bool Bank::State::hearsAtLineRate(const Node& node) const
{
    return !ownLineRates || lineRate == 0 || node.programmer.services().baud() == lineRate;
}

// Looks at the front step before calling scriptedFault, so a step of another kind is left
// untouched by a broadcast.
bool Bank::State::scriptedForBroadcast(Node& node, char address, const Frame& frame)
{
    if (node.faultScript.empty())
        return false;
    // Copied, not referenced, so it stays valid whatever scriptedFault does to the script.
    const Fault kind = node.faultScript.front().kind;
    if (kind != Fault::Restarted && kind != Fault::Refused)
        return false;
    const std::optional<FaultSpec> step = scriptedFault(node, frame);
    if (!step)
        return false;
    noteFault(address, frame.command, kind);
    if (kind == Fault::Restarted)
        losePower(node, frame, *step);
    return true;
}

void Bank::State::losePower(Node& node, const Frame& frame, const FaultSpec& fault)
{
    // Comes before the restart, so the page is left part written. A count of zero or less writes
    // nothing and never reaches the unsigned cast.
    if (frame.command == PageWrite && fault.bytes > 0)
        node.store.writePart(frame.data, static_cast<size_t>(fault.bytes));
    // Nothing it hears counts until it is back, and it comes back as new.
    node.programmer.powerOn();
    node.heldReply.reset();
    node.silent = true;
    // Counted from the frame's own time: a frame at 1000 ms with a fault of 250 ms gives 1250 ms.
    node.silentUntil = frame.at + std::chrono::milliseconds(fault.ms);
}

bool Bank::State::refuses(Node& node, char address, const Frame& frame)
{
    // A share of zero returns before drawing, so it uses up no random numbers.
    if (node.refusals <= 0 || !std::bernoulli_distribution(node.refusals)(node.refusalDraws))
        return false;
    noteFault(address, frame.command, Fault::Refused);
    return true;
}

void Bank::setRefusals(char address, double share, uint32_t seed)
{
    if (share < 0 || share > 1)
        throw std::invalid_argument("a share of refusals lies from 0 to 1");
    std::lock_guard lock(state_->mutex);
    bank::Node& node = state_->nodeAt(address);
    node.refusals = share;
    // Reseeding makes the same seed give the same run of draws again.
    node.refusalDraws.seed(seed);
}

void Bank::keepOwnLineRates(bool on)
{
    std::lock_guard lock(state_->mutex);
    state_->ownLineRates = on;
    // Forgets the old rate either way, so hearsAtLineRate accepts every node until a new one is
    // set.
    state_->lineRate = 0;
}

std::vector<uint8_t> Bank::eeprom(char address, size_t at, size_t count) const
{
    std::lock_guard lock(state_->mutex);
    const std::vector<uint8_t>& bytes = state_->nodeAt(address).programmer.services().eeprom();
    if (at + count > bytes.size())
        throw std::invalid_argument("bytes past the end of the programmer's EEPROM");
    return {bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + count)};
}

void Bank::setEeprom(char address, size_t at, const std::vector<uint8_t>& bytes)
{
    std::lock_guard lock(state_->mutex);
    std::vector<uint8_t>& eeprom = state_->nodeAt(address).programmer.services().eeprom();
    if (at + bytes.size() > eeprom.size())
        throw std::invalid_argument("bytes past the end of the programmer's EEPROM");
    std::copy(bytes.begin(), bytes.end(), eeprom.begin() + static_cast<std::ptrdiff_t>(at));
}

// Unlike losePower, leaves the node hearing at once, and also ends a silence made by setSilent.
void Bank::powerCycle(char address)
{
    std::lock_guard lock(state_->mutex);
    bank::Node& node = state_->nodeAt(address);
    node.programmer.powerOn();
    node.heldReply.reset();
    node.silent = false;
    node.silentUntil.reset();
}

}  // namespace sim
