#pragma once
// The link pins its program to the first processor, as the production PC
// wants it. Every program of the suite does that, so on a shared machine the
// queue on that processor, not the link, would set a benchmark's figures: a
// benchmark lets its thread run on any processor again once its link is made.
#include <sched.h>

inline void runOnAnyProcessor()
{
    cpu_set_t all;
    CPU_ZERO(&all);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        CPU_SET(cpu, &all);
    sched_setaffinity(0, sizeof all, &all);
}
