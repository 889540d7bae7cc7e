// The heartbeat of the bank: a programmer's status into its record.
#include "engine/QVRScript.h"

#include "EventLoop.h"
#include "link/LinkSettingsGuard.h"

#include <algorithm>

namespace {

// Polls a programmer for four status bytes, stores them in its panel and derives from the answers
// who is lost: one programmer or the whole line. LineLost is shared by all channels: CheckLineLost
// sets it when no other channel answers, and the next good poll of any channel clears it. The
// message methods ask nothing of the programmers; they word the state that the polls left behind.
// A reason stored for the running cycle takes precedence over the present state.
constexpr int TargetConnected = 0x40;
constexpr uint32_t CommsErrorPauseMs = 200;

}  // namespace

// A disabled channel returns true without being asked, so true alone does not prove an answer;
// CheckLineLost tests Enabled() first for that reason. With failOnCommsError a reported error
// gives false and the panel keeps its former values.
bool TQVRScript::GetSystemStatus(int QVR, bool failOnCommsError)
{
    if (QVR < 0 || QVR >= MaxChannels)
        return false;
    // A programmer that does not answer costs one time-out per poll.
    LinkSettingsGuard restore(*Coms);
    Coms->Attempts = 1;
    TZorq& tile = *StatusPanels[QVR];
    if (!tile.Enabled())
        return true;

    std::array<uint8_t, 16> reply{};
    uint8_t error = 0;
    if (!Coms->WaitForData(cmd::SYSTEM_STATUS, tile.AddressChar(), {}, reply, 4, error)) {
        tile.SetCommsErrorStatus(error);
        return false;
    }
    if (reply[0] != 0) {
        WriteLine(QStringLiteral("Console QDS - Programmer Comms Error, now clearing - ") + TQVRComs::GetCommsError(reply[0]),
                  QVR, false);
        // Clears the error in the programmer only. The panel below still gets the code from this
        // reply, so the error stays visible until a later poll.
        Coms->WaitForAck(cmd::CLEAR_COMMS_ERRORS, tile.AddressChar(), {}, error);
        platform::Sleep(CommsErrorPauseMs);
        if (failOnCommsError)
            return false;
    }
    // One answer proves that the line works, so the verdict is lifted for every channel.
    LineLost = false;
    tile.SetCommsErrorStatus(reply[0]);
    tile.SetSystemErrorStatus(reply[1]);
    tile.SetSystemStatus(reply[2]);
    if (!tile.ManualConnect()) {
        tile.SetSystemFlags(reply[3]);
        return true;
    }
    // In operator-connect mode the Connect button stands for the target.
    if (tile.ConnectCaption() == QLatin1String("Disconnect")) {
        // The flags the programmer sent are ignored here: a caption of "Disconnect" means the
        // operator has reported the target as connected, which also settles a target sense error.
        tile.SetSystemFlags(TargetConnected);
        if (tile.GetOverrideError() == oeTargetSense)
            tile.SetOverrideError(oeNone);
    } else {
        tile.SetSystemFlags(0);
    }
    return true;
}

// The channel itself is not asked, as the question is whether the others still answer; the first
// that does ends the search. With no other enabled channel nobody can contradict, and the line
// counts as lost.
bool TQVRScript::CheckLineLost(int QVR)
{
    if (LineLost)
        return true;
    for (int ch = 0; ch < iNumQVR && ch < MaxChannels; ++ch) {
        const TZorq* tile = StatusPanels[ch];
        if (ch != QVR && tile && tile->Enabled() && GetSystemStatus(ch, false))
            return false;
    }
    LineLost = true;
    if (LogDebug)
        LogDebugInfo(LineLostMessage());
    return true;
}

QString TQVRScript::LineLostMessage() const
{
    return QStringLiteral("Line lost - no programmer answers on %1").arg(Coms->PortDisplayName());
}

bool TQVRScript::ChannelLost(int QVR) const
{
    return LineLost || Coms->Silent(StatusPanels[QVR]->AddressChar());
}

// An empty text means that nothing is lost.
QString TQVRScript::ChannelLostMessage(int QVR) const
{
    if (LineLost)
        return LineLostMessage();
    return ChannelLost(QVR) ? ProgrammerLostMessage(QVR) : QString();
}

QString TQVRScript::CycleLostMessage(int QVR) const
{
    const QString& reason = cycleState_[QVR].lostReason;
    return reason.isEmpty() ? ChannelLostMessage(QVR) : reason;
}

// The first reason stored for a cycle stays; later calls leave it alone.
void TQVRScript::giveUpOnSilence(int QVR)
{
    // The verdict is the moment's: a programmer that answers just after it
    // changes nothing, and the failure handling does not ask it again.
    QString& reason = cycleState_[QVR].lostReason;
    if (reason.isEmpty())
        reason = silenceReason(QVR);
}

// For callers that have already found silence: unlike ChannelLostMessage it does not test again,
// so it has a text in either case.
QString TQVRScript::silenceReason(int QVR) const
{
    return LineLost ? LineLostMessage() : ProgrammerLostMessage(QVR);
}

QString TQVRScript::ProgrammerLostMessage(int QVR) const
{
    QString name = ProgrammerName(QVR);
    if (name.isEmpty())
        name = QStringLiteral("the programmer at address %1").arg(QChar::fromLatin1(StatusPanels[QVR]->AddressChar()));
    return QStringLiteral("Programmer lost - %1 does not answer on %2").arg(name, Coms->PortDisplayName());
}

// When AnswersAgain is true, the recorded silence of the channel no longer counts; a lost line
// counts regardless.
bool TQVRScript::CheckChannelLost(int QVR)
{
    // A programmer may leave one command unanswered and still answer its
    // status: it is asked.
    return LineLost || (!spoiltLines_.AnswersAgain(QVR) && ChannelLost(QVR));
}

// GetSystemStatus lowers the link to one attempt per poll, so the repeats are made here. A setting
// of 0 still asks once, and tries is written only on success.
bool TQVRScript::GetSystemStatusRetried(int QVR, int* tries)
{
    const int attempts = std::max(1, Coms->Attempts);
    for (int asked = 1; asked <= attempts; ++asked) {
        if (GetSystemStatus(QVR, false)) {
            if (tries)
                *tries = asked;
            return true;
        }
    }
    return false;
}
