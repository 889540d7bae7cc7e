#pragma once
// A bank of simulated programmers (and a barcode multiplexer) on one
// pseudo-terminal. The bank answers each node's address with the replies,
// states and error codes the suite expects, records every frame it decoded,
// and injects faults on demand, so the link is tested against real bytes on
// a real tty. It runs in a thread of its own; every method is thread-safe.
#include "ProgrammerServices.h"
#include "ProjectBuilder.h"
#include "Target.h"
#include "Timing.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// What the next reply(s) of a node do wrong.
enum class Fault {
    Silence,            // no reply at all
    CutOff,             // only the first `bytes` bytes of the reply
    WrongAddress,       // the reply starts with another node's address character
    BadFrame,           // the byte after the address is not 0x02
    CorruptData,        // an unescaped 0x01 inside the data field
    BadChecksum,        // checksum characters that do not match
    LowerCaseChecksum,  // the right checksum, in lower-case hexadecimal
    Nak,                // the reply carries 0x15 in place of its data
    Delay,              // the reply, `ms` milliseconds late
    // Not a reply's fault: the host's next frame to the node (or a broadcast)
    // arrives damaged, so the programmer notes comms error 14 (bad
    // checksum), carries nothing out and does not answer.
    DamagedRequest,
    // The programmer refuses the command: it carries nothing out and
    // answers NAK.
    Refused,
    // The programmer falls silent at this frame, as one unplugged (see
    // Bank::setSilent), and comes back by itself `ms` milliseconds later.
    Unplugged,
    // The programmer loses its power at this frame (a broadcast's too) and
    // carries it out no further: it hears nothing for `ms` milliseconds,
    // then starts again from its power-on state (no errors, waiting, no
    // project loaded, listening at 38400 baud), its flash store and EEPROM
    // kept, a reply it held back (Held) gone. A page write it loses power
    // in leaves the first `bytes` bytes of the new page over an erased one
    // (none: the page as it was).
    Restarted,
    // Replies out of step with their requests, each after the command was
    // carried out. The reply comes `ms` milliseconds late (after the
    // host's time-out), while the bank goes on answering the other nodes;
    // the node's later replies follow it.
    Late,
    // The reply is held until the node's next request, and then sent
    // before that request's own reply.
    Held,
    // The reply comes twice, back to back.
    Doubled,
    // A copy of one of the node's earlier replies (the `back`-th last,
    // 1 the last one) comes before the true reply.
    Stale,
};

struct FaultSpec {
    Fault kind;
    int times = 1;     // how many replies in a row it spoils
    int bytes = 0;     // CutOff: bytes sent; Restarted: bytes of the page written
    int ms = 0;        // Delay, Unplugged: milliseconds
    int command = -1;  // only replies to this command code; -1: any reply
    // In a fault sequence (Bank::scriptFaults): frames of the command that
    // go through unspoilt before this step spoils one.
    int after = 0;
    // Stale: which of the node's earlier replies is copied, 1 the last.
    int back = 1;
};

// A command frame the bank decoded, as it came off the line.
struct Frame {
    char address = 0;               // ';' for a broadcast
    uint8_t command = 0;            // command code (byte on the line minus 0x20)
    std::vector<uint8_t> data;      // data bytes, escapes removed
    std::vector<uint8_t> raw;       // the whole frame as received, lead-in to checksum
    bool checksumOk = false;
    std::chrono::steady_clock::time_point at;  // when its last byte was taken in
};

// A fault the bank put on the line: queued, scripted or the noise's.
struct InjectedFault {
    size_t frame = 0;  // the spoilt frame's place among frames()
    char address = 0;  // the node whose request or reply it spoilt; ';' a broadcast lost for every node
    uint8_t command = 0;
    Fault kind = Fault::Silence;  // a request damaged on arrival is DamagedRequest
    std::chrono::steady_clock::time_point at;
};

struct Options {
    // Pace replies at this baud rate (10 bits a byte) so benchmarks see the
    // real wire; 0 sends them as fast as the tty takes them.
    int baud = 0;
};

