// The main timer pass, the heartbeat of production: one visit to every
// channel in turn, which polls the programmer, makes the first-time reads,
// reloads an ended script, lets the engine carry the script on while
// auto-programming is on, and clears programmer errors. A waiting script
// line leaves the channel on that line until the next pass. Also the
// blinking of the tiles' pictures.
#include "ZorqMain.h"

#include "BatchStats.h"
#include "DatabaseError.h"
#include "EventLoop.h"
#include "Setup.h"
#include "ZorqTile.h"

#include <QCheckBox>
#include <QTimer>

namespace {

constexpr int TargetConnectedFlag = 0x40;
const QString ResultsLostPrefix = QStringLiteral("Results database lost:");

// Holds the tile's picture changes back while the programmer is polled and
// draws the state it ends in once, however the poll ends.
class HeldPictures {
public:
    explicit HeldPictures(TZorq& record)
        : record_(record)
    {
        record_.SetUpdating(true);
    }
    ~HeldPictures() { record_.SetUpdating(false); }
    HeldPictures(const HeldPictures&) = delete;
    HeldPictures& operator=(const HeldPictures&) = delete;

private:
    TZorq& record_;
};

}  // namespace

void TfZorq::timerMainTimer()
{
    if (QVRScript->QuitRequested) {
        CloseApp();
        return;
    }
    if (!PortOpen || InMainPass)
        return;
    InMainPass = true;
    actReblowUpdate();
    timerMain->stop();
    bool normalEnd = false;
    try {
        normalEnd = visitChannels();
    } catch (const std::exception& error) {
        endPass();
        ApplicationEvents1Exception(error);
        return;
    }
    endPass();
    if (normalEnd && QVRScript->QuitRequested)
        CloseApp();
    // After the pass, whose timer runs again: a box left open holds no channel.
    lookForAnotherStation();
}

void TfZorq::endPass()
{
    InMainPass = false;
    actReblowUpdate();
    if (PollingEnabled)
        timerMain->start();
    else
        timerMain->stop();
    platform::ProcessMessages();
}

bool TfZorq::visitChannels()
{
    keepResultsDatabase();
    // The rows an earlier run left in work, or whose end could not be
    // written: this run's cycles go on meanwhile, in rows of their own.
    if (DatabaseOk && !QVRScript->ResultsLost())
        closeEarlierCycles();
    // The channel count is read again before each channel: a configuration
    // load may change it while the pass processes messages.
    for (int ch = 0; ch < ChannelCount; ++ch) {
        platform::ProcessMessages();
        SetStatusText(1, QString::number(ch));
        if (QVRScript->QuitRequested) {
            CloseApp();
            return false;
        }
        platform::ProcessMessages();
        if (Tiles[ch]->Record().Enabled() && !visitChannel(ch))
            return false;
    }
    SetStatusText(1, QString());
    return true;
}

bool TfZorq::visitChannel(int ch)
{
    TZorq& record = Tiles[ch]->Record();
    bool ok = true;
    {
        const HeldPictures held(record);
        // A wait polls the programmer itself (claiming a new record does
        // not), and so does a line that waits for its programmer to answer.
        if (!QVRScript->LinePollsItself(ch))
            ok = QVRScript->GetSystemStatus(ch, false);
    }
    if (!ok) {
        // One silent programmer, or none answering at all? Asked again up
        // to the link's tries, unless already known.
        if (!QVRScript->ChannelLost(ch))
            QVRScript->CheckChannelLost(ch);
        if (QVRScript->ChannelLost(ch))
            tellChannelReach(ch);
        else if (FindScriptFile(ch).isEmpty())
            record.SetCurrentErrorMessage(QStringLiteral("Failed to Find Script File ") + ScriptFilePath(ch));
        // A cycle under way goes on: its line meets the programmer that
        // does not answer and waits for it, as long as the state wait
        // allows. Nothing else is asked of a programmer that did not answer.
        const int index = QVRScript->LineIndex[ch];
        if (index <= 0 || index >= QVRScript->ScriptLines[ch].size())
            return true;
    } else {
        firstTimeReads(ch);
    }
    if (QVRScript->QuitRequested) {
        CloseApp();
        return false;
    }

    const QList<QByteArray>& lines = QVRScript->ScriptLines[ch];
    if (lines.isEmpty() || QVRScript->LineIndex[ch] >= lines.size()) {
        QVRScript->LineIndex[ch] = 0;
        record.SetBarcodeValue(QString());
        record.SetId(-1);
        QString message;
        const bool loaded = GetScripts(ch, message);
        ShowScriptResult(ch, loaded, message);
    }

    const bool batchAllows = !BatchCounting || (BatchPanels[ch] && BatchPanels[ch]->Outstanding());
    // No new cycle while the results database is lost: its row could not
    // be made. The channel waits at the script's start.
    const bool cycleHeld = QVRScript->ResultsLost() && QVRScript->LineIndex[ch] == 0;
    if (QVRScript->AutoProgram() && batchAllows && !cycleHeld) {
        // A run begins at the script's first line: its error is logged once.
        if (QVRScript->LineIndex[ch] == 0)
            record.StartedProgramming = true;
        // The engine shows a failed line on the tile; nothing that escapes
        // a run may stop the other channels, but the tile and the debug
        // file say what it was.
        try {
            QVRScript->ProcessScriptFile(ch);
        } catch (const std::exception& error) {
            const QString reason = QStringLiteral("Script line not completed: ") + platform::ErrorMessage(error);
            record.SetCurrentErrorMessage(reason);
            QVRScript->LogDebugInfo(reason);
        }
    }
    clearProgrammerError(ch);
    if (QVRScript->ResultsLost())
        record.SetCurrentErrorMessage(QVRScript->ResultsLostMessage());
    else if (record.GetCurrentErrorMessage().startsWith(ResultsLostPrefix))
        record.SetCurrentErrorMessage(QString());
    // A channel waiting on its programmer tells of a lost line or programmer too.
    tellChannelReach(ch);
    tellResultNote(ch);
    return true;
}

