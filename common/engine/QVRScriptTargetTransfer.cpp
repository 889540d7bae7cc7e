// What the target write, read and verify share: the start and length words,
// the programmer's address pointer, the block sizes, the tries of a block
// and the write image. Their ranges and Intel HEX sources are reckoned in
// engine/TargetRange.h.
#include "engine/QVRScript.h"

#include "EventLoop.h"
#include "IntConvert.h"
#include "engine/ProgrammerStates.h"
#include "link/LinkSettingsGuard.h"

#include <algorithm>
#include <new>

namespace {

constexpr int64_t MinWriteImage = 4096;
constexpr int64_t WriteImageSpare = 512;
// The pause between two polls of a busy programmer: it has the line's
// time for its work, and the other programmers the line's capacity.
constexpr uint32_t BusyPollPauseMs = 5;

bool pointAt(TQVRComs& link, char address, int64_t page, uint8_t& error)
{
    const uint8_t data[] = {static_cast<uint8_t>(page >> 8), static_cast<uint8_t>(page & 0xFF)};
    return link.WaitForAck(cmd::KISP_SET_ADDRESS, address, data, error);
}

}  // namespace

int TQVRScript::SetBlockSize(int code, int alignment)
{
    switch (code) {
    case cmd::KISP_FLASH_WRITE:
    case cmd::KISP_FLASH_READ:
    case cmd::KISP_POLLED_FLASH_WRITE:
        return alignment > 2 ? alignment : 64;
    case cmd::KISP_EEPROM_WRITE:
    case cmd::KISP_EEPROM_READ:
    case cmd::KISP_POLLED_EEPROM_WRITE:
        return alignment <= 1 ? 64 : std::min(alignment, 128);
    default:
        return 64;
    }
}

int TQVRScript::GetFastCommand(int code, int block, int blocks)
{
    // `blocks` counts one more than the whole blocks: the last one or two
    // always go with the normal command.
    if (block >= blocks - 2)
        return code;
    if (code == cmd::KISP_FLASH_WRITE)
        return cmd::FAST_COMMS_KISP_FLASH_WRITE;
    if (code == cmd::KISP_EEPROM_WRITE)
        return cmd::FAST_COMMS_KISP_EEPROM_WRITE;
    return code;
}

bool TQVRScript::CreateWriteBuffer(int QVR, int64_t size, QString& message)
{
    std::vector<uint8_t>& image = WriteBuffer[QVR];
    int64_t erased = std::max<int64_t>(size, 0);
    if (static_cast<int64_t>(image.size()) < size) {
        erased = std::max(size, MinWriteImage);
        try {
            image.resize(static_cast<size_t>(erased + WriteImageSpare));
        } catch (const std::bad_alloc&) {
            message = QStringLiteral("Failed to create write data buffer.");
            return false;
        }
    }
    if (image.empty()) {
        message = QStringLiteral("Failed to open create write data buffer.");
        return false;
    }
    std::fill_n(image.begin(), erased, 0xFF);
    return true;
}

bool TQVRScript::transferNumber(int QVR, const QByteArray& word, const TransferNumberTexts& texts, int64_t& value,
                                QString& message)
{
    if (word.isEmpty()) {
        message = QString::fromLatin1(texts.missing);
        return false;
    }
    std::optional<int64_t> number = platform::TryStrToInt64(word);
    if (!number || *number < 0) {
        QString stored;
        if (!GetWriteData(QVR, stored, QString::fromLatin1(word))) {
            message = QString::fromLatin1(texts.notInDb) + QString::fromLatin1(word) + QStringLiteral(" in DB");
            return false;
        }
        number = platform::TryStrToInt64(stored.toLatin1());
    }
    if (!number || *number < 0) {
        message = QString::fromLatin1(texts.invalid);
        return false;
    }
    value = *number;
    return true;
}

bool TQVRScript::setAddressPointer(int QVR, const TargetRange& range, int alignment, QString& message)
{
    const char address = StatusPanels[QVR]->AddressChar();
    const auto point = [&](uint8_t& error) { return pointAt(*Coms, address, range.alignedStart / alignment, error); };
    uint8_t error = 0;
    if (exchangeOnTarget(QVR, {}, point, error))
        return true;
    message = QStringLiteral("Failed to Set Address Pointer!");
    return false;
}

bool TQVRScript::exchangeOnTarget(int QVR, const TargetRetry& retry, const std::function<bool(uint8_t& error)>& exchange,
                                  uint8_t& error)
{
    const int tries = retry.repeatable ? Coms->Attempts : std::min(Coms->Attempts, 1);
    const char address = StatusPanels[QVR]->AddressChar();
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (attempt > 0 && (!waitForHostDrivenMode(QVR) || (retry.page && !pointAt(*Coms, address, *retry.page, error))))
            return false;
        LinkSettingsGuard oneTry(*Coms);
        Coms->Attempts = 1;
        if (exchange(error))
            return true;
    }
    return false;
}

bool TQVRScript::waitForHostDrivenMode(int QVR)
{
    // A transfer lets a block take a second for its reply; a status poll
    // answers at once, and a lost one is asked again, so the polls wait
    // only as long as the line's own polls do (the time-out the transfer
    // saved). The programmer counts as silent only once it has said nothing
    // for the link's tries and for as long as the exchange itself would
    // have waited, so short polls never give up on it sooner.
    LinkSettingsGuard restore(*Coms);
    const uint32_t silenceLimitMs = Coms->Timeout;
    if (Coms->Timeout >= TransferMinTimeoutMs && ScriptTimeout > 0)
        Coms->Timeout = std::min(Coms->Timeout, static_cast<uint32_t>(ScriptTimeout));
    const TZorq& tile = *StatusPanels[QVR];
    const uint32_t start = platform::GetTickCount();
    const int silentLimit = std::max(1, Coms->Attempts);
    int silent = 0;
    uint32_t lastAnswer = start;
    for (;;) {
        if (GetSystemStatus(QVR, false)) {
            silent = 0;
            lastAnswer = platform::GetTickCount();
            if (tile.GetSystemStatus() == KeldIspMode)
                return true;
            // A programmer that rests elsewhere (one that was reset waits
            // for a command) never comes back to the mode on its own.
            if (!programmer_state::isBusy(tile.GetSystemStatus()))
                return false;
        } else if (++silent >= silentLimit && platform::TicksSince(lastAnswer) >= silenceLimitMs) {
            return false;
        }
        if (platform::TicksSince(start) >= ProgrammerBusyMs)
            return false;
        platform::WaitWithEvents(BusyPollPauseMs);
    }
}
