/*
 * Plays a set of addressed devices at the far end of a pseudo-terminal. One thread runs serve: the
 * bytes read there go through answerHost to takeIn, which decodes frames and lets answer choose a
 * node, apply scripted, queued or random faults, carry the command out and collect the replies.
 * answerHost then writes these at once or puts them on a schedule that sendDue empties as they
 * fall due. Callers on other threads change nodes, faults and records under the mutex that the
 * serving thread holds while it decodes and answers, and releases before it sends.
 */
#include "BankState.h"

#include "NumberedBarcode.h"
#include "OwnProcessors.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

using bank::Node;
using bank::Outgoing;
using bank::Scanner;
using bank::ScannerPorts;

namespace {

// The codes the bank acts on itself; carryOut hands other commands to the node's Programmer
// unchanged. ChangeBaudRate is also watched in takeIn, for the pace of a paced line.
enum Command : uint8_t {
    SystemStatus = 1,
    LoadConfig = 4,
    PageWrite = 5,
    PageRead = 6,
    TestExtFlash = 47,
    RebootMe = 58,
    PassthroughInit = 22,
    PassthroughWrite = 23,
    PassthroughRead = 24,
    GoAutoInit = 60,
    ChangeBaudRate = 61,
};

constexpr uint8_t BadChecksumError = 14;
constexpr uint8_t FlashProgramFail = 36;
constexpr uint32_t DefaultSerialBase = 1000;
constexpr uint8_t TextModeKey = 0xAA;
constexpr uint8_t ReadingHeld = 0x04;  // status bit of a port whose scanner holds a reading
const std::string ScannerTrigger = "<1>";
const std::string NoRead = "1 NR";
const std::string LeaveTextMode = "GO BINARY\r\n";
const std::string LeaveTextModeReply = "OK\r\n";
// stop() wakes the serving thread at once; the time-out only bounds a wait.
constexpr int PollMs = 100;

std::vector<uint8_t> bytesOf(const std::string& text)
{
    return {text.begin(), text.end()};
}

// The configuration data block of a store page that holds a project's
// configuration (its bytes 32-137 sum to 0).
std::optional<std::vector<uint8_t>> storedConfigBlock(const ProjectStore& store, const std::vector<uint8_t>& pageNumber)
{
    // Needs two bytes in pageNumber, high byte first; carryOut checks the size before it calls.
    constexpr size_t BlockAt = 32;
    constexpr size_t BlockSize = 106;
    const PageData page = store.page(static_cast<uint16_t>(pageNumber[0] << 8 | pageNumber[1]));
    std::vector<uint8_t> block(page.begin() + BlockAt, page.begin() + BlockAt + BlockSize);
    // The sum wraps at 256, so 200 and 56 add up to 0. A page of 0xFF throughout gives 106 * 255 =
    // 27030, which leaves 150, and so counts as no configuration.
    uint8_t sum = 0;
    for (uint8_t byte : block)
        sum = static_cast<uint8_t>(sum + byte);
    if (sum != 0)
        return std::nullopt;
    return block;
}

// A negative command in the fault matches whatever command came.
bool appliesTo(const FaultSpec& fault, uint8_t command)
{
    return fault.command < 0 || fault.command == command;
}

// Faults that keep the command from being carried out.
bool beforeCarryingOut(Fault kind)
{
    return kind == Fault::DamagedRequest || kind == Fault::Refused || kind == Fault::Unplugged || kind == Fault::Restarted;
}

// The node's first queued fault of the kind wanted (one before carrying the
// command out, or one of its reply) that applies to the command, used up by one.
std::optional<FaultSpec> takeFault(std::deque<FaultSpec>& faults, uint8_t command, bool request)
{
    // Faults of the other kind or for another command are passed over and stay where they are, so
    // one that waits for its command does not block those queued behind it.
    const auto queued = std::find_if(faults.begin(), faults.end(), [&](const FaultSpec& fault) {
        return beforeCarryingOut(fault.kind) == request && appliesTo(fault, command);
    });
    if (queued == faults.end())
        return std::nullopt;
    // Copied before the count goes down, because erase would leave the iterator pointing at
    // nothing.
    const FaultSpec fault = *queued;
    if (--queued->times == 0)
        faults.erase(queued);
    return fault;
}

// The reply frame for `data`, spoilt by the fault if there is one.
std::optional<Outgoing> replyBytes(char address, const std::vector<uint8_t>& data, const std::optional<FaultSpec>& fault)
{
    // Starts from the correct frame and changes the one part the fault names, so the rest of the
    // reply stays as the host expects it. An empty result means that nothing goes on the line.
    ReplyFrame frame = replyFrame(address, data);
    if (!fault)
        return Outgoing{frame.bytes()};

    switch (fault->kind) {
    case Fault::Silence:
    case Fault::DamagedRequest:
    case Fault::Unplugged:
    case Fault::Restarted:
        return std::nullopt;
    case Fault::CutOff: {
        std::vector<uint8_t> bytes = frame.bytes();
        // Clamped at both ends: of a 9-byte frame, 5 keeps the first five bytes, -3 keeps none and
        // 20 keeps all nine.
        bytes.resize(std::min(bytes.size(), static_cast<size_t>(std::max(0, fault->bytes))));
        return Outgoing{bytes};
    }
    case Fault::WrongAddress:
        // Built anew rather than patched, so that the frame is well formed in itself and wrong in
        // its address alone: a reply from 'A' claims to come from 'B'.
        frame = replyFrame(static_cast<char>(address + 1), data);
        break;
    case Fault::BadFrame:
        frame.start = 0x07;
        break;
    case Fault::CorruptData:
        frame.field.insert(frame.field.begin(), 0x01);
        break;
    case Fault::BadChecksum:
        frame.checksumError = 1;
        break;
    case Fault::LowerCaseChecksum:
        frame.lowerCaseChecksum = true;
        break;
    case Fault::Nak:
    case Fault::Refused:
        frame = replyFrame(address, {wire::Nak});
        break;
    case Fault::Delay:
        return Outgoing{frame.bytes(), fault->ms};
    case Fault::Late:
    case Fault::Held:
    case Fault::Doubled:
    case Fault::Stale:
        // Out of step with the request, not spoilt: Bank::State::reply.
        break;
    }
    return Outgoing{frame.bytes()};
}

// The reply faults that put replies out of step with their requests.
bool outOfStep(Fault kind)
{
    return kind == Fault::Late || kind == Fault::Held || kind == Fault::Doubled || kind == Fault::Stale;
}

// How many earlier replies of a node the bank keeps for stale copies.
constexpr size_t EarlierReplies = 16;

}  // namespace


