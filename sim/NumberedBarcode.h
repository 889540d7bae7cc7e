#pragma once
// The codes a simulated scanner reads by itself when nobody queued one:
// the prefix and a six-digit running number, so each unit gets its own.
#include <string>

namespace sim {

inline std::string numberedBarcode(const std::string& prefix, int number)
{
    const std::string digits = std::to_string(number);
    return prefix + std::string(digits.size() < 6 ? 6 - digits.size() : 0, '0') + digits;
}

}  // namespace sim
