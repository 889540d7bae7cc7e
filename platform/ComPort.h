#pragma once
// A serial port as the programs use it: raw 8-bit bytes, no flow control, no
// echo or signal characters, polled by its owner on the GUI thread. Waits run
// the event loop, blocked in it until data, a timer or the deadline.
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <vector>

namespace platform {

// Any failure of the port itself.
class EComPortError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The port does not exist or cannot be opened.
class EBadId : public EComPortError {
public:
    using EComPortError::EComPortError;
};

// The port exists but does not accept its settings (most often the rate).
class ERateRefused : public EComPortError {
public:
    using EComPortError::EComPortError;
};

// The open seam: called before every open with the device and the rate; it
// may throw EBadId or ERateRefused as a missing or unwilling port would.
// Tests use it to make one open fail; an empty function removes it.
void SetOpenCheck(std::function<void(const QString& device, int32_t baud)> check);

class ComPort : public QObject {
    Q_OBJECT
public:
    // One tick of the port's timer, the unit of DelayTicks.
    static constexpr uint32_t TickMs = 55;

    explicit ComPort(QObject* owner = nullptr);
    ~ComPort() override;

    // The port as a number ("COM" + n, resolved through PortNames) or as a device.
    int ComNumber() const { return comNumber_; }
    void SetComNumber(int number);
    QString PortName() const { return device_; }
    void SetPortName(const QString& stored);
    // "COM" + n where the port has a number, else the device name.
    QString PortDisplayName() const;

    int32_t Baud() const { return baud_; }
    void SetBaud(int32_t baud);
    QSerialPort::Parity Parity() const { return parity_; }
    void SetParity(QSerialPort::Parity parity);
    int DataBits() const { return dataBits_; }
    void SetDataBits(int bits);
    int StopBits() const { return stopBits_; }
    void SetStopBits(int bits);
    // The time one character takes on the line: start bit, data, parity and
    // stop bits at the rate.
    std::chrono::nanoseconds CharTime() const;

    // Any I/O on a closed port opens it first, as long as this is set.
    bool AutoOpen = true;

    bool Open() const;
    // Opens or closes the port; opening a missing or busy port throws EBadId,
    // a port that refuses the rate ERateRefused.
    void SetOpen(bool open);

    // Input.
    bool CharReady();
    uint8_t GetChar();  // throws EComPortError when no byte is waiting
    int InBuffUsed();
    void FlushInBuffer();
    // Blocks in the event loop until a byte is waiting or ms have passed.
    bool WaitForInput(uint32_t ms);
    // The same without the event loop, for a moment only: for the rest of a
    // reply already on its way, which a pass of the loop would only delay.
    bool WaitForInputBriefly(uint32_t ms);
    // Blocks for the whole time without waking for the port's input, with
    // the event loop running for timers and user input: for bytes that
    // cannot all be on the line before then.
    void WaitWithoutInput(std::chrono::nanoseconds wait);

    // Output.
    void PutBlock(std::span<const uint8_t> bytes);
    void PutString(const QByteArray& text);
    void FlushOutBuffer();
    int64_t OutBuffUsed();
    // Blocks in the event loop until some output drains or ms have passed.
    void WaitForOutput(uint32_t ms);

    // Waits ticks of 55 ms; with processMessages the event loop runs meanwhile.
    void DelayTicks(uint32_t ticks, bool processMessages = true);

    // Data triggers, for a device that sends on its own. As bytes arrive
    // (in the event loop), OnTriggerAvail is told how many came (the handler
    // takes them with GetChar), then OnTriggerData gets the handle of each
    // trigger whose text has arrived. The port opens on the first trigger.
    uint16_t AddDataTrigger(const QByteArray& text, bool ignoreCase);
    void RemoveTrigger(uint16_t handle);
    std::function<void(int count)> OnTriggerAvail;
    std::function<void(uint16_t handle)> OnTriggerData;

private:
    void ensureOpen();
    // Bytes waiting, after taking in what the system holds; with none yet,
    // waits outside the event loop up to waitMs for the first to come.
    qint64 takeWaiting(int waitMs);
    // False when the port cannot be opened; the port says why.
    bool openWaitingForALockBeingReleased();
    // False when the open port refused a setting.
    bool applySettings();
    // Shows the bytes that arrived since the last call to the triggers.
    void dispatchArrivals();

    struct DataTrigger {
        uint16_t handle;
        QByteArray text;
        bool ignoreCase;
        QByteArray recent;  // the last bytes seen, as many as the text has
    };
    std::vector<DataTrigger> triggers_;
    uint16_t lastHandle_ = 0;
    // Waiting bytes the triggers have already seen (taken ones leave the count).
    qint64 seenByTriggers_ = 0;
    // The output queue was found empty and nothing was written since.
    bool outputSeenEmpty_ = false;

    QSerialPort* port_;
    int comNumber_ = 0;
    QString device_;
    int32_t baud_ = 19200;
    QSerialPort::Parity parity_ = QSerialPort::NoParity;
    int dataBits_ = 8;
    int stopBits_ = 1;
};

}  // namespace platform
