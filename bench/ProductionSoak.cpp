/*
 * Runs the real host program against a bank of simulated programmers and plays the operator who
 * feeds and empties the fixtures. The constructor writes configuration and scripts, then brings
 * the program up on them; where it fails early zorq_ stays null, so the other methods need
 * problem() to be empty. Waiting goes through runUntil(), which pumps the event loop that drives
 * the passes and then lets operate() load or remove boards according to the script line each
 * channel stands on. A board coming off is compared with its database row in checkBoard(), which
 * fills the lists the caller reads at the end. Error boxes re-enter runUntil() from the dialog
 * handler, so state may move on within a single click.
 */
#include "ProductionSoak.h"

#include "AdoQuery.h"
#include "ChannelCycle.h"
#include "Dialogs.h"
#include "ProjectBuilder.h"
#include "QuitSignals.h"
#include "RegistryStore.h"
#include "files/UtilsVCL.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <csignal>

namespace {

// Both page sizes are in bytes. The project's configuration takes the flash page in words, hence
// the half (256 / 2 = 128), while operate() gives the simulated board the byte figures; project
// and board must be built from the same pair to agree.
constexpr int FlashPage = 256;
constexpr int EepromPage = 32;
// How long an operator reads an error box at most while production goes on.
constexpr int ReadingMs = 30000;
// The states in which a programmer shows that it programs a target.
constexpr int FirstProgrammingState = 5;
// Both ends belong to the range: states 5 and 36 count as programming, 4 and 37 do not.
constexpr int LastProgrammingState = 36;

// The host drives the board.
const QList<QByteArray> HostDrivenCycle = {
    ";QSFHeader|Production soak cycle",
    "SetBaseProject #PRODUCTS.QVC#BLINKY#",
    "ResetQVR",
    "Wait STATE=WAITING",
    "TargetSense",
    "Wait STATE=CONNECTED",
    "GetUniqueId",
    // A cycle the host drives rests between its commands, the programmer
    // showing no programming state while the board's row is open: the
    // moment a stop must still be refused.
    "Delay 300",
    "PutInKISPMode",
    "KISPSignatureRead",
    "TargetErase",
    "Wait State=KELDISP_MODE",
    "KISPEepromWrite 0x20 4 DWORD #INC1#",
    "KISPEepromRead 0x20 4 DWORD @ProgStatus.Serial_Number",
    "SetDB @STATUS=PASS",
    "GoWaitDisconnect",
    "Wait STATE=WAITDISCONNECTION",
};

// The programmer programs the board on its own.
const QList<QByteArray> ProgrammerCycle = {
    ";QSFHeader|Production soak cycle, programmed by the programmer",
    "SetBaseProject #PRODUCTS.QVC#BLINKY#",
    "ResetQVR",
    "Wait STATE=WAITING",
    "LoadConfig #PRODUCTS.QVC#BLINKY#",
    "TargetSense",
    "Wait STATE=CONNECTED",
    "GetUniqueId",
    "TargetAutoProg 2",
    "Wait STATE=AUTO_PROG_FINISH",
    "SetDB @STATUS=PASS",
    "GoWaitDisconnect",
    "Wait STATE=WAITDISCONNECTION",
};

// Makes the parent folder first, and gives true only when the file opened and took the full number
// of bytes, so a short write counts as a failure.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

// The order matters: the files must be on disk before ReadData() takes them in, and the dialog
// handler must be in place before the program can show a box.
ProductionSoak::ProductionSoak(sim::Bank& bank, const QString& folder, int channels)
    : bank_(bank)
    , channels_(channels)
    , loaded_(static_cast<size_t>(channels), false)
    , runsAtLoad_(static_cast<size_t>(channels), 0)
{
    const QString scripts = QDir(folder).filePath(QStringLiteral("Scripts"));
    // A project with flash pages of 128 words and EEPROM pages of 32 bytes.
    sim::Project project{"BLINKY", {}};
    project.config.assign(138, 0);
    project.config[52] = 5;
    project.config[84] = FlashPage / 2;
    project.config[85] = EepromPage;
    QByteArray config = "[General]\nNo of Zorq=" + QByteArray::number(channels) + "\nCOM Port="
        + QByteArray::fromStdString(bank.portPath()) + "\nTimeout=200\nRetry=3\nProcess Interval=50\n";
    // Odd channels get the host-driven script and even ones the programmer's own: with 4 channels,
    // 1 and 3 run SOAK.QSF, 0 and 2 run SELF.QSF. checkBoard() and hostDrivenBetweenStates() rely
    // on this same parity, so a change here must be made there too.
    for (int n = 0; n < channels; ++n) {
        bank.addProgrammer(TZorq::AddressCharOf(n));
        config += "[Zorq Module " + QByteArray::number(n) + "]\nAddress=" + QByteArray::number(n) + "\nScript File="
            + (n % 2 == 1 ? "SOAK.QSF" : "SELF.QSF") + "\n";
    }
    // A failure to write becomes problem_ rather than an exception out of the constructor, so the
    // caller gets an object it can ask what went wrong.
    try {
        QDir().mkpath(scripts);
        sim::writeFile(QDir(scripts).filePath(QStringLiteral("PRODUCTS.QVC")).toStdString(), sim::collectionFile({project}));
    } catch (const std::exception& error) {
        problem_ = QString::fromLocal8Bit(error.what());
        return;
    }
    QByteArray hostDriven;
    QByteArray byProgrammer;
    QString message;
    // The chain stops at the first failure, leaving the later files unwritten.
    if (!ScrambleScript(HostDrivenCycle, hostDriven, message) || !ScrambleScript(ProgrammerCycle, byProgrammer, message)
        || !writeBytes(QDir(scripts).filePath(QStringLiteral("SOAK.QSF")), hostDriven)
        || !writeBytes(QDir(scripts).filePath(QStringLiteral("SELF.QSF")), byProgrammer)
        || !writeBytes(QDir(folder).filePath(QStringLiteral("DEFAULT.ZQC")), config)) {
        problem_ = QStringLiteral("cannot write the scripts or the configuration ") + message;
        return;
    }
    // Written before the program is made, so serial numbers start from 1000 whatever an earlier
    // run left in this store.
    platform::RegistryStore incremental(QStringLiteral("Software\\Corvane\\Incremental"));
    incremental.WriteString(QStringLiteral("INC1"), QStringLiteral("Current Value"), QStringLiteral("1000"));
    incremental.WriteString(QStringLiteral("INC1"), QStringLiteral("Increment"), QStringLiteral("1"));
    incremental.WriteString(QStringLiteral("INC1"), QStringLiteral("Max"), QStringLiteral("-1"));
    incremental.WriteString(QStringLiteral("INC1"), QStringLiteral("Format"), QStringLiteral("%d"));

    // Confirmations are answered Yes; an error box shown between passes is
    // read while the passes go on behind it, until the next board passes.
    platform::SetDialogHandler([this](platform::DialogRequest& request) {
        // A box with more than an OK button is taken for a question and is not put into errors_,
        // so stopWhileProgramming() counts no confirmations.
        if (request.buttons != platform::mbOK)
            return int(platform::mbYes);
        // Recorded before any waiting, so boxes that open while this one is being read come after
        // it in the list.
        errors_ << request.text;
        // A box that a pass shows holds the passes until it is answered.
        if (!zorq_ || !zorq_->DatabaseOk || zorq_->InMainPass)
            return int(platform::mbOK);
        // The box stays open inside a nested runUntil(), with passes and operator going on. With
        // 12 PASS rows at the start it closes when there are 13 or more, or after ReadingMs; the
        // difference added is then 0 if no board passed.
        const int before = rows(QStringLiteral("PASS"));
        runUntil([&] { return rows(QStringLiteral("PASS")) > before; }, ReadingMs);
        rowsWhileBoxesOpen_ += rows(QStringLiteral("PASS")) - before;
        return int(platform::mbOK);
    });
    // dm_ comes first because the program holds a reference to it. While TfZorq is being
    // constructed zorq_ is still null, which the dialog handler tests for before using it.
    dm_ = std::make_unique<Tdm>();
    zorq_ = std::make_unique<TfZorq>(&application_, *dm_, QStringList());
    // With the startup timer stopped, nothing it would run can come between the steps below, which
    // are taken here one by one.
    zorq_->timerStartup->stop();
    auto* setup = new TfSetup(*zorq_);
    zorq_->AttachSetup(setup);
    zorq_->ReadData();
    if (!zorq_->OpenComPort()) {
        problem_ = QStringLiteral("the port did not open");
    } else if (!zorq_->DatabaseOk) {
        problem_ = QStringLiteral("the results database did not open");
    } else {
        // The plant's own column for the serial number a board was given.
        try {
            // The host-driven script stores what it reads back in this column, so it must exist
            // before the first cycle. Adding a column that is already there fails, so a table an
            // earlier soak has used ends as a problem.
            platform::AdoQuery alter(dm_->ado);
            alter.SetSQL(QStringLiteral("ALTER TABLE ProgStatus ADD COLUMN Serial_Number TEXT"));
            alter.ExecSQL();
        } catch (const std::exception& error) {
            problem_ = QString::fromLocal8Bit(error.what());
        }
    }
    zorq_->PollingEnabled = true;
    // The system's requests to end reach the program as they do Mirelo's own.
    quitSignals_ = std::make_unique<QuitSignals>();
    quitSignals_->SetHandler([this] { zorq_->SystemQuit(); });
}

ProductionSoak::~ProductionSoak()
{
    // The signal handler calls into zorq_, so it goes first; zorq_ goes before dm_, which it
    // refers to. The dialog handler stays until the end so that a box shown during the teardown is
    // still answered, but it captures this object and must not outlive it.
    quitSignals_.reset();
    zorq_.reset();
    dm_.reset();
    // Direct children only: deleting a QObject deletes its own children, so a recursive list would
    // hold pointers already freed.
    qDeleteAll(application_.findChildren<QObject*>(QString(), Qt::FindDirectChildrenOnly));
    platform::SetDialogHandler({});
}

void ProductionSoak::start()
{
    zorq_->sbtnStartClick(zorq_->tbStart);
}

// The condition is tested before the time, so one that already holds returns true without an event
// being handled. The limit is looked at only between rounds: a round in which an error box is read
// can overrun it by up to ReadingMs.
bool ProductionSoak::runUntil(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > limitMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        // After the events, so the operator acts on the script lines as the latest passes left
        // them.
        operate();
        QThread::msleep(1);
    }
    return true;
}

