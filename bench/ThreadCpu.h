#pragma once
// The processor time the calling thread has used: the benchmarks' measure
// of what the host spends while it waits for the line.
#include <ctime>

inline double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}
