#pragma once
namespace sim {

// The output rate the terminal behind `fd` is set to, in baud, standard or
// not; 0 when it cannot be read.
int lineRateOf(int fd);

}  // namespace sim