// With 3 boxes shown before, the stop must be refused and leave exactly 4. The refusal's box may
// itself let passes run, and a further error box shown then makes the result false.
bool ProductionSoak::stopWhileProgramming(int limitMs)
{
    if (!runUntil([this] { return hostDrivenBetweenStates(); }, limitMs))
        return false;
    const qsizetype shown = errors_.size();
    // shutdown() has to be evaluated before the count, as it is what brings the box up.
    return !shutdown() && errors_.size() == shown + 1;
}

bool ProductionSoak::stopWhenRunDry(int limitMs)
{
    // Stops loading only; operate() goes on removing finished boards, so the busy channels run out
    // one by one.
    feeding_ = false;
    const bool dry = runUntil([this] { return zorq_->ProgrammingChannels().isEmpty(); }, limitMs);
    // On a time-out no stop is tried, and feeding is resumed on either path.
    const bool stopped = dry && shutdown();
    feeding_ = true;
    return stopped;
}

// Looks at the odd channels, the host-driven ones. The database query stands last in the condition
// because runUntil() calls this every round, and the cheap tests rule out most of the queries.
bool ProductionSoak::hostDrivenBetweenStates() const
{
    const TQVRScript& engine = *zorq_->QVRScript;
    for (int ch = 1; ch < channels_; ch += 2) {
        const TZorq& record = *engine.StatusPanels[ch];
        const int state = record.GetSystemStatus();
        if (record.Id() > 0 && CycleUnderWay(engine.ScriptLines[ch], engine.LineIndex[ch])
            && (state < FirstProgrammingState || state > LastProgrammingState) && rowStatus(record.Id()) == QLatin1String("WAITING"))
            return true;
    }
    return false;
}

