// qvrsim: a bank of simulated programmers on a pseudo-terminal, for trying
// the programs without hardware. Prints the port path, then serves the line
// until interrupted.
#include "Bank.h"
#include "FrameCodec.h"
#include "PcScanner.h"
#include "ProductionLine.h"

#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <pthread.h>
#include <string>
#include <vector>

namespace {

// Turns the command line into an Arguments value and runs the simulated devices it asks for until
// SIGINT or SIGTERM. parse ends the process itself on a bad option or a help request, so serve
// starts from values already checked. serve blocks the two signals, builds the bank, prints the
// port paths and then either sleeps until a signal or wakes every 100 ms to step a production
// line. A usage error exits with status 2, a standard exception out of serve with 1.
constexpr int MaxNodes = 32;

// The initial values are a run without options. An unset optional means that the device is not
// created, and a lineMs of 0 means no operator, which is why --line accepts nothing below 10.
struct Arguments {
    int nodes = 4;
    std::optional<char> multiplexer;
    int baud = 0;
    int lineMs = 0;
    std::optional<std::string> scannerTrigger;
    int noisePercent = 0;
};

const char* const Usage = "usage: qvrsim [--nodes N] [--multiplexer C] [--baud B] [--line MS] [--scanner T] [--noise P]\n"
                          "  --nodes N        programmers at addresses 0, 1, ... (1 to 32, default 4)\n"
                          "  --multiplexer C  a barcode multiplexer at address character C; its scanners read\n"
                          "                   UNIT000001, UNIT000002, ...\n"
                          "  --baud B         pace the replies at B baud (default 0: no pacing)\n"
                          "  --line MS        an operator puts a board on each fixture, takes it off once it is\n"
                          "                   auto-programmed and puts on the next, MS milliseconds a move\n"
                          "  --scanner T      a PC barcode scanner on a second port (printed on the second line):\n"
                          "                   each trigger command T gets a new code SCAN000001, SCAN000002, ...\n"
                          "  --noise P        a noisy line: P percent of each kind of fault on every exchange, both\n"
                          "                   ways: a reply lost, damaged, from a wrong address or cut off (after its\n"
                          "                   command was carried out), and the host's frame damaged (0 to 25,\n"
                          "                   default 0)\n";

// Ends the process instead of throwing, so callers can go on after it as if the check had passed.
[[noreturn]] void fail(const std::string& message)
{
    std::cerr << "qvrsim: " << message << '\n' << Usage;
    std::exit(2);
}

// Both bounds are allowed values. The whole text must be used up: for "12x" stoi stops after 2 of
// 3 characters, and the text is refused.
int number(const std::string& option, const std::string& text, int low, int high)
{
    size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(text, &used);
    } catch (const std::exception&) {
        // A text without digits and a number too large for an int both land here, and get the same
        // message as one out of range.
        used = 0;
    }
    if (used == 0 || used != text.size() || value < low || value > high)
        fail(option + " wants a number from " + std::to_string(low) + " to " + std::to_string(high) + ", not \"" +
             text + "\"");
    return value;
}

Arguments parse(int argc, char** argv)
{
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::cout << Usage;
            std::exit(0);
        }
        // Tested before the value is looked for, so an unknown last argument is reported as
        // unknown, not as lacking a value. A new option must be added here and to the chain below,
        // whose final else relies on only --multiplexer being left.
        if (option != "--nodes" && option != "--multiplexer" && option != "--baud" && option != "--line"
            && option != "--scanner" && option != "--noise")
            fail("unknown argument \"" + option + "\"");
        if (i + 1 == argc)
            fail(option + " needs a value");
        // Steps over the value, so it is not read as an option: in "--nodes --baud" the text
        // "--baud" goes to number, which refuses it. When an option is repeated, the last value
        // stands.
        const std::string value = argv[++i];
        if (option == "--nodes") {
            arguments.nodes = number(option, value, 1, MaxNodes);
        } else if (option == "--baud") {
            arguments.baud = number(option, value, 0, 4'000'000);
        } else if (option == "--noise") {
            arguments.noisePercent = number(option, value, 0, 25);
        } else if (option == "--line") {
            arguments.lineMs = number(option, value, 10, 600'000);
        } else if (option == "--scanner") {
            if (value.empty())
                fail("--scanner wants the scanner's trigger command");
            arguments.scannerTrigger = value;
        } else {
            if (value.size() != 1 || value[0] <= ' ' || value[0] > '~' || value[0] == sim::wire::Broadcast)
                fail("--multiplexer wants one printable address character other than \";\", not \"" + value + "\"");
            arguments.multiplexer = value[0];
        }
    }
    // Waits for the end of the loop because --nodes may come after --multiplexer, and the
    // addresses in use depend on both.
    if (arguments.multiplexer) {
        for (int node = 0; node < arguments.nodes; ++node) {
            if (sim::nodeAddress(node) == *arguments.multiplexer)
                fail(std::string("--multiplexer ") + *arguments.multiplexer + " is already a programmer's address");
        }
    }
    return arguments;
}

int serve(const Arguments& arguments)
{
    // Blocked before the bank's thread starts, so that it inherits the mask
    // and the signals reach the sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    sim::Bank bank(sim::Options{arguments.baud});
    for (int node = 0; node < arguments.nodes; ++node)
        bank.addProgrammer(sim::nodeAddress(node));
    if (arguments.multiplexer) {
        bank.addMultiplexer(*arguments.multiplexer);
        bank.numberBarcodes(*arguments.multiplexer, "UNIT");
    }

    // A percentage becomes a fraction: 5 gives 0.05.
    const double noise = arguments.noisePercent / 100.0;
    bank.setLineNoise({noise, noise, 1});

    // endl flushes, so a program reading this through a pipe gets the path at once, not when the
    // simulator ends.
    std::cout << bank.portPath() << std::endl;
    // Declared outside the if so that the scanner lives until serve returns, not just until its
    // path is printed.
    std::optional<sim::PcScanner> scanner;
    if (arguments.scannerTrigger) {
        scanner.emplace(*arguments.scannerTrigger);
        scanner->numberCodes("SCAN");
        std::cout << scanner->portPath() << std::endl;
    }

    if (arguments.lineMs == 0) {
        int caught = 0;
        sigwait(&stopSignals, &caught);
        return 0;
    }
    std::vector<char> programmers;
    for (int node = 0; node < arguments.nodes; ++node)
        programmers.push_back(sim::nodeAddress(node));
    sim::ProductionLine line(bank, programmers, std::chrono::milliseconds(arguments.lineMs), sim::ProductionLine::Clock::now());
    const timespec tick{0, 100'000'000};
    // A timeout returns -1 and leads to a step; a stop signal returns its positive number and ends
    // the loop.
    while (sigtimedwait(&stopSignals, nullptr, &tick) < 0)
        line.step(sim::ProductionLine::Clock::now());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const Arguments arguments = parse(argc, argv);
    try {
        return serve(arguments);
    } catch (const std::exception& error) {
        std::cerr << "qvrsim: " << error.what() << '\n';
        return 1;
    }
}
