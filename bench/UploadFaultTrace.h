#pragma once
// Where an upload's time goes on a noisy line, read from what the simulated
// bank recorded: the line is cut into steps, each beginning with a
// broadcast page write (the pages going out) or with a page read of
// another page or programmer (the check), and a step's time beyond what a
// step without a fault takes is put to the faults the bank put on it, by
// kind and command. Steps that took longer with no fault on them are
// counted apart.
#include "Bank.h"
#include "FaultKindName.h"
#include "link/QVRComs.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

class UploadFaultTrace {
public:
    // Takes in everything the bank recorded of one upload.
    void take(const sim::Bank& bank)
    {
        const std::vector<sim::Frame> frames = bank.frames();
        std::map<size_t, std::vector<sim::Fault>> faultsAt;
        for (const sim::InjectedFault& fault : bank.injectedFaults())
            faultsAt[fault.frame].push_back(fault.kind);
        size_t lastBroadcast = 0;
        for (size_t i = 0; i < frames.size(); ++i)
            if (isBroadcastWrite(frames[i]))
                lastBroadcast = i;
        // The steps: where each begins, and whether it is of the check.
        std::vector<std::pair<size_t, bool>> steps;
        for (size_t i = 0; i < frames.size(); ++i) {
            const bool check = i > lastBroadcast;
            if (!check && isBroadcastWrite(frames[i]))
                steps.push_back({i, false});
            else if (check && frames[i].command == cmd::PAGE_READ
                     && (steps.empty() || !steps.back().second || !samePageRead(frames[steps.back().first], frames[i])))
                steps.push_back({i, true});
        }
        struct Step {
            double seconds;
            bool check;
            std::vector<std::pair<size_t, sim::Fault>> faults;
        };
        std::vector<Step> taken;
        for (size_t s = 0; s + 1 < steps.size(); ++s) {
            Step step{seconds(frames[steps[s + 1].first].at - frames[steps[s].first].at), steps[s].second, {}};
            // A step's faults: on its own frames, and on the reply to the
            // frame just before it (the last frame's reply comes after it).
            for (size_t i = steps[s].first; i < steps[s + 1].first; ++i)
                for (const sim::Fault kind : faultsAt[i])
                    step.faults.push_back({i, kind});
            taken.push_back(std::move(step));
        }
        for (const bool check : {false, true}) {
            std::vector<double> clean;
            for (const Step& step : taken)
                if (step.check == check && step.faults.empty())
                    clean.push_back(step.seconds);
            if (clean.empty())
                continue;
            std::nth_element(clean.begin(), clean.begin() + ptrdiff_t(clean.size() / 2), clean.end());
            const double usual = clean[clean.size() / 2];
            for (const Step& step : taken) {
                if (step.check != check)
                    continue;
                const double extra = std::max(0.0, step.seconds - usual);
                if (step.faults.empty()) {
                    unexplained_ += extra;
                    continue;
                }
                for (const auto& [frame, kind] : step.faults) {
                    Cost& cost = costs_[{check, frames[frame].command, kind}];
                    cost.count += 1;
                    cost.seconds += extra / double(step.faults.size());
                }
            }
        }
    }

    void print() const
    {
        double total = 0;
        size_t faults = 0;
        for (const auto& [key, cost] : costs_) {
            total += cost.seconds;
            faults += cost.count;
        }
        std::printf("  where the faults' time went (%zu faults, %.1f s, %.3f s each; %.1f s more in steps without a fault):\n",
                    faults, total, faults > 0 ? total / double(faults) : 0.0, unexplained_);
        for (const auto& [key, cost] : costs_) {
            const auto& [check, command, kind] = key;
            std::printf("    %-6s %-16s %-15s %5zu faults  %7.1f s  %.3f s each\n", check ? "check" : "upload",
                        qPrintable(TQVRComs::GetCommandName(command)), FaultKindName(kind), cost.count, cost.seconds,
                        cost.seconds / double(cost.count));
        }
    }

private:
    struct Cost {
        size_t count = 0;
        double seconds = 0;
    };

    static bool isBroadcastWrite(const sim::Frame& frame)
    {
        return frame.command == cmd::PAGE_WRITE && frame.address == TQVRComs::BroadcastAddress;
    }
    static bool samePageRead(const sim::Frame& a, const sim::Frame& b)
    {
        return a.command == cmd::PAGE_READ && a.address == b.address && a.data == b.data;
    }
    static double seconds(std::chrono::steady_clock::duration duration)
    {
        return std::chrono::duration<double>(duration).count();
    }

    std::map<std::tuple<bool, uint8_t, sim::Fault>, Cost> costs_;
    double unexplained_ = 0;
};