// Success is read from the program itself: auto-programming is off afterwards. The rows cut short
// are the growth of AUTO_ABORTED across the click, so 2 before and 5 after adds 3.
bool ProductionSoak::shutdown()
{
    const int cut = rows(QStringLiteral("AUTO_ABORTED"));
    zorq_->sbtnShutdownClick(zorq_->tbShutdown);
    cutByShutdowns_ += rows(QStringLiteral("AUTO_ABORTED")) - cut;
    return !zorq_->QVRScript->AutoProgram();
}

void ProductionSoak::abortAndRestart()
{
    zorq_->tbAbortClick();
    zorq_->sbtnStartClick(zorq_->tbStart);
}

// The default action of SIGTERM ends the whole process, so this needs the constructor to have got
// as far as setting up quitSignals_. The raise only asks; the end shows in ClosingDown while
// events are pumped.
bool ProductionSoak::terminate(int limitMs)
{
    std::raise(SIGTERM);
    return runUntil([this] { return zorq_->ClosingDown; }, limitMs);
}

// A channel stands on the same line for many rounds; loaded_ makes each move happen once, on the
// first round that sees the line.
void ProductionSoak::operate()
{
    const TQVRScript& engine = *zorq_->QVRScript;
    for (int ch = 0; ch < channels_; ++ch) {
        const QList<QByteArray>& lines = engine.ScriptLines[ch];
        // An index outside the script means there is no line to act on, and the channel is passed
        // over.
        const int index = engine.LineIndex[ch];
        if (index < 0 || index >= lines.size())
            continue;
        // Upper case makes the comparison independent of the script's spelling: "Wait
        // STATE=CONNECTED" becomes "WAIT STATE=CONNECTED".
        const QByteArray line = lines[index].toUpper();
        const char address = TZorq::AddressCharOf(ch);
        auto loaded = loaded_.begin() + ch;
        if (line == "WAIT STATE=CONNECTED" && !*loaded && feeding_) {
            sim::TargetSpec board;
            board.flashPage = FlashPage;
            board.eepromPage = EepromPage;
            bank_.setTarget(address, board);
            bank_.connectTarget(address, true);
            // The count so far is the baseline for checkBoard(); without it a run completed on an
            // earlier board would pass for this one's.
            runsAtLoad_[size_t(ch)] = bank_.completedRuns(address);
            *loaded = true;
        } else if (line == "WAIT STATE=WAITDISCONNECTION" && *loaded) {
            // Checked before the board comes off, while the channel's record still names the row
            // of this cycle.
            checkBoard(ch);
            bank_.connectTarget(address, false);
            *loaded = false;
        }
    }
}