// The caller holds the mutex. An unknown address throws instead of creating a node.
Node& Bank::State::nodeAt(char address)
{
    const auto found = nodes.find(address);
    if (found == nodes.end())
        throw std::invalid_argument(std::string("no node at address ") + address);
    return found->second;
}

// Ports count from 1 and the array from 0, so port 4 is scanners[3]. The range is checked before
// the index is formed.
Scanner& Bank::State::scanner(char multiplexer, int port)
{
    Node& found = nodeAt(multiplexer);
    if (!found.multiplexer)
        throw std::invalid_argument(std::string("no multiplexer at address ") + multiplexer);
    if (port < 1 || port > ScannerPorts)
        throw std::invalid_argument("multiplexer port out of 1..4: " + std::to_string(port));
    return found.scanners[static_cast<size_t>(port - 1)];
}

void Bank::State::addNode(char address, bool multiplexer)
{
    std::lock_guard lock(mutex);
    // The broadcast address is refused because answer treats a frame to it as meant for the whole
    // bank, so a node there could never be addressed alone.
    if (address == wire::Broadcast || nodes.count(address) != 0)
        throw std::invalid_argument(std::string("address not free for a node: ") + address);
    Node& node = nodes[address];
    node.multiplexer = multiplexer;
    // The serial number follows from the address, so nodes differ without being told to: 'A' (65)
    // gets 1065.
    node.programmer.setSerialNumber(DefaultSerialBase + static_cast<uint8_t>(address));
}

void Bank::State::serve()
{
    while (!terminal.stopped()) {
        // A reply held back for later is sent when it is due, whether the
        // host sends anything meanwhile or not.
        const auto poll = PseudoTerminal::Clock::now() + std::chrono::milliseconds(PollMs);
        // With nothing scheduled the wait ends at the poll time; otherwise at whichever comes
        // first, so a reply due in 20 ms is not kept for the full 100.
        const std::optional<PseudoTerminal::Clock::time_point> due = nextDue();
        if (terminal.waitForInputUntil(due ? std::min(*due, poll) : poll)) {
            keepOffFirstProcessor();
            // Busy before the bytes leave the tty, so the bank never looks idle
            // while it holds input it has not answered.
            working = true;
            ++activity;
            answerHost(terminal.read());
            ++activity;
            working = false;
        }
        sendDue();
    }
}

// Empty when no reply is waiting. It takes no lock: serve calls it on the thread that also fills
// and empties the schedule.
std::optional<PseudoTerminal::Clock::time_point> Bank::State::nextDue() const
{
    std::optional<PseudoTerminal::Clock::time_point> earliest;
    for (const Scheduled& reply : scheduled) {
        if (!earliest || reply.due < *earliest)
            earliest = reply.due;
    }
    return earliest;
}

