#include "engine/SpoiltLines.h"

#include "engine/ProgrammerStates.h"
#include "engine/QVRScript.h"
#include "engine/ScriptArguments.h"
#include "link/LinkSettingsGuard.h"

#include <QSet>
#include <algorithm>
#include <utility>

namespace {

enum class Retry {
    None,
    // Sent again as it stands.
    Again,
    // After the programming-mode macro.
    AfterReEntry,
};

// The lines on the target in its programming mode, made again after the
// programming-mode macro has brought the programmer back into it: reads, the writes of flash and EEPROM (a block
// written twice holds the same bytes), the fuse and lock writes (the same
// records sent again write the same bytes), the pointer, the signature,
// the checksums and the reads of their results, the verifies, the steps
// into the programming mode, and the serialisation lines built on them.
bool needsHostDrivenMode(const QByteArray& keyword)
{
    static const QSet<QByteArray> keywords{
        "KISPFLASHWRITE", "KISPFLASHREAD", "KISPEEPROMWRITE", "KISPEEPROMREAD", "KISPPOLLEDFLASHWRITE",
        "KISPPOLLEDEEPROMWRITE", "KISPSETADDRESS", "KISPFUSEREAD", "KISPFUSEWRITE", "KISPLOCKREAD",
        "KISPLOCKWRITE", "KISPSIGNATUREREAD", "KISPFLASHCHECKSUM", "KISPEEPROMCHECKSUM", "KISPREADADDRESS",
        "READFLASHCHECKSUM", "READEEPROMCHECKSUM", "KISPREADPAGELOCKBITS", "KISPOSCALREAD", "QDSFLASHVERIFY",
        "QDSEEPROMVERIFY", "KISPPREPROGRAMINGMODE", "KISPISPINIT", "TESTMODEEEPROMWRITE", "GETHOMEID", "SETHOMEID",
        "WRITEOSCALBYTE"};
    return keywords.contains(keyword);
}

// The programmer's commands that change nothing when they come twice: the
// system commands, the project loads, the target's power, sense and I/O,
// the target operations and the programmer's own runs (each asked again
// only where the programmer shows it never began it), the time, supply
// and version reads, the flash store's test pattern (the same bytes
// again), the mode entry and the end-of-cycle wait. Not the pass-through,
// raw SPI and reboot commands: the first two's bytes reach a device behind
// the programmer, which may take them twice differently, and a second
// reboot would cut the first one's start short.
bool sentAgain(const QByteArray& keyword)
{
    static const QSet<QByteArray> keywords{
        "RESETQVR", "GETSYSTEMSTATUS", "CLEARCOMMSERRORS", "RESETERRORS", "LOADCONFIG", "FLASHTEST",
        "TARGETIOREAD", "TARGETIOWRITE", "TARGETON", "TARGETSENSE", "TARGETINITSPI", "PRETARGETERASE",
        "TARGETERASE", "TARGETBLANKCHK", "TARGETPROG", "TARGETFUSE", "TARGETLOCK", "TARGETAUTOPROG",
        "GOIMMEDIATEPROG", "GOAUTOINIT", "TARGETAUTOPROGBYSIG", "GOIMMEDIATEPROGBYSIG", "TIMEELAPSED", "TIMERESET",
        "SUPPLYCURRENT", "VERSION", "GOKELDISPMODE", "READTOPFLASH", "GOWAITDISCONNECT", "FORCEGOWAITDISCONNECT",
        "READDIAGNOSTICS", "READTARGETSENSEVOLTAGE", "MEASUREVOLTAGE", "MEASURECURRENT", "TESTEXTFLASH"};
    return keywords.contains(keyword);
}

Retry retryOf(const QByteArray& keyword, const TZorq& tile)
{
    // The erase of the host-driven mode is the host's, on the device it drives.
    if (needsHostDrivenMode(keyword) || (keyword == "TARGETERASE" && tile.BeenInKISPMode))
        return Retry::AfterReEntry;
    return sentAgain(keyword) ? Retry::Again : Retry::None;
}

// The programmer's state shows that it carried the command out although
// its answer was lost: it works on the target operation or its own run
// the command began, or waits for the board's removal. Sent again, such a
// command would begin that work anew.
bool passesUnacknowledged(const QByteArray& keyword)
{
    return keyword == "GOWAITDISCONNECT" || keyword == "FORCEGOWAITDISCONNECT";
}

bool carriedOut(const QByteArray& keyword, int state)
{
    static const QSet<QByteArray> startWork{"FLASHTEST", "PRETARGETERASE", "TARGETERASE", "TARGETBLANKCHK",
                                            "TARGETPROG", "TARGETFUSE", "TARGETLOCK", "TARGETAUTOPROG",
                                            "GOIMMEDIATEPROG", "TARGETAUTOPROGBYSIG", "GOIMMEDIATEPROGBYSIG"};
    constexpr int WaitingForDisconnection = 37;
    if (passesUnacknowledged(keyword))
        return state == WaitingForDisconnection;
    return startWork.contains(keyword) && programmer_state::isBusy(state);
}

QByteArray keywordOf(const QByteArray& line)
{
    return trimmedField(line.toUpper(), 1, " ");
}

// The length of a status reply: a reply of this length is confirmed by a
// request whose reply has another.
constexpr int StatusReplyBytes = 4;

}  // namespace