// A noisy line: faults at random, both ways, drawn from a seed so that a run
// can be repeated. A share is the share of every exchange that each kind of
// fault spoils: a reply is lost, damaged (corrupt data or a bad checksum),
// from a wrong address or cut off, each in `replies` of the exchanges and
// always after its command was carried out; the host's frame arrives
// damaged in `requests` of them, and is noted as comms error 14 and not
// carried out. So 2 % of each kind both ways is {0.02, 0.02, seed}. A lost
// broadcast reaches no node in a form it can take for its own: none
// carries it out or notes a comms error. A line that puts replies out of
// step with their requests as well (late, held until the next request,
// doubled, or after a copy of an earlier reply) names those kinds too:
// `replyKinds` EveryReplyFault.
// The kinds of reply fault a noisy line puts on replies, as bits.
enum ReplyFaultKinds : uint8_t {
    LostReplies = 1,
    DamagedReplies = 2,
    MisaddressedReplies = 4,
    CutReplies = 8,
    // The four kinds a noisy line puts on replies unless told otherwise.
    AllReplyFaults = 15,
    LateReplies = 16,
    HeldReplies = 32,
    DoubledReplies = 64,
    StaleReplies = 128,
    // Replies out of step with their requests: the four kinds above.
    OutOfStepReplies = 240,
    EveryReplyFault = 255,
};

struct LineNoise {
    double replies = 0;   // share of each kind of reply fault, 0 to 1 over the kinds it may choose
    double requests = 0;  // share of the host's frames that arrive damaged, 0 to 1
    uint32_t seed = 1;
    double broadcasts = 0;  // share of the host's broadcasts lost, 0 to 1
    double misaddressed = 0;  // share of replies from a wrong address alone, 0 to 1
    // The kinds of reply fault `replies` puts on the line (the others none),
    // so the cost of one kind can be measured alone.
    uint8_t replyKinds = AllReplyFaults;
    // How late a late reply comes, in milliseconds: drawn evenly between
    // the two, after the host's time-out.
    int lateMinMs = 105;
    int lateMaxMs = 600;
};

class Bank {
public:
    explicit Bank(Options options = {});
    ~Bank();
    Bank(const Bank&) = delete;
    Bank& operator=(const Bank&) = delete;

    // The pseudo-terminal's device path, for the port under test.
    std::string portPath() const;

    // Nodes. A programmer starts waiting (state 1), without errors, with no
    // target connected, in the binary protocol.
    void addProgrammer(char address);
    void addMultiplexer(char address);

    // A programmer's status reply: comms error, system error, state, flags.
    void setStatus(char address, std::array<uint8_t, 4> status);
    std::array<uint8_t, 4> status(char address) const;