// PASS with something wrong and FAIL with nothing wrong are the two contradictions reported; FAIL
// on a bad board is as it should be. A channel without a row, or one with another status such as
// AUTO_ABORTED, is left out.
void ProductionSoak::checkBoard(int ch)
{
    const TZorq& record = *zorq_->QVRScript->StatusPanels[ch];
    const int id = record.Id();
    const QString status = id > 0 ? rowStatus(id) : QString();
    if (status != QLatin1String("PASS") && status != QLatin1String("FAIL"))
        return;
    const char address = TZorq::AddressCharOf(ch);
    QString wrong;
    // The run counter must have moved since loading: 7 then and 7 now is wrong, 8 now is good.
    if (ch % 2 == 0) {
        if (bank_.completedRuns(address) == runsAtLoad_[size_t(ch)])
            wrong = QStringLiteral("the programmer's run never ended");
    } else {
        const std::vector<uint8_t> eeprom = bank_.targetEeprom(address);
        constexpr size_t SerialAt = 0x20;
        const QString serial = rowSerial(id);
        // Reads the four bytes at the address the script writes to, highest first: 00 00 03 E8
        // gives 3 * 256 + 232 = 1000. An EEPROM of fewer than 36 bytes gives -1, which matches no
        // serial counted up from 1000. The casts keep the shift by 24 out of signed arithmetic.
        const qlonglong onBoard = eeprom.size() >= SerialAt + 4
            ? qlonglong(uint32_t(eeprom[SerialAt]) << 24 | uint32_t(eeprom[SerialAt + 1]) << 16 | uint32_t(eeprom[SerialAt + 2]) << 8
                        | eeprom[SerialAt + 3])
            : -1;
        // Empty text converts to 0 and would match a board holding zeros, so it is refused
        // separately.
        if (serial.isEmpty() || serial.toLongLong() != onBoard)
            wrong = QStringLiteral("the board holds serial %1, the row records '%2'").arg(onBoard).arg(serial);
    }
    const QString board = QStringLiteral("row %1 (%2): ").arg(id).arg(record.GetMachineName());
    if (status == QLatin1String("PASS")) {
        // Kept even when the board was wrong, since passRowsChanged() asks only whether the row
        // still says PASS.
        passedRows_.push_back(id);
        if (!wrong.isEmpty())
            passesWithoutTheirBoard_ << board + wrong;
    } else if (wrong.isEmpty()) {
        goodBoardsFailed_ << board + record.GetCurrentErrorMessage();
    }
}

QStringList ProductionSoak::passRowsChanged() const
{
    QStringList changed;
    for (const int id : passedRows_) {
        // A row that has vanished gives an empty status and so is reported as changed too.
        if (const QString status = rowStatus(id); status != QLatin1String("PASS"))
            changed << QStringLiteral("row %1 now %2").arg(id).arg(status);
    }
    return changed;
}