SpoiltLines::LineStart SpoiltLines::Begin(int QVR) const
{
    const TQVRComs& link = *engine_.Coms;
    return {link.ExchangeCount(), link.SpoiltTries(), link.OutOfStepWith(engine_.StatusPanels[QVR]->AddressChar())};
}

SpoiltLine SpoiltLines::AfterLine(int QVR, const QByteArray& line, bool passed, const LineStart& start,
                                  const QString& message)
{
    TQVRScript& e = engine_;
    const bool inDoubt = std::exchange(e.cycleState_[QVR].lineInDoubt, false);
    if (e.Coms->ExchangeCount() == start.exchanges)
        return SpoiltLine::Stands;
    const TZorq& tile = *e.StatusPanels[QVR];
    const QByteArray keyword = keywordOf(line);
    bool spoilt = false;
    if (!passed || passesUnacknowledged(keyword)) {
        spoilt = LastExchangeSpoilt(QVR, e.Coms->SpoiltTries() > start.spoiltTries);
        // A failure that rests on the programmer's answer stands only once
        // that answer is known to be its request's.
        if (!passed && !spoilt && !e.ChannelLost(QVR))
            confirmFailure(QVR);
    }
    const bool outOfStep = inDoubt || std::exchange(e.cycleState_[QVR].lineInDoubt, false)
        || e.Coms->OutOfStepWith(tile.AddressChar()) > start.outOfStep;
    if (!spoilt && !outOfStep)
        return SpoiltLine::Stands;
    Retry retry = retryOf(keyword, tile);
    // A wait is evaluated again on a line in step.
    if (outOfStep && retry == Retry::None && keyword == "WAIT")
        retry = Retry::Again;
    if (retry == Retry::None)
        return SpoiltLine::Stands;
    if (e.LogDebug && outOfStep)
        e.LogDebugInfo(QStringLiteral("OUT OF STEP - ") + QString::fromLatin1(line));
    // A programmer that does not answer is waited for on this line. One
    // found out of step is asked where it stands on a line in step.
    if (e.ChannelLost(QVR) || (spoilt ? !AnswersAgain(QVR) : !StatusAnswers(QVR))) {
        e.cycleState_[QVR].heldLine = {e.LineIndex[QVR] + 1, message, outOfStep};
        if (e.LogDebug)
            e.LogDebugInfo(QStringLiteral("HOLD -     ") + QString::fromLatin1(line) + QStringLiteral(" - ") + message);
        return SpoiltLine::Held;
    }
    // The error handling's own lines are run again on the next pass.
    if (tile.FailDisconnected)
        return SpoiltLine::Stands;
    // A line that met the line out of step has the attempts of one, spoilt
    // tries or not: replies out of step spoil the tries they reach too.
    return retryAnswered(QVR, line, retry == Retry::AfterReEntry, message, outOfStep);
}

