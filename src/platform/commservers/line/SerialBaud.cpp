// Rates outside the termios constants (14400, 56000) through termios2; apart from the rest because its
// kernel header cannot be included beside <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace platform::commservers {

bool SetSerialRateExactly(int fd, int rate)
{
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    t.c_cflag &= ~CBAUD;
    t.c_cflag |= BOTHER;
    t.c_ispeed = t.c_ospeed = static_cast<speed_t>(rate);
    return ioctl(fd, TCSETS2, &t) == 0;
}

} // namespace platform::commservers