void Bank::State::sendDue()
{
    for (;;) {
        // Read again for each reply, since a paced write takes time and another reply may have
        // fallen due meanwhile.
        const auto now = PseudoTerminal::Clock::now();
        // The earliest first; of two due at once, the one made first.
        auto next = scheduled.end();
        for (auto reply = scheduled.begin(); reply != scheduled.end(); ++reply) {
            // The strict comparison with next->due keeps the earlier entry of two with the same
            // time; answerHost relies on this to keep a node's replies in order.
            if (reply->due <= now && (next == scheduled.end() || reply->due < next->due))
                next = reply;
        }
        if (next == scheduled.end())
            return;
        // Taken out before the erase, which destroys the entry.
        const std::vector<uint8_t> bytes = std::move(next->bytes);
        scheduled.erase(next);
        working = true;
        ++activity;
        put(bytes);
        ++activity;
        working = false;
    }
}

void Bank::State::put(const std::vector<uint8_t>& bytes)
{
    // Pacing applies to whatever passes through here, late replies included, at the rate in force
    // when they are sent.
    if (paceBaud > 0)
        terminal.writePaced(bytes, paceBaud);
    else
        terminal.write(bytes);
    sent += bytes.size();
}

void Bank::State::answerHost(const std::vector<uint8_t>& bytes)
{
    // The host's bytes reach the tty at once; on a paced line the last of
    // them arrives only after their time on the wire.
    if (paceBaud > 0 && !terminal.sleepUntil(PseudoTerminal::Clock::now() + wireTime(bytes.size(), paceBaud)))
        return;
    std::vector<Outgoing> replies;
    {
        // Held for decoding and answering but not for the sending below, so other threads can use
        // the bank during delays and paced writes.
        std::lock_guard lock(mutex);
        if (ownLineRates)
            lineRate = terminal.hostBaud();
        replies = takeIn(bytes);
    }
    // Wakes waitForFrames before the replies are written, so a caller it releases may find the
    // answer not yet on the line.
    framesDecoded.notify_all();
    for (const Outgoing& reply : replies) {
        // A late reply, and every reply its node makes after it, waits its
        // turn while the bank serves the others.
        const auto now = PseudoTerminal::Clock::now();
        std::chrono::steady_clock::time_point* nodeDue = nullptr;
        // The reply to leaving the text protocol carries no node address and so does not queue
        // behind a late reply.
        if (reply.node != 0) {
            std::lock_guard lock(mutex);
            if (const auto found = nodes.find(reply.node); found != nodes.end())
                nodeDue = &found->second.lastDue;
        }
        if (reply.lateMs > 0 || (nodeDue && *nodeDue > now)) {
            // Say a reply made at time T is 200 ms late, so it is due at T+200. The node's next
            // one, made at T+50 with 5 ms of work, would be ready at T+55 but gets T+200 as well.
            // It stands second in the schedule and is therefore sent second.
            const auto due = std::max(now + std::chrono::milliseconds(reply.lateMs + reply.delayMs),
                                      nodeDue ? *nodeDue : now);
            if (nodeDue)
                *nodeDue = due;
            scheduled.push_back({due, reply.bytes});
            continue;
        }
        if (reply.delayMs > 0 &&
            !terminal.sleepUntil(PseudoTerminal::Clock::now() + std::chrono::milliseconds(reply.delayMs)))
            return;
        put(reply.bytes);
    }
    // Changed after the loop, so that an acknowledgement written there still goes out at the old
    // rate, which the host expects until it has read it.
    if (nextPaceBaud > 0) {
        paceBaud = nextPaceBaud;
        nextPaceBaud = 0;
    }
}

// Runs under the mutex that answerHost took. One read may hold part of a frame or several: the
// decoder keeps its state between calls, and replies are collected in the order of their requests.
std::vector<Outgoing> Bank::State::takeIn(const std::vector<uint8_t>& bytes)
{
    std::vector<Outgoing> out;
    for (uint8_t byte : bytes) {
        received.push_back(byte);
        collectText(byte, out);
        if (std::optional<Frame> frame = decoder.push(byte)) {
            frame->at = std::chrono::steady_clock::now();
            // Recorded before answer runs, because noteFault refers to the last frame of the
            // record.
            frames.push_back(*frame);
            // The pace follows a rate change to whichever address it was sent. A code with no
            // known rate leaves the pending value as it is.
            if (options.baud > 0 && frame->checksumOk && frame->command == ChangeBaudRate && frame->data.size() == 1)
                nextPaceBaud = ProgrammerServices::baudOfCode(frame->data[0]) > 0
                    ? ProgrammerServices::baudOfCode(frame->data[0]) : nextPaceBaud;
            answer(*frame, out);
        }
    }
    return out;
}