SpoiltLine SpoiltLines::Resume(int QVR, const QByteArray& line, QString& message)
{
    TQVRScript& e = engine_;
    ChannelCycleState::HeldLine& held = e.cycleState_[QVR].heldLine;
    const QString failure = held.message;
    const bool outOfStep = held.outOfStep;
    if (!e.GetSystemStatus(QVR, false)) {
        if (!SilentTooLong(QVR))
            return SpoiltLine::Held;
        held = {};
        message = failure.isEmpty() ? SilenceMessage(QVR) : failure;
        e.giveUpOnSilence(QVR);
        return SpoiltLine::Stands;
    }
    // It answers again: the line goes on from where its programmer stands.
    held = {};
    const TZorq& tile = *e.StatusPanels[QVR];
    if (tile.FailDisconnected)
        return SpoiltLine::RunAgain;
    const SpoiltLine next =
        retryAnswered(QVR, line, retryOf(keywordOf(line), tile) == Retry::AfterReEntry, failure, outOfStep);
    if (next == SpoiltLine::Stands)
        message = failure;
    return next;
}

SpoiltLine SpoiltLines::retryAnswered(int QVR, const QByteArray& line, bool afterReEntry, const QString& message,
                                      bool outOfStep)
{
    TQVRScript& e = engine_;
    if (carriedOut(keywordOf(line), e.StatusPanels[QVR]->GetSystemStatus()))
        return SpoiltLine::CarriedOut;
    // A line that rewrote itself for its later passes begins again as it was.
    const ChannelCycleState::RewrittenLine& rewritten = e.cycleState_[QVR].rewrittenLine;
    const QByteArray again = rewritten.index == e.LineIndex[QVR] ? rewritten.original : line;
    // The line's attempts, as many as the link's tries; more where it met
    // the line out of step.
    ChannelCycleState& cycle = e.cycleState_[QVR];
    int& attempts = (outOfStep ? cycle.outOfStepAttempts : cycle.lineAttempts)[again];
    if (++attempts >= std::max(1, e.Coms->Attempts) * (outOfStep ? OutOfStepTriesPerAttempt : 1))
        return SpoiltLine::Stands;
    if (e.LogDebug)
        e.LogDebugInfo(QStringLiteral("RETRY -    ") + QString::fromLatin1(again) + QStringLiteral(" - ") + message);
    if (afterReEntry)
        return e.insertLines(QVR, {"PutInKISPMode", again}) ? SpoiltLine::RunNext : SpoiltLine::Stands;
    if (again != line)
        e.replaceCurrentLine(QVR, again);
    return SpoiltLine::RunAgain;
}

bool SpoiltLines::LastExchangeSpoilt(int QVR, bool afterSpoiltTry)
{
    TQVRScript& e = engine_;
    if (verdict_.exchanges == e.Coms->ExchangeCount() && verdict_.QVR == QVR)
        return verdict_.spoilt;
    // A NAK for a frame the line spoilt on its way: the programmer noted
    // a comms error for it. One that refused a frame it took notes none;
    // one that took it while at work on a command whose reply the line
    // lost shows that work. The state is asked as often as the link has
    // tries, so a lost status reply does not make noise a refusal.
    bool spoilt = e.Coms->LastExchangeSpoilt();
    if (!spoilt && e.Coms->LastExchangeNakked() && e.GetSystemStatusRetried(QVR)) {
        const TZorq& tile = *e.StatusPanels[QVR];
        spoilt = tile.GetCommsErrorStatus() != 0 || (afterSpoiltTry && programmer_state::isBusy(tile.GetSystemStatus()));
    }
    verdict_ = {e.Coms->ExchangeCount(), QVR, spoilt};
    return spoilt;
}

bool SpoiltLines::Exchange(int QVR, const std::function<bool()>& exchange)
{
    TQVRScript& e = engine_;
    for (int attempt = 1;; ++attempt) {
        if (exchange())
            return true;
        if (attempt >= std::max(1, e.Coms->Attempts) || !LastExchangeSpoilt(QVR) || !StatusAnswers(QVR))
            return false;
    }
}