// Takes a channel of either kind and, unlike hostDrivenBetweenStates(), does not look at the
// programmer's state.
bool ProductionSoak::unplugMidCycle(int channel, int limitMs)
{
    const TQVRScript& engine = *zorq_->QVRScript;
    const TZorq& record = *engine.StatusPanels[channel];
    const bool inWork = runUntil(
        [&] {
            return record.Id() > 0 && CycleUnderWay(engine.ScriptLines[channel], engine.LineIndex[channel])
                && rowStatus(record.Id()) == QLatin1String("WAITING");
        },
        limitMs);
    if (!inWork)
        return false;
    bank_.setSilent(TZorq::AddressCharOf(channel), true);
    // The start for secondsUntilTold(), which therefore needs this method to have returned true
    // first.
    unplugged_ = std::chrono::steady_clock::now();
    return true;
}

// Compares the tile's text with the engine's exact message for the channel. Time spent between the
// unplugging and this call is included, and the result is no finer than one round of runUntil().
double ProductionSoak::secondsUntilTold(int channel, int limitMs)
{
    const TQVRScript& engine = *zorq_->QVRScript;
    const TZorq& record = *engine.StatusPanels[channel];
    if (!runUntil([&] { return record.GetCurrentErrorMessage() == engine.ProgrammerLostMessage(channel); }, limitMs))
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - unplugged_).count();
}

void ProductionSoak::plugIn(int channel)
{
    bank_.setSilent(TZorq::AddressCharOf(channel), false);
}

int ProductionSoak::rows(const QString& status, int channel) const
{
    platform::AdoQuery query(dm_->ado);
    if (channel < 0) {
        query.SetSQL(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE Status = :status"));
    } else {
        query.SetSQL(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE Status = :status AND QVR = :qvr"));
        query.SetParameter(QStringLiteral("qvr"), zorq_->QVRScript->ProgrammerName(channel));
    }
    query.SetParameter(QStringLiteral("status"), status);
    query.Open();
    // COUNT(*) gives one row even when nothing matches, so no end test is needed.
    return query.Fields(0).AsInteger();
}

QString ProductionSoak::rowStatus(int id) const
{
    platform::AdoQuery query(dm_->ado);
    query.SetSQL(QStringLiteral("SELECT Status FROM ProgStatus WHERE Id = :id"));
    query.SetParameter(QStringLiteral("id"), id);
    query.Open();
    // An empty string stands for a row that does not exist.
    return query.Eof() ? QString() : query.Fields(0).AsString();
}

QString ProductionSoak::rowSerial(int id) const
{
    platform::AdoQuery query(dm_->ado);
    query.SetSQL(QStringLiteral("SELECT Serial_Number FROM ProgStatus WHERE Id = :id"));
    query.SetParameter(QStringLiteral("id"), id);
    query.Open();
    return query.Eof() ? QString() : query.Fields(0).AsString().trimmed();
}

QStringList ProductionSoak::statusCounts(int channel) const
{
    platform::AdoQuery query(dm_->ado);
    if (channel < 0) {
        query.SetSQL(QStringLiteral("SELECT Status, COUNT(*) FROM ProgStatus GROUP BY Status ORDER BY Status"));
    } else {
        query.SetSQL(QStringLiteral("SELECT Status, COUNT(*) FROM ProgStatus WHERE QVR = :qvr GROUP BY Status ORDER BY Status"));
        query.SetParameter(QStringLiteral("qvr"), zorq_->QVRScript->ProgrammerName(channel));
    }
    query.Open();
    QStringList counts;
    for (; !query.Eof(); query.Next())
        counts << query.Fields(0).AsString() + QLatin1Char(' ') + query.Fields(1).AsString();
    return counts;
}

QStringList ProductionSoak::repeatedSerials() const
{
    platform::AdoQuery query(dm_->ado);
    // SQL groups NULLs together, so without the filter the rows of programmer-driven channels,
    // which record no serial, would appear as one repeated number.
    query.SetSQL(QStringLiteral("SELECT Serial_Number, COUNT(*) FROM ProgStatus WHERE Serial_Number IS NOT NULL "
                                "AND Serial_Number <> '' GROUP BY Serial_Number HAVING COUNT(*) > 1"));
    query.Open();
    QStringList repeated;
    for (; !query.Eof(); query.Next())
        repeated << query.Fields(0).AsString() + QStringLiteral(" x") + query.Fields(1).AsString();
    return repeated;
}
