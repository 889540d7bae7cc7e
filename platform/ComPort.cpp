#include "ComPort.h"

#include "EventLoop.h"
#include "PortNames.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#include <thread>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

std::function<void(const QString&, int32_t)>& openCheck()
{
    static std::function<void(const QString&, int32_t)> check;
    return check;
}

}  // namespace

void SetOpenCheck(std::function<void(const QString& device, int32_t baud)> check)
{
    openCheck() = std::move(check);
}

ComPort::ComPort(QObject* owner)
    : QObject(owner)
    , port_(new QSerialPort(this))
{
    connect(port_, &QIODevice::readyRead, this, &ComPort::dispatchArrivals);
}

ComPort::~ComPort() = default;

void ComPort::SetComNumber(int number)
{
    comNumber_ = number;
    device_ = PortDeviceForNumber(number);
    port_->setPortName(device_);
}

void ComPort::SetPortName(const QString& stored)
{
    comNumber_ = PortNumberOf(stored);
    device_ = PortDevice(stored);
    port_->setPortName(device_);
}

QString ComPort::PortDisplayName() const
{
    return comNumber_ > 0 ? QStringLiteral("COM%1").arg(comNumber_) : device_;
}

void ComPort::SetBaud(int32_t baud)
{
    baud_ = baud;
    applySettings();
}

void ComPort::SetParity(QSerialPort::Parity parity)
{
    parity_ = parity;
    applySettings();
}

void ComPort::SetDataBits(int bits)
{
    dataBits_ = bits;
    applySettings();
}

void ComPort::SetStopBits(int bits)
{
    stopBits_ = bits;
    applySettings();
}

bool ComPort::applySettings()
{
    if (!port_->isOpen())
        return true;
    bool accepted = port_->setBaudRate(baud_);
    accepted = port_->setParity(parity_) && accepted;
    accepted = port_->setDataBits(static_cast<QSerialPort::DataBits>(dataBits_)) && accepted;
    accepted = port_->setStopBits(stopBits_ == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop) && accepted;
    accepted = port_->setFlowControl(QSerialPort::NoFlowControl) && accepted;
    return accepted;
}

bool ComPort::Open() const
{
    return port_->isOpen();
}

void ComPort::SetOpen(bool open)
{
    if (!open) {
        if (port_->isOpen())
            port_->close();
        seenByTriggers_ = 0;
        outputSeenEmpty_ = false;
        return;
    }
    if (port_->isOpen())
        return;
    if (device_.isEmpty())
        throw EBadId("No serial port is configured");
    if (openCheck())
        openCheck()(device_, baud_);
    if (!openWaitingForALockBeingReleased()) {
        const QString reason = port_->errorString();
        port_->clearError();
        throw EBadId(QStringLiteral("Serial port %1 cannot be opened: %2").arg(PortDisplayName(), reason).toStdString());
    }
    // QSerialPort puts the line into raw mode (no echo, no signal or flow
    // characters, 8-bit clean), so 0x03, 0x04, 0x11 and 0x13 travel as data.
    if (!applySettings()) {
        const QString reason = port_->errorString();
        port_->clearError();
        port_->close();
        throw ERateRefused(QStringLiteral("Serial port %1 does not accept %2 baud: %3")
                               .arg(PortDisplayName())
                               .arg(baud_)
                               .arg(reason)
                               .toStdString());
    }
}

bool ComPort::openWaitingForALockBeingReleased()
{
    // Ports are reserved with lock files here, and a program that closes a
    // port removes its lock file only after it has let the device go: a port
    // released a moment ago can still look reserved. Such a port is tried
    // again for a while before it is called busy.
    constexpr auto LockReleaseWait = std::chrono::seconds(2);
    constexpr auto RetryInterval = std::chrono::milliseconds(10);
    const auto giveUp = std::chrono::steady_clock::now() + LockReleaseWait;
    while (!port_->open(QIODevice::ReadWrite)) {
        if (port_->error() != QSerialPort::PermissionError || std::chrono::steady_clock::now() >= giveUp)
            return false;
        port_->clearError();
        std::this_thread::sleep_for(RetryInterval);
    }
    return true;
}