void TfZorq::tellResultNote(int ch)
{
    // A board whose result its row did not take is told until the next
    // board, whatever the channel shows meanwhile; then it goes.
    TZorq& record = Tiles[ch]->Record();
    const QString note = QVRScript->ResultNote(ch);
    QString shown = record.GetCurrentErrorMessage();
    QString& told = resultNotes_[ch];
    if (!told.isEmpty() && told != note && shown.contains(told)) {
        shown = shown.remove(told).trimmed();
        record.SetCurrentErrorMessage(shown);
        shown = record.GetCurrentErrorMessage();
    }
    told = note;
    if (!note.isEmpty() && !shown.contains(note))
        record.SetCurrentErrorMessage(shown.isEmpty() ? note : shown + QLatin1Char('\n') + note);
}

void TfZorq::tellChannelReach(int ch)
{
    TZorq& record = Tiles[ch]->Record();
    const QString port = QVRScript->Coms->PortDisplayName();
    const QString shown = record.GetCurrentErrorMessage();
    // A tile waiting on a board or a failure keeps its last message: one
    // that told of the loss says that it is over.
    if (const QString lost = QVRScript->ChannelLostMessage(ch); !lost.isEmpty())
        record.SetCurrentErrorMessage(lost);
    else if (shown == QVRScript->LineLostMessage())
        record.SetCurrentErrorMessage(QStringLiteral("The programmers answer again on %1").arg(port));
    else if (shown == QVRScript->ProgrammerLostMessage(ch))
        record.SetCurrentErrorMessage(QStringLiteral("%1 answers again on %2").arg(QVRScript->ProgrammerName(ch), port));
}

void TfZorq::keepResultsDatabase()
{
    // The window names a lost database for as long as it is lost.
    if (QVRScript->KeepResultsDatabase())
        SetStatusText(0, QVRScript->ResultsLostMessage());
    else if (StatusText(0).startsWith(ResultsLostPrefix))
        SetStatusText(0, QString());
}

void TfZorq::firstTimeReads(int ch)
{
    TZorq& record = Tiles[ch]->Record();
    // Each read is tried again on the next pass while it fails, except the
    // list of stored projects, whose failure is kept as its text.
    if (record.GetVersionNumber().isEmpty()) {
        TProgTypes model = ptNotKnown;
        QVRScript->GetFirmwareVersion(ch, model);
    }
    uint32_t serial = 0;
    if (record.SerialNo == 0 && QVRScript->GetSerialNo(ch, serial))
        record.SerialNo = serial;
    if (record.VersionHint().isEmpty() && !QVRScript->GetPreview(ch)) {
        // The tile says so, not only its hint.
        const QString failed = QStringLiteral("Failed to get Flash Projects");
        record.SetVersionHint(failed);
        record.SetCurrentErrorMessage(failed);
    }
}

void TfZorq::clearProgrammerError(int ch)
{
    TZorq& record = Tiles[ch]->Record();
    if (record.GetSystemErrorStatus() == 0 || record.GetProgramState() != psPhoneError)
        return;
    if (record.StartedProgramming) {
        record.StartedProgramming = false;
        if (LoggingEnabled)
            LogToFile(ch);
    }
    // Sent on every pass while the error stays and no target is connected.
    if (!(record.GetSystemFlags() & TargetConnectedFlag) && fSetup_->chClearAllProg->isChecked())
        QVRScript->Coms->WaitForAck(cmd::RESET_ERRORS, record.AddressChar(), {}, ErrorByte);
}

void TfZorq::timerFlashTimer()
{
    if (ClosingDown || QVRScript->QuitRequested)
        return;
    FlashPhase = !FlashPhase;
    for (int ch = 0; ch < ChannelCount && !QVRScript->QuitRequested; ++ch) {
        if (!Tiles[ch])
            continue;
        // One tile's failure leaves the others blinking.
        try {
            Tiles[ch]->Record().FlashBitmap(FlashPhase);
        } catch (const std::exception&) {
        }
    }
}
