#pragma once
// The simulated bank's state, shared by its serving thread and the calls
// that set up and read back its nodes.
#include "Bank.h"
#include "FrameCodec.h"
#include "Programmer.h"
#include "ProjectStore.h"
#include "PseudoTerminal.h"

#include <array>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace sim {

namespace bank {

constexpr int ScannerPorts = 4;

struct Scanner {
    std::deque<std::string> codes;
    std::string reading;
    bool silent = false;
};

struct Node {
    bool multiplexer = false;
    Programmer programmer;
    std::map<uint8_t, std::vector<uint8_t>> fixedReplies;
    ProjectStore store;
    // The data block of the last LOAD_CONFIG, which the flash test reads.
    std::vector<uint8_t> loadedConfig;
    bool textMode = false;
    // Unplugged or switched off: hears nothing until brought back, by a
    // call or at the time set (none: only by a call).
    bool silent = false;
    std::optional<std::chrono::steady_clock::time_point> silentUntil;
    // Falls silent at a page write: the writes it takes first, and for how
    // long (0: until brought back).
    struct SilenceAtPageWrite {
        int after = 0;
        int ms = 0;
    };
    std::optional<SilenceAtPageWrite> silenceAtPageWrite;
    std::deque<FaultSpec> faults;
    std::deque<FaultSpec> faultScript;
    // A frame received damaged is answered with NAK.
    bool nakDamaged = false;
    // The share of the frames it refuses, and the draws that pick them.
    double refusals = 0;
    std::mt19937 refusalDraws;
    // A reply held back until the node's next request.
    std::optional<std::vector<uint8_t>> heldReply;
    // The node's earlier replies, as it meant to send them, the last one
    // last: a stale copy is one of these.
    std::deque<std::vector<uint8_t>> earlierReplies;
    // When the last reply the bank holds for the node is due: a node's
    // replies leave in the order it made them.
    std::chrono::steady_clock::time_point lastDue;
    std::array<Scanner, ScannerPorts> scanners;
    // A multiplexer whose scanners read numbered codes when none is queued.
    std::string codePrefix;
    int codesNumbered = 0;
};

// Bytes for the host, once the input that caused them was taken in.
struct Outgoing {
    std::vector<uint8_t> bytes;
    int delayMs = 0;
    // The node that sends them (0: none in particular), and how late they
    // come while the bank goes on serving the others.
    char node = 0;
    int lateMs = 0;
};

// A reply the bank holds until it is due, while it serves the other nodes.
struct Scheduled {
    std::chrono::steady_clock::time_point due;
    std::vector<uint8_t> bytes;
};

}  // namespace bank

struct Bank::State {
    using Node = bank::Node;
    using Outgoing = bank::Outgoing;
    using Scanner = bank::Scanner;
    using Scheduled = bank::Scheduled;

    explicit State(Options options) : options(options) {}

    Node& nodeAt(char address);
    // Whether the node hears nothing now: one unplugged for a while comes
    // back once its time is up.
    static bool hearsNothing(Node& node);
    // Whether the node falls silent at this frame, a page write it was set
    // to fall silent at (noted for the node at `address`).
    bool fallsSilentAt(Node& node, char address, const Frame& frame);
    Scanner& scanner(char multiplexer, int port);
    void addNode(char address, bool multiplexer);