void Bank::State::collectText(uint8_t byte, std::vector<Outgoing>& out)
{
    const auto inTextMode = [](const auto& entry) { return entry.second.textMode; };
    if (std::none_of(nodes.begin(), nodes.end(), inTextMode))
        return;
    // Text-mode nodes share the line with binary frames for the others, so
    // only the end of what they heard decides.
    textTail.push_back(static_cast<char>(byte));
    // A sliding window as long as the command, 11 bytes: the oldest drops out as a new one comes
    // in, so "xxGO BINARY" CR LF matches as soon as its last byte arrives.
    if (textTail.size() > LeaveTextMode.size())
        textTail.erase(textTail.begin());
    if (textTail != LeaveTextMode)
        return;
    textTail.clear();
    // The command carries no address, so each text-mode node that is not silent leaves the mode
    // and sends its own reply.
    for (auto& [address, node] : nodes) {
        if (node.textMode && !node.silent) {
            node.textMode = false;
            out.push_back(Outgoing{bytesOf(LeaveTextModeReply)});
        }
    }
}

void Bank::State::answer(const Frame& frame, std::vector<Outgoing>& out)
{
    // Nothing is added to out for a broadcast, whatever becomes of it. A loss on the line is
    // settled once for the whole bank, and damage or refusal for each node by itself.
    if (frame.address == wire::Broadcast) {
        if (lostWithoutTrace(frame)) {
            noteFault(wire::Broadcast, frame.command, Fault::DamagedRequest);
            return;
        }
        for (auto& [address, node] : nodes) {
            // These come before the damage check, so a node that hears nothing uses up no queued
            // fault and notes no comms error.
            if (hearsNothing(node) || !hearsAtLineRate(node) || fallsSilentAt(node, address, frame)
                || scriptedForBroadcast(node, address, frame))
                continue;
            if (damagedOnArrival(node, frame)) {
                // A frame whose checksum was already wrong when decoded was spoilt by the sender,
                // so it is not recorded as a fault of the bank.
                if (frame.checksumOk)
                    noteFault(address, frame.command, Fault::DamagedRequest);
                node.programmer.setCommsError(BadChecksumError);
            } else if (!node.textMode && !refuses(node, address, frame))
                carryOut(node, frame);
        }
        return;
    }
    const auto found = nodes.find(frame.address);
    if (found == nodes.end())
        return;
    Node& addressed = found->second;
    const auto send = [&](std::optional<Outgoing> reply) {
        if (reply) {
            // The address lets answerHost find the node's last due time and keep its replies in
            // order.
            reply->node = frame.address;
            out.push_back(std::move(*reply));
        }
    };
    if (fallsSilentAt(addressed, frame.address, frame))
        return;
    if (hearsNothing(addressed) || !hearsAtLineRate(addressed)) {
        // Recorded as a reply lost, so an account of the line can tell why none came.
        noteFault(frame.address, frame.command, Fault::Silence);
        return;
    }
    // A reply held back goes out as the node's next request comes.
    if (addressed.heldReply) {
        send(Outgoing{std::move(*addressed.heldReply)});
        addressed.heldReply.reset();
    }
    if (!frame.checksumOk) {
        addressed.programmer.setCommsError(BadChecksumError);
        send(damagedAnswer(addressed, frame.address));
        return;
    }
    if (addressed.textMode)
        return;
    // A fault before the command is carried out (a damaged request, a
    // refusal), or one that spoils its reply.
    std::optional<FaultSpec> fault = scriptedFault(addressed, frame);
    if (!fault)
        fault = takeFault(addressed.faults, frame.command, true);
    if (!fault && damagedOnArrival(addressed, frame))
        fault = FaultSpec{Fault::DamagedRequest};
    if (fault)
        noteFault(frame.address, frame.command, fault->kind);
    if (fault && fault->kind == Fault::DamagedRequest) {
        addressed.programmer.setCommsError(BadChecksumError);
        send(damagedAnswer(addressed, frame.address));
        return;
    }
    if (fault && fault->kind == Fault::Unplugged) {
        addressed.silent = true;
        addressed.silentUntil = frames.back().at + std::chrono::milliseconds(fault->ms);
        return;
    }
    if (fault && fault->kind == Fault::Refused) {
        send(replyBytes(frame.address, {}, fault));
        return;
    }
    if (fault && fault->kind == Fault::Restarted) {
        losePower(addressed, frame, *fault);
        return;
    }
    // Asked only when no fault is in hand, so a scripted reply fault is not lost to a random
    // refusal.
    if (!fault && refuses(addressed, frame.address, frame)) {
        send(replyBytes(frame.address, {}, FaultSpec{Fault::Refused}));
        return;
    }
    const std::vector<uint8_t> data = carryOut(addressed, frame);
    const int workedMs = addressed.programmer.takeAnswerDelayMs();
    if (!fault) {
        // Chosen after the command is carried out, because the reply's length limits where it can
        // be cut and because the node must have changed state even if the host never learns of it.
        fault = replyFault(addressed, frame, data);
        if (fault)
            noteFault(frame.address, frame.command, fault->kind);
    }
    reply(addressed, frame.address, data, fault, workedMs, out);
}

