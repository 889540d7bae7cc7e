#pragma once
// What a simulated bank's line carried since the meter was made: every byte
// both ways, escapes included, and the time those bytes need on the wire at
// 10 bits a byte. The benchmarks' measure of the wire's limit.
#include "Bank.h"

#include <cstddef>

class LineMeter {
public:
    explicit LineMeter(const sim::Bank& bank)
        : bank_(bank)
        , start_(carried())
    {
    }

    size_t bytes() const { return carried() - start_; }
    double seconds(int baud) const { return static_cast<double>(bytes()) * 10.0 / baud; }

private:
    size_t carried() const { return bank_.received().size() + bank_.bytesSent(); }

    const sim::Bank& bank_;
    const size_t start_;
};