    // Runs on the bank's thread, from construction to destruction.
    void serve();
    void answerHost(const std::vector<uint8_t>& bytes);
    // Puts the replies that are due on the line.
    void sendDue();
    // Puts bytes on the line at the bank's pace.
    void put(const std::vector<uint8_t>& bytes);
    // The earliest time a held-back reply is due; none while there is none.
    std::optional<std::chrono::steady_clock::time_point> nextDue() const;
    // Takes the host's bytes in; what to answer, in order. Needs the mutex.
    std::vector<Outgoing> takeIn(const std::vector<uint8_t>& bytes);
    void collectText(uint8_t byte, std::vector<Outgoing>& out);
    // What to answer the frame with: nothing, its reply, or more frames
    // where a fault puts the line out of step.
    void answer(const Frame& frame, std::vector<Outgoing>& out);
    // The reply as the fault leaves it, out of step with the request
    // where the fault is one of those kinds.
    void reply(Node& node, char address, const std::vector<uint8_t>& data, const std::optional<FaultSpec>& fault,
               int workedMs, std::vector<Outgoing>& out);
    // Whether a broadcast was lost for every node: a chosen page or the noise.
    bool lostWithoutTrace(const Frame& frame);
    // Whether the host's frame reached the node damaged: the noise, or for
    // a broadcast a queued fault.
    bool damagedOnArrival(Node& node, const Frame& frame);
    // The step of the node's fault sequence that spoils this frame, if its
    // turn has come; counts the frame towards the step.
    static std::optional<FaultSpec> scriptedFault(Node& node, const Frame& frame);
    // The fault that spoils the node's reply to the command: a queued one or the noise.
    std::optional<FaultSpec> replyFault(Node& node, const Frame& frame, const std::vector<uint8_t>& reply);
    // What a programmer answers to a frame it received damaged: nothing, or NAK.
    static std::optional<Outgoing> damagedAnswer(const Node& node, char address);
    // Notes a fault put on the frame just decoded, for the node at `address`.
    void noteFault(char address, uint8_t command, Fault kind);
    // Whether the node hears the frame at the rate the host's end of the
    // line ran at when it came: always, unless the nodes keep their own rates.
    bool hearsAtLineRate(const Node& node) const;
    // Whether the node loses its power at this broadcast, or refuses it, as
    // the step of its fault sequence says: then it carries it out no
    // further, and leaves no trace of it (one that lost its power starts
    // again from its power-on state once its time is up).
    bool scriptedForBroadcast(Node& node, char address, const Frame& frame);
    // The node loses its power at the frame: what a page write got of the
    // page stays, and it starts again from its power-on state once the
    // fault's time is up.
    void losePower(Node& node, const Frame& frame, const FaultSpec& fault);
    // Whether the node refuses the frame (its share of refusals).
    bool refuses(Node& node, char address, const Frame& frame);
    // Carries the command out on the node; the data it answers with.
    std::vector<uint8_t> carryOut(Node& node, const Frame& frame);
    std::vector<uint8_t> passthroughRead(Node& node, const std::vector<uint8_t>& data);
    std::vector<uint8_t> passthroughWrite(Node& node, const std::vector<uint8_t>& data);

    const Options options;
    PseudoTerminal terminal;
    mutable std::mutex mutex;
    mutable std::condition_variable framesDecoded;
    std::map<char, Node> nodes;
    CommandDecoder decoder;
    std::string textTail;  // the last bytes the nodes in text mode heard
    std::vector<Frame> frames;
    std::vector<InjectedFault> injected;
    std::vector<uint8_t> received;
    std::atomic<size_t> sent{0};
    // The serving thread's pace, and the pace a rate change asked for; it
    // takes effect once the replies to the change are on the line.
    int paceBaud = options.baud;
    int nextPaceBaud = 0;
    std::atomic<uint64_t> activity{0};
    std::atomic<bool> working{false};
    // Replies held back until they are due (late ones, and those a node
    // sends after them); the serving thread's alone.
    std::vector<Scheduled> scheduled;
    LineNoise noise;
    std::mt19937 noiseDraws;
    size_t noiseFaults = 0;
    // The nodes hear only at their own line rate; the rate the host's end
    // ran at when the bytes being taken in came.
    bool ownLineRates = false;
    int lineRate = 0;
    // Broadcast page writes still to be lost, by page.
    std::map<uint16_t, int> lostBroadcastPages;
    std::thread thread;
};

}  // namespace sim