void Bank::State::reply(Node& node, char address, const std::vector<uint8_t>& data, const std::optional<FaultSpec>& fault,
                        int workedMs, std::vector<Outgoing>& out)
{
    const std::vector<uint8_t> meant = replyFrame(address, data).bytes();
    // A stale copy is one of the replies the node sent before this one.
    std::optional<std::vector<uint8_t>> earlier;
    // Looked up before this reply joins the list, so back 1 is the one before it. With three
    // earlier replies, back 1 takes index 2 and back 3 takes index 0; back 4 finds none, and the
    // true reply goes out alone.
    if (fault && fault->kind == Fault::Stale && fault->back >= 1
        && static_cast<size_t>(fault->back) <= node.earlierReplies.size())
        earlier = node.earlierReplies[node.earlierReplies.size() - static_cast<size_t>(fault->back)];
    // The intact frame is kept even if a fault loses or spoils it, so a later stale copy can be of
    // a reply the host never saw.
    node.earlierReplies.push_back(meant);
    if (node.earlierReplies.size() > EarlierReplies)
        node.earlierReplies.pop_front();

    std::optional<Outgoing> spoilt = replyBytes(address, data, fault);
    if (!spoilt)
        return;
    // Work time adds to a Delay fault: 50 ms of delay and 5 ms of work make 55.
    spoilt->delayMs += workedMs;
    spoilt->node = address;
    if (!fault || !outOfStep(fault->kind)) {
        out.push_back(std::move(*spoilt));
        return;
    }
    switch (fault->kind) {
    case Fault::Late:
        // At least 1, because answerHost puts a reply on the schedule for a lateMs above 0; a spec
        // with ms left at 0 would otherwise be sent at once.
        spoilt->lateMs = std::max(1, fault->ms);
        out.push_back(std::move(*spoilt));
        break;
    case Fault::Held:
        // Nothing is sent now. answer empties the slot at the node's next request, before that
        // request's reply can be held in turn, so one slot is enough.
        node.heldReply = meant;
        break;
    case Fault::Doubled:
        // The first copy carries the work time and the second follows without a wait.
        out.push_back(*spoilt);
        spoilt->delayMs = 0;
        out.push_back(std::move(*spoilt));
        break;
    case Fault::Stale:
        // The copy takes over the work time and the true reply follows at once, so the pair
        // arrives when the single reply would have.
        if (earlier)
            out.push_back(Outgoing{*earlier, workedMs, address});
        spoilt->delayMs = earlier ? 0 : workedMs;
        out.push_back(std::move(*spoilt));
        break;
    default:
        break;
    }
}

std::optional<Outgoing> Bank::State::damagedAnswer(const Node& node, char address)
{
    if (!node.nakDamaged)
        return std::nullopt;
    return replyBytes(address, {}, FaultSpec{Fault::Nak});
}

bool Bank::State::hearsNothing(Node& node)
{
    // A timed silence ends here, when the node is next asked, and not by a timer. Without an end
    // time it lasts until something else clears it.
    if (node.silent && node.silentUntil && std::chrono::steady_clock::now() >= *node.silentUntil) {
        node.silent = false;
        node.silentUntil.reset();
    }
    return node.silent;
}

bool Bank::State::fallsSilentAt(Node& node, char address, const Frame& frame)
{
    if (frame.command != PageWrite || !node.silenceAtPageWrite || hearsNothing(node))
        return false;
    // With after at 2 the first two page writes pass and count it down to 0; the third makes the
    // node fall silent.
    if (node.silenceAtPageWrite->after-- > 0)
        return false;
    node.silent = true;
    if (node.silenceAtPageWrite->ms > 0)
        node.silentUntil = frame.at + std::chrono::milliseconds(node.silenceAtPageWrite->ms);
    node.silenceAtPageWrite.reset();
    noteFault(address, frame.command, Fault::Unplugged);
    return true;
}

void Bank::State::noteFault(char address, uint8_t command, Fault kind)
{
    // Needs the spoilt frame to be the last one recorded. takeIn sees to that by recording before
    // it answers, under a lock that clearFrames also needs.
    injected.push_back({frames.size() - 1, address, command, kind, frames.back().at});
}

std::optional<FaultSpec> Bank::State::scriptedFault(Node& node, const Frame& frame)
{
    // Only the front step is looked at: while it waits for its own command, the steps behind it do
    // not act, even if theirs comes by.
    if (node.faultScript.empty() || !appliesTo(node.faultScript.front(), frame.command))
        return std::nullopt;
    FaultSpec& step = node.faultScript.front();
    // With after 1 and times 2, the first matching frame passes, the second and third are spoilt,
    // and then the step is removed.
    if (step.after > 0) {
        --step.after;
        return std::nullopt;
    }
    const FaultSpec fault = step;
    if (--step.times <= 0)
        node.faultScript.pop_front();
    return fault;
}

