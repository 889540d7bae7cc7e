#include "engine/TargetExchange.h"

#include "EventLoop.h"
#include "IntConvert.h"
#include "engine/ProgrammerStates.h"
#include "engine/QVRScript.h"
#include "link/LinkSettingsGuard.h"

#include <algorithm>

namespace {

// The pause between two polls of a busy programmer: it has the line's
// time for its work, and the other programmers the line's capacity.
constexpr uint32_t BusyPollPauseMs = 5;

bool pointAt(TQVRComs& link, char address, int64_t page, uint8_t& error)
{
    const uint8_t data[] = {static_cast<uint8_t>(page >> 8), static_cast<uint8_t>(page & 0xFF)};
    return link.WaitForAck(cmd::KISP_SET_ADDRESS, address, data, error);
}

}  // namespace

bool transferNumber(TQVRScript& engine, int QVR, const QByteArray& word, const TransferNumberTexts& texts,
                    int64_t& value, QString& message)
{
    if (word.isEmpty()) {
        message = QString::fromLatin1(texts.missing);
        return false;
    }
    std::optional<int64_t> number = platform::TryStrToInt64(word);
    if (!number || *number < 0) {
        QString stored;
        if (!engine.GetWriteData(QVR, stored, QString::fromLatin1(word))) {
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

bool setAddressPointer(TQVRScript& engine, int QVR, const TargetRange& range, int alignment, QString& message)
{
    const char address = engine.StatusPanels[QVR]->AddressChar();
    TQVRComs& link = *engine.Coms;
    const auto point = [&](uint8_t& error) { return pointAt(link, address, range.alignedStart / alignment, error); };
    uint8_t error = 0;
    if (exchangeOnTarget(engine, QVR, {}, point, error))
        return true;
    message = QStringLiteral("Failed to Set Address Pointer!");
    return false;
}

bool exchangeOnTarget(TQVRScript& engine, int QVR, const TargetRetry& retry,
                      const std::function<bool(uint8_t& error)>& exchange, uint8_t& error)
{
    TQVRComs& link = *engine.Coms;
    const int tries = retry.repeatable ? link.Attempts : std::min(link.Attempts, 1);
    const char address = engine.StatusPanels[QVR]->AddressChar();
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (attempt > 0
            && (!waitForHostDrivenMode(engine, QVR) || (retry.page && !pointAt(link, address, *retry.page, error))))
            return false;
        LinkSettingsGuard oneTry(link);
        link.Attempts = 1;
        if (exchange(error))
            return true;
    }
    return false;
}

bool waitForHostDrivenMode(TQVRScript& engine, int QVR)
{
    // A write's block may wait for its reply as long as the project says
    // its pages take; a status poll answers at once, and a lost one is
    // asked again, so the polls wait only as long as the line's own polls
    // do (the time-out the transfer saved). The programmer counts as
    // silent only once it has said nothing for the link's tries and for as
    // long as the exchange itself would have waited, so short polls never
    // give up on it sooner.
    TQVRComs& link = *engine.Coms;
    LinkSettingsGuard restore(link);
    const uint32_t silenceLimitMs = link.Timeout;
    if (engine.ScriptTimeout > 0)
        link.Timeout = std::min(link.Timeout, static_cast<uint32_t>(engine.ScriptTimeout));
    const TZorq& tile = *engine.StatusPanels[QVR];
    const uint32_t start = platform::GetTickCount();
    const int silentLimit = std::max(1, link.Attempts);
    int silent = 0;
    uint32_t lastAnswer = start;
    for (;;) {
        if (engine.GetSystemStatus(QVR, false)) {
            silent = 0;
            lastAnswer = platform::GetTickCount();
            if (tile.GetSystemStatus() == TQVRScript::KeldIspMode)
                return true;
            // A programmer that rests elsewhere (one that was reset waits
            // for a command) never comes back to the mode on its own.
            if (!programmer_state::isBusy(tile.GetSystemStatus()))
                return false;
        } else if (++silent >= silentLimit && platform::TicksSince(lastAnswer) >= silenceLimitMs) {
            return false;
        }
        if (platform::TicksSince(start) >= engine.ProgrammerBusyMs)
            return false;
        platform::WaitWithEvents(BusyPollPauseMs);
    }
}
