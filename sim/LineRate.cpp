// Kept apart: the kernel's termios2, which holds any rate as a number,
// cannot share a file with the C library's termios.
#include "LineRate.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace sim {

int lineRateOf(int fd)
{
    struct termios2 settings {};
    if (ioctl(fd, TCGETS2, &settings) != 0)
        return 0;
    return static_cast<int>(settings.c_ospeed);
}

}  // namespace sim