bool Bank::State::lostWithoutTrace(const Frame& frame)
{
    constexpr size_t PageBytes = 256;  // then the page number, high byte first
    if (frame.command == PageWrite && frame.data.size() == PageBytes + 2) {
        const auto lost =
            lostBroadcastPages.find(static_cast<uint16_t>(frame.data[PageBytes] << 8 | frame.data[PageBytes + 1]));
        if (lost != lostBroadcastPages.end()) {
            // A positive count is used up and its entry removed; a negative one is never counted
            // down, so the page stays lost.
            if (lost->second > 0 && --lost->second == 0)
                lostBroadcastPages.erase(lost);
            return true;
        }
    }
    // With a share of 0 no random number is drawn, so kinds of noise that are off do not shift the
    // draws of the others and a seed gives the same run again.
    if (noise.broadcasts > 0 && std::bernoulli_distribution(noise.broadcasts)(noiseDraws)) {
        ++noiseFaults;
        return true;
    }
    return false;
}

bool Bank::State::damagedOnArrival(Node& node, const Frame& frame)
{
    if (!frame.checksumOk)
        return true;
    if (node.textMode)
        return false;
    // For a frame to a single node answer has looked through the queue itself, so this is left to
    // broadcasts.
    if (frame.address == wire::Broadcast && takeFault(node.faults, frame.command, true))
        return true;
    if (noise.requests > 0 && std::bernoulli_distribution(noise.requests)(noiseDraws)) {
        ++noiseFaults;
        return true;
    }
    return false;
}

std::optional<FaultSpec> Bank::State::replyFault(Node& node, const Frame& frame, const std::vector<uint8_t>& reply)
{
    // A queued fault goes before noise, and then no random number is drawn for this reply.
    if (std::optional<FaultSpec> queued = takeFault(node.faults, frame.command, false))
        return queued;
    if (noise.misaddressed > 0 && std::bernoulli_distribution(noise.misaddressed)(noiseDraws)) {
        ++noiseFaults;
        return FaultSpec{Fault::WrongAddress};
    }
    if (noise.replies <= 0)
        return std::nullopt;
    // Each kind in its own share of the replies: lost, damaged, misaddressed,
    // cut, then out of step with the request: late, held, doubled, stale.
    static constexpr Fault Kinds[] = {Fault::Silence, Fault::CorruptData, Fault::WrongAddress, Fault::CutOff,
                                      Fault::Late,    Fault::Held,        Fault::Doubled,      Fault::Stale};
    const double draw = std::uniform_real_distribution<double>(0, 1)(noiseDraws);
    // The range 0 to 1 is cut into strips as wide as the share. With 0.02, a draw of 0.05 gives
    // 2.5, index 2, a wrong address; from 0.16 on the index is 8 or more and the reply stays
    // whole. A draw in the strip of a kind not chosen spoils nothing, so leaving one kind out does
    // not make the others more frequent.
    const auto kind = static_cast<size_t>(draw / noise.replies);
    if (kind >= std::size(Kinds) || (noise.replyKinds & (1u << kind)) == 0)
        return std::nullopt;
    ++noiseFaults;
    FaultSpec fault{Kinds[kind]};
    // Damage is bad data or a bad checksum alike.
    if (fault.kind == Fault::CorruptData && std::bernoulli_distribution(0.5)(noiseDraws))
        fault.kind = Fault::BadChecksum;
    // A cut keeps from one byte of the frame to all but its last.
    const int frameSize = static_cast<int>(replyFrame(frame.address, reply).bytes().size());
    fault.bytes = std::uniform_int_distribution<int>(1, frameSize - 1)(noiseDraws);
    fault.ms = std::uniform_int_distribution<int>(noise.lateMinMs, std::max(noise.lateMinMs, noise.lateMaxMs))(noiseDraws);
    // Any of the node's earlier replies; with none yet there is nothing to copy.
    if (fault.kind == Fault::Stale) {
        if (node.earlierReplies.empty())
            return std::nullopt;
        fault.back = std::uniform_int_distribution<int>(1, static_cast<int>(node.earlierReplies.size()))(noiseDraws);
    }
    return fault;
}