bool SpoiltLines::AnswersAgain(int QVR)
{
    TQVRScript& e = engine_;
    const char address = e.StatusPanels[QVR]->AddressChar();
    // As many asks as make up, with the receives just left unanswered, the
    // tries of an exchange; one at least.
    const int tries = std::max(1, e.Coms->Attempts);
    for (int asks = std::max(1, tries - e.Coms->UnansweredReceives(address)); asks > 0; --asks) {
        if (e.GetSystemStatus(QVR, false))
            return true;
    }
    // Only when they all brought nothing at all does it not answer; a
    // spoilt reply shows it there.
    if (e.Coms->UnansweredReceives(address) >= tries) {
        e.Coms->NoteSilent(address);
        e.CheckLineLost(QVR);
        if (e.LogDebug && !e.LineLost)
            e.LogDebugInfo(e.ProgrammerLostMessage(QVR));
    }
    return false;
}

bool SpoiltLines::RepliesCurrent(int QVR, std::optional<uint16_t> pointerPage)
{
    TQVRScript& e = engine_;
    TQVRComs& link = *e.Coms;
    const char address = e.StatusPanels[QVR]->AddressChar();
    const uint64_t before = link.OutOfStepWith(address);
    const bool statusLength = link.LastReplyLength(address) == StatusReplyBytes;
    bool answered = false;
    for (int asked = 0; asked < std::max(1, link.Attempts) && !answered && link.OutOfStepWith(address) == before; ++asked) {
        if (statusLength && pointerPage) {
            LinkSettingsGuard oneTry(link);
            link.Attempts = 1;
            const uint8_t page[] = {static_cast<uint8_t>(*pointerPage >> 8), static_cast<uint8_t>(*pointerPage & 0xFF)};
            uint8_t error = 0;
            answered = link.WaitForAck(cmd::KISP_SET_ADDRESS, address, page, error);
        } else {
            answered = e.GetSystemStatus(QVR, false);
        }
    }
    if (!answered || link.OutOfStepWith(address) != before)
        return false;
    link.NoteInStep(address);
    return true;
}

void SpoiltLines::confirmFailure(int QVR)
{
    TQVRScript& e = engine_;
    if (e.Coms->LastReplyLength(e.StatusPanels[QVR]->AddressChar()) != StatusReplyBytes) {
        RepliesCurrent(QVR);
        return;
    }
    // A status that failed the line: a fresh poll that answers and shows
    // otherwise puts the line in doubt.
    const TZorq& tile = *e.StatusPanels[QVR];
    const int state = tile.GetSystemStatus();
    const int error = tile.GetSystemErrorStatus();
    if (e.GetSystemStatus(QVR, false) && (tile.GetSystemStatus() != state || tile.GetSystemErrorStatus() != error))
        e.cycleState_[QVR].lineInDoubt = true;
}

bool SpoiltLines::StatusConfirmed(int QVR)
{
    TQVRScript& e = engine_;
    const TZorq& tile = *e.StatusPanels[QVR];
    const char address = tile.AddressChar();
    const uint64_t before = e.Coms->OutOfStepWith(address);
    const int state = tile.GetSystemStatus();
    const int error = tile.GetSystemErrorStatus();
    const int flags = tile.GetSystemFlags();
    return e.GetSystemStatus(QVR, false) && e.Coms->OutOfStepWith(address) == before && tile.GetSystemStatus() == state
        && tile.GetSystemErrorStatus() == error && tile.GetSystemFlags() == flags;
}

bool SpoiltLines::StatusAnswers(int QVR)
{
    TQVRScript& e = engine_;
    return e.GetSystemStatus(QVR, false) || (!e.ChannelLost(QVR) && AnswersAgain(QVR));
}

bool SpoiltLines::SilentTooLong(int QVR) const
{
    const TQVRScript& e = engine_;
    const TZorq& tile = *e.StatusPanels[QVR];
    // The error handling waits for its programmer as long as it takes.
    return !tile.FailDisconnected && e.StateWaitLimitMs > 0
        && e.Coms->UnansweredForMs(tile.AddressChar()) >= e.StateWaitLimitMs;
}

QString SpoiltLines::SilenceMessage(int QVR) const
{
    return QStringLiteral("Waited %1 s for the programmer; it does not answer.")
        .arg(engine_.Coms->UnansweredForMs(engine_.StatusPanels[QVR]->AddressChar()) / 1000);
}
