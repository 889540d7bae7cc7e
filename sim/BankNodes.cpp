/*
 * Passes settings to the parts that make up one simulated node and copies their values back out. A
 * call finds its node by a one-character address through nodeAt, then goes on to the node's
 * programmer, the programmer's services or target, the page store, or a field of the node itself.
 * Functions that look up a node or scanner hold the state's mutex from before the lookup until
 * they return, which keeps them apart when several threads call them. Two calls are two separate
 * holds, so another thread may act between them.
 */
#include "BankState.h"

#include <stdexcept>

// What tests and the demo set up on the bank's nodes and read back from them.
namespace sim {

void Bank::setStatus(char address, std::array<uint8_t, 4> status)
{
    std::lock_guard lock(state_->mutex);
    state_->nodeAt(address).programmer.setStatus(status);
}

std::array<uint8_t, 4> Bank::status(char address) const
{
    std::lock_guard lock(state_->mutex);
    return state_->nodeAt(address).programmer.status();
}

void Bank::connectTarget(char address, bool connected)
{
    std::lock_guard lock(state_->mutex);
    state_->nodeAt(address).programmer.connectTarget(connected);
}

bool Bank::targetConnected(char address) const
{
    std::lock_guard lock(state_->mutex);
    return state_->nodeAt(address).programmer.targetConnected();
}

int Bank::completedRuns(char address) const
{
    std::lock_guard lock(state_->mutex);
    return state_->nodeAt(address).programmer.completedRuns();
}

void Bank::setBusyPolls(char address, int polls)
{
    std::lock_guard lock(state_->mutex);
    state_->nodeAt(address).programmer.setBusyPolls(polls);
}

void Bank::setProjectNeeded(char address, bool needed)
{
    std::lock_guard lock(state_->mutex);
    state_->nodeAt(address).programmer.setProjectNeeded(needed);
}

void Bank::setBusyTime(char address, int ms, int command)
{
    std::lock_guard lock(state_->mutex);
    state_->nodeAt(address).programmer.setBusyTime(ms, command);
}

void Bank::setModeChangeTime(char address, int ms)
{
    std::lock_guard lock(state_->mutex);
    state_->nodeAt(address).programmer.setModeChangeTime(ms);
}

void Bank::setTiming(char address, Timing timing)
{
    std::lock_guard lock(state_->mutex);
    state_->nodeAt(address).programmer.setTiming(timing);
}

void Bank::setCommandError(char address, uint8_t command, uint8_t systemError)
{
    std::lock_guard lock(state_->mutex);
    state_->nodeAt(address).programmer.setCommandError(command, systemError);
}

void Bank::setAnalogue(char address, uint8_t input, uint16_t raw)
{
    std::lock_guard lock(state_->mutex);
    state_->nodeAt(address).programmer.setAnalogue(input, raw);
}

void Bank::setTargetIo(char address, std::array<uint8_t, 3> levels)
{
    std::lock_guard lock(state_->mutex);
    state_->nodeAt(address).programmer.setTargetIo(levels);
}

void Bank::setVersion(char address, std::array<uint8_t, 4> version)
{
    std::lock_guard lock(state_->mutex);
    state_->nodeAt(address).programmer.setVersion(version);
}

void Bank::setSerialNumber(char address, uint32_t serial)
{
    std::lock_guard lock(state_->mutex);
    state_->nodeAt(address).programmer.setSerialNumber(serial);
}

// Replies are kept per node and command: a second call for the same command replaces the earlier
// data instead of adding to it. An empty vector is stored like any other and does not remove the
// entry.
void Bank::setReply(char address, uint8_t command, std::vector<uint8_t> data)
{
    std::lock_guard lock(state_->mutex);
    state_->nodeAt(address).fixedReplies[command] = std::move(data);
}

// The data arrives by value and is moved into the store, so a caller that passes a named vector
// keeps its own contents unless it moves them in.
void Bank::setPage(char address, uint16_t page, std::vector<uint8_t> data)
{
    std::lock_guard lock(state_->mutex);
    state_->nodeAt(address).store.setPage(page, std::move(data));
}

std::vector<uint8_t> Bank::page(char address, uint16_t page) const
{
    std::lock_guard lock(state_->mutex);
    return state_->nodeAt(address).store.page(page);
}

void Bank::storeProjects(char address, const std::vector<Project>& projects)
{
    std::lock_guard lock(state_->mutex);
    state_->nodeAt(address).store.storeProjects(projects);
}

void Bank::failPageReads(char address, uint16_t page, int times)
{
    std::lock_guard lock(state_->mutex);
    state_->nodeAt(address).store.failReads(page, times);
}

void Bank::failPageWrites(char address, uint16_t page, int times)
{
    std::lock_guard lock(state_->mutex);
    state_->nodeAt(address).store.failWrites(page, times);
}

void Bank::flipWrittenBits(char address, uint16_t page, size_t byte, uint8_t bits)
{
    std::lock_guard lock(state_->mutex);
    state_->nodeAt(address).store.flipWrittenBits(page, byte, bits);
}

// Takes no address because the count belongs to the bank as a whole and is keyed by page alone,
// unlike failPageWrites, which goes to one node's store. A new count replaces the old one: 2 and
// then 3 for page 7 leaves 3, not 5. Zero or less drops the page's entry, so no zero or negative
// count is stored from here.
void Bank::loseBroadcastPageWrites(uint16_t page, int times)
{
    std::lock_guard lock(state_->mutex);
    if (times <= 0)
        state_->lostBroadcastPages.erase(page);
    else
        state_->lostBroadcastPages[page] = times;
}

std::array<uint8_t, 4> Bank::version(char address) const
{
    std::lock_guard lock(state_->mutex);
    return state_->nodeAt(address).programmer.version();
}

// The flag sits on the node and not in its programmer, so powerCycle, which restarts the
// programmer and assigns a few node fields, does not assign this one.
void Bank::setTextMode(char address, bool on)
{
    std::lock_guard lock(state_->mutex);
    state_->nodeAt(address).textMode = on;
}

bool Bank::textMode(char address) const
{
    std::lock_guard lock(state_->mutex);
    return state_->nodeAt(address).textMode;
}

void Bank::setSilent(char address, bool silent)
{
    std::lock_guard lock(state_->mutex);
    state_->nodeAt(address).silent = silent;
    // Drops an end time left by an earlier losePower, so that the silence or hearing set here is
    // not tied to that older deadline.
    state_->nodeAt(address).silentUntil.reset();
}

// Stores both numbers as one pair and leaves the node's silent flag as it is. A later call
// replaces the pair whole.
void Bank::setSilentAtPageWrite(char address, int after, int ms)
{
    std::lock_guard lock(state_->mutex);
    state_->nodeAt(address).silenceAtPageWrite = bank::Node::SilenceAtPageWrite{after, ms};
}

void Bank::setNakDamagedRequests(char address, bool nak)
{
    std::lock_guard lock(state_->mutex);
    state_->nodeAt(address).nakDamaged = nak;
}

// Hands the whole node to State::hearsNothing instead of returning the silent flag, because
// silence can also carry an end time in silentUntil.
bool Bank::silent(char address) const
{
    std::lock_guard lock(state_->mutex);
    return State::hearsNothing(state_->nodeAt(address));
}

void Bank::setTargetEcho(char address, bool echo)
{
    std::lock_guard lock(state_->mutex);
    state_->nodeAt(address).programmer.services().setTargetEcho(echo);
}

void Bank::queueTargetText(char address, const std::string& text)
{
    std::lock_guard lock(state_->mutex);
    state_->nodeAt(address).programmer.services().queueTargetText(text);
}

std::vector<uint8_t> Bank::targetReceived(char address) const
{
    std::lock_guard lock(state_->mutex);
    return state_->nodeAt(address).programmer.services().targetReceived();
}

std::optional<uint16_t> Bank::passThroughFormat(char address) const
{
    std::lock_guard lock(state_->mutex);
    return state_->nodeAt(address).programmer.services().passThroughFormat();
}

void Bank::setRunTimes(char address, const RunTimes& times)
{
    std::lock_guard lock(state_->mutex);
    state_->nodeAt(address).programmer.services().setRunTimes(times);
}

RunTimes Bank::runTimes(char address) const
{
    std::lock_guard lock(state_->mutex);
    return state_->nodeAt(address).programmer.services().runTimes();
}

void Bank::setSupplyCurrent(char address, uint16_t preMilliamps, uint16_t supplyMilliamps)
{
    std::lock_guard lock(state_->mutex);
    state_->nodeAt(address).programmer.services().setSupplyCurrent(preMilliamps, supplyMilliamps);
}

char Bank::identifier(char address) const
{
    std::lock_guard lock(state_->mutex);
    return state_->nodeAt(address).programmer.services().identifier();
}

int Bank::programmerBaud(char address) const
{
    std::lock_guard lock(state_->mutex);
    return state_->nodeAt(address).programmer.services().baud();
}

int Bank::hostBaud() const
{
    return state_->terminal.hostBaud();
}

void Bank::setTarget(char address, const TargetSpec& spec)
{
    std::lock_guard lock(state_->mutex);
    state_->nodeAt(address).programmer.target().setSpec(spec);
}

// The result is a value, built before the lock is released, so the caller can compare it at
// leisure and sees none of the later writes to the target.
std::vector<uint8_t> Bank::targetFlash(char address) const
{
    std::lock_guard lock(state_->mutex);
    return state_->nodeAt(address).programmer.target().flash();
}

std::vector<uint8_t> Bank::targetEeprom(char address) const
{
    std::lock_guard lock(state_->mutex);
    return state_->nodeAt(address).programmer.target().eeprom();
}

std::array<uint8_t, 6> Bank::targetFuses(char address) const
{
    std::lock_guard lock(state_->mutex);
    return state_->nodeAt(address).programmer.target().fuses();
}

std::array<uint8_t, 4> Bank::targetLocks(char address) const
{
    std::lock_guard lock(state_->mutex);
    return state_->nodeAt(address).programmer.target().locks();
}

// Writes straight into the target's own memory through a reference, so the change shows in the
// next targetFlash or targetEeprom. The memory keeps its size; only bytes in the given range
// change.
void Bank::setTargetMemory(char address, bool flash, size_t at, const std::vector<uint8_t>& bytes)
{
    std::lock_guard lock(state_->mutex);
    Target& target = state_->nodeAt(address).programmer.target();
    std::vector<uint8_t>& memory = flash ? target.flash() : target.eeprom();
    // Ending exactly at the end is allowed: with 1024 bytes of memory, 4 bytes at 1020 fit, while
    // 5 bytes there throw. The test comes before the copy, so a refused call leaves the memory as
    // it was.
    if (at + bytes.size() > memory.size())
        throw std::invalid_argument("bytes past the end of the target's memory");
    std::copy(bytes.begin(), bytes.end(), memory.begin() + static_cast<ptrdiff_t>(at));
}

std::vector<uint8_t> Bank::refusedCommands(char address) const
{
    std::lock_guard lock(state_->mutex);
    return state_->nodeAt(address).programmer.refusedCommands();
}

// Codes are added at the back of the port's own list, so they stay in the order queued and a
// repeated code is kept twice.
void Bank::queueBarcode(char multiplexer, int port, const std::string& code)
{
    std::lock_guard lock(state_->mutex);
    state_->scanner(multiplexer, port).codes.push_back(code);
}

// The prefix belongs to the multiplexer as a whole, not to one port, and a later call replaces it.
void Bank::numberBarcodes(char multiplexer, const std::string& prefix)
{
    std::lock_guard lock(state_->mutex);
    // The returned scanner is not used, and port 1 serves only to make the lookup. It has to come
    // before the assignment below, since nodeAt by itself does not ask for a multiplexer.
    state_->scanner(multiplexer, 1);  // checks that it is a multiplexer
    state_->nodeAt(multiplexer).codePrefix = prefix;
}

// Silences one port's scanner only; the multiplexer's own silent flag, which setSilent changes, is
// left alone.
void Bank::setScannerSilent(char multiplexer, int port, bool silent)
{
    std::lock_guard lock(state_->mutex);
    state_->scanner(multiplexer, port).silent = silent;
}

}  // namespace sim