std::vector<uint8_t> Bank::State::carryOut(Node& node, const Frame& frame)
{
    // A fixed reply replaces the command's effect as well as its answer: neither the store nor the
    // Programmer sees the command.
    if (const auto fixed = node.fixedReplies.find(frame.command); fixed != node.fixedReplies.end())
        return fixed->second;

    switch (frame.command) {
    case SystemStatus:
        if (node.multiplexer) {
            std::vector<uint8_t> status(6);
            for (size_t port = 1; port <= ScannerPorts; ++port) {
                if (!node.scanners[port - 1].reading.empty())
                    status[port + 1] = ReadingHeld;
            }
            return status;
        }
        break;
    case PageWrite:
        // A page the store refuses shows as a flash program failure.
        if (!node.store.writeRecord(frame.data)) {
            Programmer::Status status = node.programmer.status();
            status[1] = FlashProgramFail;
            node.programmer.setStatus(status);
        }
        // Acknowledged whether or not the page was stored: the host learns of a failure from byte
        // 1 of a later status.
        return {wire::Ack};
    case LoadConfig:
        // Kept for a later TestExtFlash, whose fill range comes from it. The command itself still
        // goes on to the Programmer below.
        node.loadedConfig = frame.data;
        break;
    case TestExtFlash:
        if (!frame.data.empty())
            node.store.fillTestRange(node.loadedConfig, frame.data[0]);
        break;
    case RebootMe:
        if (const auto digits = node.store.takeFirmwareUpdate()) {
            std::array<uint8_t, 4> version = node.programmer.version();
            // Reduced to one decimal digit, so a value of 12 shows as '2'. Version characters
            // beyond the digits supplied keep their value.
            for (size_t i = 0; i < digits->size(); ++i)
                version[i] = static_cast<uint8_t>('0' + (*digits)[i] % 10);
            node.programmer.setVersion(version);
        }
        break;
    case PageRead: {
        if (frame.data.size() != 2)
            return {wire::Nak};
        const auto page = static_cast<uint16_t>(frame.data[0] << 8 | frame.data[1]);
        std::optional<std::vector<uint8_t>> data = node.store.read(page);
        return data ? *data : std::vector<uint8_t>{wire::Nak};
    }
    case PassthroughInit:
        if (frame.data == std::vector<uint8_t>{TextModeKey})
            node.textMode = true;
        break;
    case PassthroughWrite:
        if (node.multiplexer)
            return passthroughWrite(node, frame.data);
        break;
    // A multiplexer answers pass-through from its scanners; for a programmer the command goes on
    // to its own serial pass-through.
    case PassthroughRead:
        if (node.multiplexer)
            return passthroughRead(node, frame.data);
        break;
    }
    std::optional<std::vector<uint8_t>> reply = node.programmer.carryOut(frame.command, frame.data);
    // A project chosen by its page brings the target's page sizes along.
    const bool projectByPage = (frame.command == LoadConfig || frame.command == GoAutoInit) && frame.data.size() == 2;
    // Done only after the Programmer accepted the page, so a refused project leaves the target's
    // geometry alone.
    if (projectByPage && reply == std::vector<uint8_t>{wire::Ack}) {
        if (std::optional<std::vector<uint8_t>> block = storedConfigBlock(node.store, frame.data))
            node.programmer.target().takeProjectGeometry(*block);
    }
    // A command for which the Programmer returns no data is acknowledged.
    return reply ? *reply : std::vector<uint8_t>{wire::Ack};
}

std::vector<uint8_t> Bank::State::passthroughWrite(Node& node, const std::vector<uint8_t>& data)
{
    if (data.empty() || data[0] < 1 || data[0] > ScannerPorts)
        return {wire::Nak};
    Scanner& port = node.scanners[data[0] - 1u];
    // The text after the port byte must be exactly the trigger. A silent scanner still gets its
    // write acknowledged, but no new reading appears and the status does not announce one.
    if (std::string(data.begin() + 1, data.end()) == ScannerTrigger && !port.silent) {
        // Queued codes come first, then numbered ones if a prefix is set, then the no-read text.
        // The counter belongs to the node, so two scanners never get the same number from it.
        if (port.codes.empty() && !node.codePrefix.empty()) {
            port.reading = "1 " + numberedBarcode(node.codePrefix, ++node.codesNumbered);
        } else if (port.codes.empty()) {
            port.reading = NoRead;
        } else {
            port.reading = "1 " + port.codes.front();
            port.codes.pop_front();
        }
    }
    return {wire::Ack};
}

std::vector<uint8_t> Bank::State::passthroughRead(Node& node, const std::vector<uint8_t>& data)
{
    if (data.size() != 1 || data[0] < 1 || data[0] > ScannerPorts)
        return {wire::Nak};
    Scanner& port = node.scanners[data[0] - 1u];
    std::vector<uint8_t> reply = bytesOf(port.reading);
    reply.push_back(0x00);
    // Reading empties the scanner, which also clears its status bit; a second read returns the
    // closing zero byte alone.
    port.reading.clear();
    return reply;
}

Bank::Bank(Options options) : state_(std::make_unique<State>(options))
{
    // Started last, when the State it points to is complete.
    state_->thread = std::thread([state = state_.get()] { state->serve(); });
}

Bank::~Bank()
{
    // Stopping comes first, as join would otherwise wait for a loop that does not end. Both must
    // finish before the State is destroyed, since the thread uses it through a plain pointer.
    state_->terminal.stop();
    state_->thread.join();
}

std::string Bank::portPath() const
{
    return state_->terminal.path();
}

void Bank::addProgrammer(char address)
{
    state_->addNode(address, false);
}

void Bank::addMultiplexer(char address)
{
    state_->addNode(address, true);
}

