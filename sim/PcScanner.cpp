/*
 * Plays a barcode scanner: a thread started by the constructor gathers what the host writes, looks
 * for the trigger and answers it. The other calls come from the caller's thread, and the mutex
 * guards the queue, the flags and the counters they share with it.
 */
#include "PcScanner.h"
#include "NumberedBarcode.h"

namespace sim {

namespace {

constexpr int ReadSliceMs = 50;

std::vector<uint8_t> bytesOf(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace

PcScanner::PcScanner(std::string trigger, char terminator)
    : trigger_(std::move(trigger))
    , terminator_(terminator)
    , thread_([this] { serve(); })
{
}

PcScanner::~PcScanner()
{
    // The loop in serve() ends once the terminal is stopped, so the join has to come second.
    terminal_.stop();
    thread_.join();
}

void PcScanner::queueCode(const std::string& code)
{
    std::lock_guard lock(mutex_);
    codes_.push_back(code);
}

void PcScanner::send(const std::string& text)
{
    terminal_.write(bytesOf(text));
}

void PcScanner::setSilent(bool silent)
{
    std::lock_guard lock(mutex_);
    silent_ = silent;
}

void PcScanner::numberCodes(const std::string& prefix)
{
    std::lock_guard lock(mutex_);
    numberPrefix_ = prefix;
    numbering_ = true;
}

int PcScanner::triggers() const
{
    std::lock_guard lock(mutex_);
    return triggers_;
}

void PcScanner::serve()
{
    std::string heard;
    while (!terminal_.stopped()) {
        if (!terminal_.waitForInput(ReadSliceMs))
            continue;
        const std::vector<uint8_t> bytes = terminal_.read();
        heard.append(bytes.begin(), bytes.end());
        // A trigger may arrive split over two reads, and two may come in one. An empty trigger
        // would be found for ever, hence the test.
        for (size_t at = heard.find(trigger_); !trigger_.empty() && at != std::string::npos; at = heard.find(trigger_)) {
            heard.erase(0, at + trigger_.size());
            std::string answer;
            {
                std::lock_guard lock(mutex_);
                ++triggers_;
                // A silent scanner counts the trigger but uses up no code.
                if (silent_)
                    continue;
                if (!codes_.empty()) {
                    answer = codes_.front();
                    codes_.pop_front();
                } else if (numbering_) {
                    answer = numberedBarcode(numberPrefix_, ++numbered_);
                }
            }
            // Written after the lock is released, so a write holds up no other call.
            terminal_.write(bytesOf(answer + terminator_));
        }
        // What cannot begin a trigger any more is of no use.
        if (heard.size() > trigger_.size())
            heard.erase(0, heard.size() - trigger_.size());
    }
}

}  // namespace sim