void ComPort::ensureOpen()
{
    if (port_->isOpen())
        return;
    if (!AutoOpen)
        throw EComPortError(QStringLiteral("Serial port %1 is not open").arg(PortDisplayName()).toStdString());
    SetOpen(true);
}

bool ComPort::CharReady()
{
    return InBuffUsed() > 0;
}

int ComPort::InBuffUsed()
{
    // Without waiting, so a poll sees bytes even before the event loop has
    // run the port's notifier.
    return static_cast<int>(takeWaiting(0));
}

qint64 ComPort::takeWaiting(int waitMs)
{
    ensureOpen();
    // The wait returns at once for bytes the system already holds.
    if (port_->bytesAvailable() == 0)
        port_->waitForReadyRead(waitMs);
    return port_->bytesAvailable();
}

uint8_t ComPort::GetChar()
{
    ensureOpen();
    char byte = 0;
    if (!port_->getChar(&byte))
        throw EComPortError(QStringLiteral("No character waiting on %1").arg(PortDisplayName()).toStdString());
    if (seenByTriggers_ > 0)
        --seenByTriggers_;
    return static_cast<uint8_t>(byte);
}

void ComPort::FlushInBuffer()
{
    if (port_->isOpen())
        port_->clear(QSerialPort::Input);
    seenByTriggers_ = 0;
}