    // The programmer's state machine. A reset makes it wait (state 1)
    // without errors. TARGET_SENSE senses a target (state 4) until one is
    // connected, then waits again; GO_WAIT_DISCONNECT and
    // FORCE_GO_WAIT_DISCONNECT wait for its removal (state 37). A target
    // operation (FLASH_TEST, PRE_TARGET_ERASE, TARGET_ERASE, TARGET_BLANKCHK,
    // TARGET_PROG, TARGET_FUSE, TARGET_LOCK) is acknowledged and shows its
    // busy state (41, 8, 13, 21, 23, 26, 29) while it works, then the
    // programmer waits again.
    //
    // LOAD_CONFIG, TARGET_AUTOPROG, GO_IMMEDIATE_PROG and GO_AUTO_INIT take a
    // project as a configuration page number (2 bytes, not 0) or as a
    // configuration data block (106 bytes summing to 0) and answer anything
    // else with NAK. TARGET_AUTOPROG and GO_IMMEDIATE_PROG start the
    // programmer's own sequence (31 or 45, then 5, 13, 21, 23, 24, 26, 29,
    // each for the time of a step) that ends waiting with the command's
    // system error; GO_AUTO_INIT puts it into the host-driven mode.
    //
    // The host-driven mode: GO_KELDISP_MODE enters it from waiting, through
    // state 36 for the mode change's time, then state 33; asked again on
    // the way it starts the change again, and TARGET_ON in the mode or on
    // the way sets the mode up again the same way (elsewhere TARGET_ON
    // changes no state). KISP_PRE_PROGRAMING_MODE shows state 6 while it works;
    // KISP_ISP_INIT puts the target into its programming mode (the target
    // must be connected); only then do the target's commands work: the
    // address pointer, flash and EEPROM reads and writes, TARGET_ERASE (the
    // flash, state 13), the checksums (34, 35) read back by
    // KISP_READ_ADDRESS, the polled writes (42, 43), the signature, the
    // calibration byte, the page lock bits and the fuse and lock
    // instruction records (see Target.h). Every such command that the
    // state does not allow, or that the busy programmer gets (state 36
    // included), is answered with NAK and noted in refusedCommands(). A
    // reset leaves the mode.
    //
    // Time passes as setTiming says. On a real programmer's (the default)
    // the mode change takes 100 ms, a chip erase 40 ms, the pre-programming
    // mode 20 ms and any other work 5 ms (a page write, a checksum, a step
    // of its own programming run), whether the host polls or not; a status
    // poll shows the state as the time has made it; a page write that is
    // not polled is answered once the page is written. Without time the
    // mode changes at once and a busy state lasts two status polls.
    //
    // A target on the programmer's fixture: flag 0x40 of the status.
    void connectTarget(char address, bool connected);
    bool targetConnected(char address) const;
    // Boards the programmer finished: auto-programming sequences carried out
    // to their end, and host-driven sessions that ended with
    // GO_WAIT_DISCONNECT (or its forced form) while the target was in its
    // programming mode.
    int completedRuns(char address) const;
    // A programmer that forgets its loaded project on a reset and refuses
    // KISP_ISP_INIT (NAK, noted) until LOAD_CONFIG or GO_AUTO_INIT loads
    // one, as a real one does. Off by default, so that tests may drive the
    // host-driven mode without a project.
    void setProjectNeeded(char address, bool needed);
    // Status polls a busy state lasts at least besides its time: none on a
    // real programmer's time, 2 without time.
    void setBusyPolls(char address, int polls);
    // The time a busy state lasts at least: for one command's busy states,
    // or (command -1) for every command without a time of its own.
    void setBusyTime(char address, int ms, int command = -1);
    // How long state 36 shows on the way into the host-driven mode.
    void setModeChangeTime(char address, int ms);
    // A real programmer's time (the default), or none for a quick unit
    // test; sets the times and busy polls above back to the timing's own.
    void setTiming(char address, Timing timing);
    // The system error the programmer reports when its work on the command
    // ends (at once for a command without a busy state); 0 = success again.
    void setCommandError(char address, uint8_t command, uint8_t systemError);
    // The raw reading of an A/D input that READ_A2D_VALUE answers (2 bytes,
    // high first); 0 until set.
    void setAnalogue(char address, uint8_t input, uint16_t raw);
    // The 3 bytes TARGET_IO_READ answers with: the levels of the target I/O
    // pins; 0 until set.
    void setTargetIo(char address, std::array<uint8_t, 3> levels);
    // The VERSION reply: major digit, two minor digits, type letter;
    // "410P" until set.
    void setVersion(char address, std::array<uint8_t, 4> version);
    std::array<uint8_t, 4> version(char address) const;
    // The serial number in the 32 bytes READ_TOP_FLASH answers with (bytes
    // 4-7, low byte first; the others read erased); 1000 plus the address
    // character until set.
    void setSerialNumber(char address, uint32_t serial);
    // A fixed data reply for a command in place of its usual answer.
    void setReply(char address, uint8_t command, std::vector<uint8_t> data);
    // The 256 bytes of a page of a programmer's flash store.
    void setPage(char address, uint16_t page, std::vector<uint8_t> data);
    std::vector<uint8_t> page(char address, uint16_t page) const;
    // The programmer's project store then holds the projects' store image
    // and nothing else (allocation table in page 0, each project's header,
    // configuration and data pages).
    void storeProjects(char address, const std::vector<Project>& projects);
    // The next `times` PAGE_READs of the page are answered with NAK; a
    // negative count fails every read from now on, 0 none again.
    void failPageReads(char address, uint16_t page, int times);
    // PAGE_WRITE stores a page (256 data bytes, then its number high byte
    // first) and is acknowledged; the next `times` writes of the page are
    // not stored and show system error 36 (negative: every write).
    void failPageWrites(char address, uint16_t page, int times);
    // A flash cell of the programmer that stays wrong: every later
    // PAGE_WRITE of the page stores the byte with these bits flipped, and
    // is acknowledged and reported as ever.
    void flipWrittenBits(char address, uint16_t page, size_t byte, uint8_t bits);
    // The next `times` broadcast PAGE_WRITEs of the page are lost for
    // every programmer without a trace: a frame whose address or checksum
    // the line spoilt, which no node takes for its own.
    void loseBroadcastPageWrites(uint16_t page, int times);
    // Besides: REBOOT_ME of a programmer whose store begins with a firmware
    // update (project 0's third page marked "CvU!" and a zero byte at 249)
    // takes that firmware: header bytes 40-42 become its version digits, and
    // its store is left empty. TEST_EXT_FLASH fills the pages of the last
    // LOAD_CONFIG's test range (configuration bytes 114-117) with its byte.

