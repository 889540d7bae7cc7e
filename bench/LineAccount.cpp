/*
 * Splits the time on a simulated line by cause, charging each frame with the seconds until the
 * next one. update() takes in new frames and faults, settle() closes the previous frame once its
 * successor is known, and causeOf() picks the total that gets the time. The newest frame thus
 * stays open until another follows. Settled frames are also kept per address between startCycle
 * and endCycle, which turns them into the account of one cycle; run update() before endCycle().
 */
#include "LineAccount.h"

#include "FaultKindName.h"
#include "link/QVRComs.h"

#include <QStringList>

namespace {

using sim::Fault;

constexpr char Broadcast = ';';

// The link's and a retry's own exchanges between the tries of one request.
bool isHelper(uint8_t command)
{
    return command == cmd::SYSTEM_STATUS || command == cmd::CLEAR_COMMS_ERRORS || command == cmd::KISP_SET_ADDRESS;
}

// The commands tried once an attempt, each attempt after the programmer was
// reset and brought back into the host-driven mode.
bool triedAfterReEntry(uint8_t command)
{
    return command == cmd::KISP_ISP_INIT || command == cmd::TARGET_ON;
}

// The exchanges of such a re-entry.
bool isReEntry(uint8_t command)
{
    // TARGET_ON is in both lists. attemptsAllSpoilt looks for a repeat of the same request first,
    // so a second TARGET_ON counts as a try and not as a step of the re-entry.
    switch (command) {
    case cmd::RESET_QVR:
    case cmd::LOAD_CONFIG:
    case cmd::GO_KELDISP_MODE:
    case cmd::TARGET_ON:
    case cmd::TIME_RESET:
    case cmd::KISP_PRE_PROGRAMING_MODE:
        return true;
    default:
        return false;
    }
}

bool isBlockTransfer(uint8_t command)
{
    switch (command) {
    case cmd::KISP_FLASH_WRITE:
    case cmd::KISP_EEPROM_WRITE:
    case cmd::KISP_FLASH_READ:
    case cmd::KISP_EEPROM_READ:
    case cmd::KISP_POLLED_FLASH_WRITE:
    case cmd::KISP_POLLED_EEPROM_WRITE:
    case cmd::FAST_COMMS_KISP_FLASH_WRITE:
    case cmd::FAST_COMMS_KISP_EEPROM_WRITE:
        return true;
    default:
        return false;
    }
}

// Faults that leave the host waiting for its time-out.
bool withholdsReply(Fault kind)
{
    // With the other kinds the host need not wait out its time-out, so causeOf charges their time
    // to retries.
    return kind == Fault::Silence || kind == Fault::CutOff || kind == Fault::DamagedRequest || kind == Fault::Delay
        || kind == Fault::Unplugged || kind == Fault::Late || kind == Fault::Held;
}

double secondsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

LineAccount::LineAccount(const sim::Bank& bank) : bank_(bank) {}

void LineAccount::update()
{
    const std::vector<sim::Frame> frames = bank_.frames(framesTaken_);
    // Taken after the frames: every fault of a frame taken in is there.
    for (const sim::InjectedFault& fault : bank_.injectedFaults(faultsTaken_)) {
        ++faultsTaken_;
        // Faults are kept under their frame's number until that frame is taken in, which may be in
        // a later update.
        if (fault.address != Broadcast)
            faults_.emplace(fault.frame, fault.kind);
    }
    for (const sim::Frame& frame : frames) {
        // Has to run before last_ and beforeLast_ move on, as it judges the frame still held
        // there.
        settle(frame);
        std::optional<Fault> fault;
        if (const auto found = faults_.find(framesTaken_); found != faults_.end()) {
            fault = found->second;
            faults_.erase(found);
        }
        // The count is also the number of the frame in hand, so it goes up only after the fault
        // was looked up.
        ++framesTaken_;
        beforeLast_ = std::move(last_);
        last_ = Seen{frame, fault};
    }
}

void LineAccount::settle(const sim::Frame& next)
{
    if (!last_)
        return;
    const sim::Frame& frame = last_->frame;
    const double seconds = secondsBetween(frame.at, next.at);
    if (double* cause = causeOf(*last_, next)) {
        *cause += seconds;
        // These seconds are already in timeouts: this total is a part of it, not an addition.
        if (cause == &times_.timeouts && isBlockTransfer(frame.command))
            times_.transferTimeouts += seconds;
    }
    // A broadcast's time goes into the totals but belongs to no channel's cycle.
    if (frame.address == Broadcast)
        return;
    Sent sent{frame.command, frame.data, last_->fault, frame.at, seconds};
    if (const auto cycle = cycles_.find(frame.address); cycle != cycles_.end())
        cycle->second.frames.push_back(sent);
    // Stored after causeOf has run; otherwise a request would be compared with itself. Helpers are
    // left out so that the try before them is still found.
    if (!isHelper(frame.command))
        lastRequest_[frame.address] = std::move(sent);
}

// The first rule that fits wins, and a null result means ordinary work that no total takes. The
// frame's own fault comes first, so a spoilt retry is charged by its fault.
double* LineAccount::causeOf(const Seen& seen, const sim::Frame& next)
{
    const sim::Frame& frame = seen.frame;
    if (seen.fault)
        return withholdsReply(*seen.fault) ? &times_.timeouts : &times_.retries;
    // Clearing errors after a spoilt frame belongs to the retry; after an unspoilt status poll it
    // counts as a pause.
    if (frame.command == cmd::CLEAR_COMMS_ERRORS && beforeLast_ && beforeLast_->frame.address == frame.address) {
        if (beforeLast_->fault)
            return &times_.retries;
        if (beforeLast_->frame.command == cmd::SYSTEM_STATUS)
            return &times_.pauses;
    }
    if (frame.command == cmd::SYSTEM_STATUS && next.command == cmd::SYSTEM_STATUS && next.address == frame.address)
        return &times_.busyWaits;
    // The same command with the same data after a spoilt try is that request sent again, so even
    // its good exchange is time lost to the fault.
    if (const auto before = lastRequest_.find(frame.address);
        !isHelper(frame.command) && before != lastRequest_.end() && before->second.fault
        && before->second.command == frame.command && before->second.data == frame.data)
        return &times_.retries;
    return nullptr;
}

void LineAccount::startCycle(char address)
{
    NodeCycle& cycle = cycles_[address];
    cycle.frames.clear();
    cycle.start = std::chrono::steady_clock::now();
}

LineAccount::Ending LineAccount::endCycle(char address, bool failed)
{
    const NodeCycle& cycle = cycles_[address];
    const auto msIntoCycle = [&](const Sent& sent) { return qint64(secondsBetween(cycle.start, sent.at) * 1000); };
    Ending ending;
    QStringList faults;
    for (const Sent& sent : cycle.frames) {
        // Adds the whole cycle, including seconds already charged to time-outs or retries, so this
        // total overlaps the others and must not be summed with them.
        if (failed)
            times_.failedCycles += sent.seconds;
        if (sent.fault)
            faults << QStringLiteral("+%1 ms %2 %3")
                          .arg(msIntoCycle(sent))
                          .arg(TQVRComs::GetCommandName(sent.command), QLatin1String(FaultKindName(*sent.fault)));
    }
    ending.faults = faults.isEmpty() ? QStringLiteral("none") : faults.join(QStringLiteral(", "));
    constexpr size_t LastExchanges = 40;
    QStringList last;
    // With 100 frames this starts at 60; with 40 or fewer, at the first.
    for (size_t i = cycle.frames.size() > LastExchanges ? cycle.frames.size() - LastExchanges : 0; i < cycle.frames.size(); ++i) {
        const Sent& sent = cycle.frames[i];
        last << QStringLiteral("+%1 %2%3")
                    .arg(msIntoCycle(sent))
                    .arg(TQVRComs::GetCommandName(sent.command),
                         sent.fault ? QStringLiteral(" (%1)").arg(QLatin1String(FaultKindName(*sent.fault))) : QString());
    }
    ending.lastExchanges = last.join(QStringLiteral(", "));
    ending.explained = attemptsAllSpoilt(cycle.frames);
    return ending;
}

// Takes each spoilt frame as a possible first try and looks onward for its repeats. A write, a
// status poll, the write again, an error clear and the write a third time, with all three writes
// spoilt, gives true.
bool LineAccount::attemptsAllSpoilt(const std::vector<Sent>& frames)
{
    // The same number as the link's Attempts in the soak; with more attempts there, three spoilt
    // ones would no longer explain a failure.
    constexpr int Tries = 3;
    for (size_t first = 0; first < frames.size(); ++first) {
        if (!frames[first].fault)
            continue;
        int spoilt = 1;
        for (size_t next = first + 1; next < frames.size(); ++next) {
            const Sent& sent = frames[next];
            if (sent.command == frames[first].command && sent.data == frames[first].data) {
                // A repeat that got through ends the search from this first try.
                if (!sent.fault)
                    break;
                if (++spoilt == Tries)
                    return true;
            } else if (!isHelper(sent.command) && !(triedAfterReEntry(frames[first].command) && isReEntry(sent.command))) {
                // Another request in between means the link had moved on, so a later equal one is
                // not a further try.
                break;
            }
        }
    }
    return false;
}
