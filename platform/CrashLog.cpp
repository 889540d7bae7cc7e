#include "CrashLog.h"

#include <QFile>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace platform {

namespace {

constexpr int FatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int StackFrames = 64;

// Set before any handler can run: a signal handler may not allocate.
std::array<char, 4096> logPath{};
std::array<char, 256> logTitle{};
// The first report wins: an uncaught exception ends in abort(), whose
// signal must not report the same death a second time.
std::atomic<bool> reported{false};
// A stack overflow leaves no stack for the handler: it runs on its own.
std::array<char, 64 * 1024> handlerStack{};

template <size_t N>
void copyText(std::array<char, N>& target, const QByteArray& text)
{
    const size_t length = std::min(static_cast<size_t>(text.size()), N - 1);
    std::memcpy(target.data(), text.constData(), length);
    target[length] = '\0';
}

// From here to onSignal only async-signal-safe calls: the report is
// written from inside a signal handler.

void put(int fd, const char* text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(fd, text, left);
        if (written <= 0)
            return;
        text += written;
        left -= static_cast<size_t>(written);
    }
}

void putNumber(int fd, long long value, int width)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && count < 20);
    while (count < width && count < 20)
        digits[count++] = '0';
    char text[24];
    for (int i = 0; i < count; ++i)
        text[i] = digits[count - 1 - i];
    text[count] = '\0';
    put(fd, text);
}

// "yyyy-mm-dd hh:mm:ss UTC" by arithmetic alone (the calendar functions
// of the C library are not safe in a signal handler).
void putTimeStamp(int fd)
{
    const long long now = static_cast<long long>(std::time(nullptr));
    long long days = now / 86400;
    const long long seconds = now % 86400;
    // Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
    days += 719468;
    const long long era = days / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long monthIndex = (5 * dayOfYear + 2) / 153;
    const long long day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const long long month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    putNumber(fd, year, 4);
    put(fd, "-");
    putNumber(fd, month, 2);
    put(fd, "-");
    putNumber(fd, day, 2);
    put(fd, " ");
    putNumber(fd, seconds / 3600, 2);
    put(fd, ":");
    putNumber(fd, seconds / 60 % 60, 2);
    put(fd, ":");
    putNumber(fd, seconds % 60, 2);
    put(fd, " UTC");
}

void writeReport(const char* what, const char* detail)
{
    if (reported.exchange(true) || logPath[0] == '\0')
        return;
    const int fd = ::open(logPath.data(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    put(fd, "==== ");
    put(fd, logTitle.data());
    put(fd, " ==== ");
    putTimeStamp(fd);
    put(fd, "\n");
    put(fd, what);
    put(fd, ": ");
    put(fd, detail);
    put(fd, "\nCall stack:\n");
    void* frames[StackFrames];
    backtrace_symbols_fd(frames, backtrace(frames, StackFrames), fd);
    put(fd, "\n");
    ::close(fd);
}

const char* signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV (invalid memory access)";
    case SIGBUS:
        return "SIGBUS (bus error)";
    case SIGILL:
        return "SIGILL (illegal instruction)";
    case SIGFPE:
        return "SIGFPE (arithmetic fault)";
    case SIGABRT:
        return "SIGABRT (abort)";
    default:
        return "signal";
    }
}

void onSignal(int signal)
{
    writeReport("Fatal signal", signalName(signal));
    // The handler was reset on entry: the signal now ends the program as it
    // would have without the log (core dump included).
    ::raise(signal);
}

void onTerminate()
{
    std::string detail = "terminate called without an active exception";
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& error) {
            detail = error.what();
        } catch (...) {
            detail = "an exception of unknown type";
        }
    }
    writeReport("Uncaught exception", detail.c_str());
    std::abort();
}

}  // namespace

void InstallCrashLog(const QString& logFile, const QString& title)
{
    copyText(logPath, QFile::encodeName(logFile));
    copyText(logTitle, title.toLocal8Bit());
    // backtrace() loads the unwinder on its first call, which must not
    // happen inside a signal handler.
    void* frame = nullptr;
    backtrace(&frame, 1);

    stack_t stack{};
    stack.ss_sp = handlerStack.data();
    stack.ss_size = handlerStack.size();
    sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    for (int signal : FatalSignals)
        sigaction(signal, &action, nullptr);
    std::set_terminate(onTerminate);
}

}  // namespace platform