    // A programmer in its text protocol answers "GO BINARY" CR LF with "OK" CR LF.
    void setTextMode(char address, bool on);
    bool textMode(char address) const;

    // The target's own serial port behind a programmer's pass-through: it
    // echoes every text line it receives unless told not to; queued text is
    // what it sends on its own. `targetReceived` is every byte it got.
    void setTargetEcho(char address, bool echo);
    void queueTargetText(char address, const std::string& text);
    std::vector<uint8_t> targetReceived(char address) const;
    // The data word format and rate of the open pass-through; none when closed.
    std::optional<uint16_t> passThroughFormat(char address) const;
    // What TIME_ELAPSED reports until TIME_RESET clears it; zero until set.
    void setRunTimes(char address, const RunTimes& times);
    RunTimes runTimes(char address) const;
    // What SUPPLY_CURRENT reports, in mA; zero until set.
    void setSupplyCurrent(char address, uint16_t preMilliamps, uint16_t supplyMilliamps);
    // The identifier character STORE_GID stored last; 0 until then.
    char identifier(char address) const;

    // The rate a programmer listens at: 38400 until CHANGE_BAUD_RATE moves
    // it. A paced bank paces its replies at the rate of the last change.
    int programmerBaud(char address) const;
    // The rate the host set its end of the line to.
    int hostBaud() const;

    // The target on a programmer's fixture as the host-driven mode reaches
    // it: a new device of the spec (erased, page sizes until a project sets
    // them), its memories as they stand, and bytes put there as if
    // programmed before.
    void setTarget(char address, const TargetSpec& spec);
    std::vector<uint8_t> targetFlash(char address) const;
    std::vector<uint8_t> targetEeprom(char address) const;
    std::array<uint8_t, 6> targetFuses(char address) const;
    std::array<uint8_t, 4> targetLocks(char address) const;
    void setTargetMemory(char address, bool flash, size_t at, const std::vector<uint8_t>& bytes);
    // The host-driven commands refused because of the programmer's state.
    std::vector<uint8_t> refusedCommands(char address) const;

    // The multiplexer's scanner on pass-through port 1..4: the code it reads
    // at the next trigger ("1 " + code); without one it answers "1 NR".
    void queueBarcode(char multiplexer, int port, const std::string& code);
    // From now on a scanner with nothing queued reads prefix + a running
    // number of six digits (shared by the multiplexer's four scanners).
    void numberBarcodes(char multiplexer, const std::string& prefix);
    // A scanner that never signals a reading.
    void setScannerSilent(char multiplexer, int port, bool silent);

