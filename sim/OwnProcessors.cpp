#include "OwnProcessors.h"

#include <sched.h>

namespace sim {

void keepOffFirstProcessor()
{
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || !CPU_ISSET(0, &allowed))
        return;
    // Every other processor; the kernel keeps those that exist, and refuses
    // a set with none, which leaves the thread where it is.
    cpu_set_t others;
    CPU_ZERO(&others);
    for (int cpu = 1; cpu < CPU_SETSIZE; ++cpu)
        CPU_SET(cpu, &others);
    sched_setaffinity(0, sizeof others, &others);
}

}  // namespace sim