std::chrono::nanoseconds ComPort::CharTime() const
{
    const int bits = 1 + dataBits_ + (parity_ == QSerialPort::NoParity ? 0 : 1) + stopBits_;
    return std::chrono::nanoseconds(int64_t{bits} * 1'000'000'000 / std::max(1, baud_));
}

void ComPort::WaitWithoutInput(std::chrono::nanoseconds wait)
{
    using namespace std::chrono;
    const auto end = steady_clock::now() + wait;
    // The event loop's timers count whole milliseconds and may fire late:
    // they take all but the last stretch, a plain sleep ends it on time.
    constexpr auto PreciseStretch = 2ms;
    if (wait > PreciseStretch) {
        // The port's read notifier (a child of the port) would wake the loop
        // for every few bytes of the reply; QSerialPort offers no other way
        // to hold it. Without one found the wait still works, only less quietly.
        QSocketNotifier* reads = nullptr;
        for (QSocketNotifier* notifier : port_->findChildren<QSocketNotifier*>()) {
            if (notifier->type() == QSocketNotifier::Read && notifier->isEnabled())
                reads = notifier;
        }
        if (reads)
            reads->setEnabled(false);
        QEventLoop loop;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(duration_cast<milliseconds>(wait - PreciseStretch));
        loop.exec();
        if (reads)
            reads->setEnabled(true);
    }
    std::this_thread::sleep_until(end);
}

bool ComPort::WaitForInput(uint32_t ms)
{
    if (CharReady())
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(port_, &QIODevice::readyRead, &loop, &QEventLoop::quit);
    deadline.start(std::chrono::milliseconds(ms));
    loop.exec();
    return CharReady();
}

bool ComPort::WaitForInputBriefly(uint32_t ms)
{
    return takeWaiting(static_cast<int>(ms)) > 0;
}

void ComPort::PutBlock(std::span<const uint8_t> bytes)
{
    ensureOpen();
    outputSeenEmpty_ = false;
    // With nothing queued before them the bytes go straight to the line:
    // the port's own queue would first wake the event loop to arm its write
    // notifier and again to disarm it, for every request.
    size_t direct = 0;
    if (port_->bytesToWrite() == 0) {
        const ssize_t written = ::write(static_cast<int>(port_->handle()), bytes.data(), bytes.size());
        if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            throw EComPortError(QStringLiteral("Write to %1 failed: %2").arg(PortDisplayName(), QString::fromLocal8Bit(strerror(errno))).toStdString());
        direct = written > 0 ? static_cast<size_t>(written) : 0;
    }
    if (direct == bytes.size())
        return;
    const auto rest = bytes.subspan(direct);
    const auto written = port_->write(reinterpret_cast<const char*>(rest.data()), static_cast<qint64>(rest.size()));
    if (written != static_cast<qint64>(rest.size()))
        throw EComPortError(QStringLiteral("Write to %1 failed: %2").arg(PortDisplayName(), port_->errorString()).toStdString());
    port_->flush();
}

void ComPort::PutString(const QByteArray& text)
{
    PutBlock(std::span(reinterpret_cast<const uint8_t*>(text.constData()), static_cast<size_t>(text.size())));
}

void ComPort::FlushOutBuffer()
{
    if (port_->isOpen())
        port_->clear(QSerialPort::Output);
}

int64_t ComPort::OutBuffUsed()
{
    if (!port_->isOpen())
        return 0;
    // Only this port writes to the line, so a queue seen empty stays empty
    // until the next write: no need to ask the system again before a send.
    if (outputSeenEmpty_)
        return 0;
    int queued = 0;
    if (ioctl(static_cast<int>(port_->handle()), TIOCOUTQ, &queued) != 0)
        queued = 0;
    const int64_t used = port_->bytesToWrite() + queued;
    outputSeenEmpty_ = used == 0;
    return used;
}

void ComPort::WaitForOutput(uint32_t ms)
{
    if (port_->bytesToWrite() > 0)
        port_->flush();
    QEventLoop loop;
    QTimer::singleShot(std::chrono::milliseconds(ms), &loop, &QEventLoop::quit);
    connect(port_, &QIODevice::bytesWritten, &loop, &QEventLoop::quit);
    loop.exec();
}

uint16_t ComPort::AddDataTrigger(const QByteArray& text, bool ignoreCase)
{
    ensureOpen();
    // Handles count from 1 and skip any still in use, also after the wrap.
    do
        ++lastHandle_;
    while (lastHandle_ == 0
           || std::any_of(triggers_.begin(), triggers_.end(), [&](const DataTrigger& t) { return t.handle == lastHandle_; }));
    triggers_.push_back({lastHandle_, ignoreCase ? text.toUpper() : text, ignoreCase, QByteArray()});
    return lastHandle_;
}

void ComPort::RemoveTrigger(uint16_t handle)
{
    std::erase_if(triggers_, [handle](const DataTrigger& t) { return t.handle == handle; });
}

void ComPort::dispatchArrivals()
{
    const qint64 waiting = port_->bytesAvailable();
    if (waiting <= seenByTriggers_ || (triggers_.empty() && !OnTriggerAvail)) {
        seenByTriggers_ = std::min(seenByTriggers_, waiting);
        return;
    }
    const QByteArray fresh = port_->peek(waiting).mid(seenByTriggers_);
    seenByTriggers_ = waiting;
    std::vector<uint16_t> fired;
    for (DataTrigger& trigger : triggers_) {
        for (const char byte : fresh) {
            trigger.recent += trigger.ignoreCase ? QByteArray(1, byte).toUpper() : QByteArray(1, byte);
            if (trigger.recent.size() > trigger.text.size())
                trigger.recent.remove(0, 1);
            if (trigger.recent == trigger.text) {
                fired.push_back(trigger.handle);
                trigger.recent.clear();
            }
        }
    }
    // Handlers may take bytes, remove triggers or close the port: they run
    // after the scan, on copies.
    if (OnTriggerAvail)
        OnTriggerAvail(static_cast<int>(fresh.size()));
    for (const uint16_t handle : fired) {
        if (OnTriggerData)
            OnTriggerData(handle);
    }
}

void ComPort::DelayTicks(uint32_t ticks, bool processMessages)
{
    if (processMessages)
        WaitWithEvents(ticks * TickMs);
    else
        Sleep(ticks * TickMs);
}

}  // namespace platform