    // A programmer that answers a frame it received damaged with NAK (it
    // still notes comms error 14 and carries nothing out), as some
    // firmware does; by default it answers nothing.
    void setNakDamagedRequests(char address, bool nak);

    // A node that falls silent, as one unplugged or switched off: it hears
    // nothing (no reply, nothing carried out, no comms error noted, no
    // broadcast taken) until it is brought back, and then goes on as it
    // was; its own time runs on meanwhile, so work it was busy with ends.
    // Each frame addressed to it meanwhile is recorded as a lost reply.
    void setSilent(char address, bool silent);
    bool silent(char address) const;
    // The node falls silent so at a page write: it takes `after` more page
    // writes (to all or to it) and hears nothing from the next one on, for
    // `ms` milliseconds (0: until brought back). The write it misses is
    // recorded as Unplugged.
    void setSilentAtPageWrite(char address, int after, int ms);

    // Faults for the next replies of a node, in order; a fault for one
    // command waits for a reply to that command.
    void injectFault(char address, FaultSpec fault);
    // A fault sequence for a node: its steps take effect one after the
    // other, each once the step before has spoilt all its frames; a step
    // lets `after` frames of its command through, then spoils `times` in a
    // row. A step that restarts the programmer or has it refuse a frame
    // counts and takes broadcasts too. So "the reply to TARGET_ON lost, then the second RESET_QVR reply
    // cut short" is two steps, the second with `after` 1. It replaces the
    // node's sequence before, and runs beside the queued faults.
    void scriptFaults(char address, std::vector<FaultSpec> steps);
    // Steps of the node's sequence not taken yet.
    size_t scriptedFaultsLeft(char address) const;
    // The node's queued faults, sequence steps and silence at a page write
    // that have not spoilt anything yet go.
    void clearFaults(char address);
    // From now on, faults at random on every node (LineNoise{} ends them).
    void setLineNoise(LineNoise noise);
    // The replies and requests the noise has spoilt so far.
    size_t noiseFaults() const;
    // Bytes put on the line towards the host at once, outside any exchange.
    void sendRaw(const std::vector<uint8_t>& bytes);

    // A programmer that refuses a share of the frames it hears, as a busy
    // one does: it carries nothing out, answers NAK, and takes a broadcast
    // it refuses as if it never came. Drawn from the seed, so that a run
    // can be repeated; a share of 0 ends it.
    void setRefusals(char address, double share, uint32_t seed);
    // From now on each programmer hears the host only while the host's end
    // of the line runs at the programmer's own rate: at another rate a
    // frame is noise to it, not carried out and not answered. Off until
    // set, so that every node hears every frame whatever the rates.
    void keepOwnLineRates(bool on);
    // `count` bytes of the programmer's own EEPROM from `at`, and bytes put
    // there as if written before.
    std::vector<uint8_t> eeprom(char address, size_t at, size_t count) const;
    void setEeprom(char address, size_t at, const std::vector<uint8_t>& bytes);
    // The programmer is switched off and on again at once: it starts from
    // its power-on state (see Fault::Restarted).
    void powerCycle(char address);

    // Recording.
    // The frames from the `first` one on, so a long run can take the record
    // in pieces.
    std::vector<Frame> frames(size_t first = 0) const;
    // Every fault put on the line since the frames were last cleared, from
    // the `first` one on.
    std::vector<InjectedFault> injectedFaults(size_t first = 0) const;
    std::vector<uint8_t> received() const;  // every byte the host sent, in order
    size_t bytesSent() const;               // every byte the bank put on the line
    void clearFrames();  // forgets the frames, the faults put on them and the bytes received
    // Waits (real time) until at least n frames were decoded.
    bool waitForFrames(size_t n, int timeoutMs) const;

    // For a clock that lets time pass only while the bank has nothing to
    // do, so a loaded machine never turns a slow reply into a time-out:
    // a count that changes whenever the bank takes bytes in or puts bytes
    // out, and whether host bytes are waiting, being taken in or answered.
    uint64_t activity() const;
    bool busy() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace sim
