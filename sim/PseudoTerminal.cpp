#include "PseudoTerminal.h"

#include "LineRate.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

int check(int result, const char* what)
{
    if (result < 0)
        throw std::system_error(errno, std::generic_category(), what);
    return result;
}

void closeOnExec(int fd)
{
    check(fcntl(fd, F_SETFD, FD_CLOEXEC), "fcntl");
}

}  // namespace

PseudoTerminal::PseudoTerminal()
{
    try {
        master_ = check(posix_openpt(O_RDWR | O_NOCTTY), "posix_openpt");
        closeOnExec(master_);
        check(grantpt(master_), "grantpt");
        check(unlockpt(master_), "unlockpt");
        char name[256];
        if (const int error = ptsname_r(master_, name, sizeof name))
            throw std::system_error(error, std::generic_category(), "ptsname_r");
        path_ = name;

        // Raw, because the host's serial library puts back the settings it
        // found when it closes the port, and a cooked tty would echo our
        // replies back to us.
        slave_ = check(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC), "open");
        termios settings{};
        check(tcgetattr(slave_, &settings), "tcgetattr");
        cfmakeraw(&settings);
        check(tcsetattr(slave_, TCSANOW, &settings), "tcsetattr");

        // A host that stops reading must not block the serving thread for good.
        check(fcntl(master_, F_SETFL, check(fcntl(master_, F_GETFL), "fcntl") | O_NONBLOCK), "fcntl");

        int wake[2];
        check(pipe(wake), "pipe");
        wakeRead_ = wake[0];
        wakeWrite_ = wake[1];
        closeOnExec(wakeRead_);
        closeOnExec(wakeWrite_);
    } catch (...) {
        closeAll();
        throw;
    }
}

PseudoTerminal::~PseudoTerminal()
{
    closeAll();
}

void PseudoTerminal::closeAll()
{
    for (int fd : {master_, slave_, wakeRead_, wakeWrite_}) {
        if (fd >= 0)
            close(fd);
    }
}

void PseudoTerminal::stop()
{
    // The byte is never read, so the pipe stays readable and every later
    // wait ends at once as well.
    if (!stopped_.exchange(true)) {
        const char byte = 0;
        while (::write(wakeWrite_, &byte, 1) < 0 && errno == EINTR) {
        }
    }
}

PseudoTerminal::Wait PseudoTerminal::waitForMaster(short events, const Clock::time_point* deadline)
{
    pollfd fds[2] = {{wakeRead_, POLLIN, 0}, {events != 0 ? master_ : -1, events, 0}};
    for (;;) {
        timespec timeout{};
        if (deadline) {
            const auto left = std::max(Clock::duration::zero(), *deadline - Clock::now());
            const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timeout.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
        }
        const int ready = ppoll(fds, 2, deadline ? &timeout : nullptr, nullptr);
        if (ready < 0 && errno == EINTR)
            continue;
        check(ready, "ppoll");
        if (fds[0].revents != 0)
            return Wait::Stopped;
        return ready == 0 ? Wait::TimedOut : Wait::Ready;
    }
}

bool PseudoTerminal::waitForInput(int timeoutMs)
{
    return waitForInputUntil(Clock::now() + std::chrono::milliseconds(timeoutMs));
}

bool PseudoTerminal::waitForInputUntil(Clock::time_point deadline)
{
    return waitForMaster(POLLIN, &deadline) == Wait::Ready;
}

std::vector<uint8_t> PseudoTerminal::read()
{
    std::vector<uint8_t> bytes(4096);
    const ssize_t count = ::read(master_, bytes.data(), bytes.size());
    bytes.resize(count > 0 ? static_cast<size_t>(count) : 0);
    return bytes;
}

bool PseudoTerminal::inputWaiting() const
{
    // poll() also pushes bytes the kernel still holds on their way to us.
    pollfd fd{master_, POLLIN, 0};
    return ::poll(&fd, 1, 0) == 1 && (fd.revents & POLLIN) != 0;
}

void PseudoTerminal::write(const std::vector<uint8_t>& bytes)
{
    writeAll(bytes.data(), bytes.size());
}

void PseudoTerminal::writeAll(const uint8_t* bytes, size_t count)
{
    std::lock_guard lock(writeMutex_);
    while (count > 0) {
        const ssize_t written = ::write(master_, bytes, count);
        if (written > 0) {
            bytes += written;
            count -= static_cast<size_t>(written);
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (waitForMaster(POLLOUT, nullptr) == Wait::Stopped)
                return;
        } else if (written == 0 || errno != EINTR) {
            return;  // the line is gone; nobody is left to read the rest
        }
    }
}

void PseudoTerminal::writePaced(const std::vector<uint8_t>& bytes, int baud)
{
    const auto start = Clock::now();
    size_t sent = 0;
    while (sent < bytes.size()) {
        // Byte i is due i byte-times after the start.
        const auto elapsed = Clock::now() - start;
        const size_t due = std::min(bytes.size(), static_cast<size_t>(elapsed / wireTime(1, baud)) + 1);
        if (due > sent) {
            writeAll(bytes.data() + sent, due - sent);
            sent = due;
        } else if (!sleepUntil(start + wireTime(sent, baud))) {
            return;
        }
    }
}

bool PseudoTerminal::sleepUntil(Clock::time_point deadline)
{
    // A paced line times its bytes to the microsecond, but the system's
    // sleeps end some tens of microseconds late: sleep to just before the
    // deadline and spin the rest.
    constexpr auto SleepOvershoot = std::chrono::microseconds(80);
    const Clock::time_point wake = deadline - SleepOvershoot;
    if (Clock::now() < wake && waitForMaster(0, &wake) == Wait::Stopped)
        return false;
    while (Clock::now() < deadline) {
        if (stopped_)
            return false;
    }
    return !stopped_;
}

int PseudoTerminal::hostBaud() const
{
    return lineRateOf(slave_);
}

}  // namespace sim