void Bank::injectFault(char address, FaultSpec fault)
{
    // takeFault removes a fault when its count reaches exactly 0; one queued with 0 would go to -1
    // and spoil replies without end.
    if (fault.times < 1)
        throw std::invalid_argument("a fault spoils at least one reply");
    std::lock_guard lock(state_->mutex);
    state_->nodeAt(address).faults.push_back(fault);
}

void Bank::scriptFaults(char address, std::vector<FaultSpec> steps)
{
    // The whole list is checked before the node is touched, so a bad step leaves the old sequence
    // in place. An empty list removes it.
    for (const FaultSpec& step : steps) {
        if (step.times < 1 || step.after < 0)
            throw std::invalid_argument("a step spoils at least one frame, after none or more");
    }
    std::lock_guard lock(state_->mutex);
    state_->nodeAt(address).faultScript.assign(steps.begin(), steps.end());
}

size_t Bank::scriptedFaultsLeft(char address) const
{
    std::lock_guard lock(state_->mutex);
    // A step that has spoilt some of its frames but not its last still counts.
    return state_->nodeAt(address).faultScript.size();
}

void Bank::clearFaults(char address)
{
    std::lock_guard lock(state_->mutex);
    // A silence that has already begun, a held reply and the line noise are not affected.
    state_->nodeAt(address).faults.clear();
    state_->nodeAt(address).faultScript.clear();
    state_->nodeAt(address).silenceAtPageWrite.reset();
}

void Bank::setLineNoise(LineNoise noise)
{
    const auto share = [](double value, double most) { return value >= 0 && value <= most; };
    // Each kind takes its own share of the replies, up to the last kind chosen.
    int kinds = 0;
    // Finds the highest chosen bit, because replyFault gives unchosen kinds below it their strip
    // too. The default kinds allow a share up to 1/4, all eight up to 1/8, and late replies alone
    // (bit 4, so 5 strips) up to 1/5.
    for (int bit = 0; bit < 8; ++bit)
        kinds = (noise.replyKinds & (1u << bit)) != 0 ? bit + 1 : kinds;
    // Written as a negated "within range", so that NaN, which fails both comparisons, is refused
    // as well.
    if (!(share(noise.replies, 1 / double(std::max(kinds, 4))) && share(noise.requests, 1) && share(noise.broadcasts, 1)
          && share(noise.misaddressed, 1)))
        throw std::invalid_argument("line noise shares lie from 0 to 1, of each of the reply faults to 1 over their kinds");
    if (noise.lateMinMs < 1 || noise.lateMaxMs < noise.lateMinMs)
        throw std::invalid_argument("a late reply comes at least a millisecond late, at most as late as its bound");
    std::lock_guard lock(state_->mutex);
    state_->noise = noise;
    // Seeding here starts the draws over, so setting the same noise again repeats them. The count
    // of noise faults runs on.
    state_->noiseDraws.seed(noise.seed);
}

size_t Bank::noiseFaults() const
{
    std::lock_guard lock(state_->mutex);
    return state_->noiseFaults;
}

void Bank::sendRaw(const std::vector<uint8_t>& bytes)
{
    // Written on the caller's thread and without pacing, even in a paced bank.
    state_->terminal.write(bytes);
    state_->sent += bytes.size();
    ++state_->activity;
}

size_t Bank::bytesSent() const
{
    return state_->sent;
}

namespace {

// A record from its `first` entry on.
template <typename Entry>
std::vector<Entry> From(const std::vector<Entry>& record, size_t first)
{
    // A start beyond the end gives an empty list, so a caller may ask for news from the count it
    // has already seen.
    return std::vector<Entry>(record.begin() + static_cast<ptrdiff_t>(std::min(first, record.size())), record.end());
}

}  // namespace

std::vector<Frame> Bank::frames(size_t first) const
{
    std::lock_guard lock(state_->mutex);
    return From(state_->frames, first);
}

std::vector<InjectedFault> Bank::injectedFaults(size_t first) const
{
    std::lock_guard lock(state_->mutex);
    return From(state_->injected, first);
}

std::vector<uint8_t> Bank::received() const
{
    std::lock_guard lock(state_->mutex);
    return state_->received;
}

void Bank::clearFrames()
{
    std::lock_guard lock(state_->mutex);
    // Frames and faults go together, because InjectedFault::frame is an index into the frames. The
    // counts of bytes sent, activity and noise faults stay.
    state_->frames.clear();
    state_->injected.clear();
    state_->received.clear();
}

uint64_t Bank::activity() const
{
    return state_->activity;
}

bool Bank::busy() const
{
    // A reply that waits on the schedule does not make the bank busy; activity changes once it is
    // sent.
    return state_->working || state_->terminal.inputWaiting();
}

bool Bank::waitForFrames(size_t n, int timeoutMs) const
{
    std::unique_lock lock(state_->mutex);
    // Counts the frames since the last clearFrames and returns at once if there are already
    // enough; false means the time ran out.
    return state_->framesDecoded.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                          [&] { return state_->frames.size() >= n; });
}

}  // namespace sim
