#include "OwnProcessors.h"

#include <sched.h>

namespace sim {

namespace {

// The calling thread may run on every processor from `first` on; the
// kernel keeps those that exist, and refuses a set with none, which leaves
// the thread where it is.
void allowProcessorsFrom(int first)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    for (int cpu = first; cpu < CPU_SETSIZE; ++cpu)
        CPU_SET(cpu, &allowed);
    sched_setaffinity(0, sizeof allowed, &allowed);
}

}  // namespace

void keepOffFirstProcessor()
{
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || !CPU_ISSET(0, &allowed))
        return;
    allowProcessorsFrom(1);
}

void runOnAnyProcessor()
{
    allowProcessorsFrom(0);
}

}  // namespace sim
