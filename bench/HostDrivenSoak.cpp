/*
 * Runs production scripts on a simulated bank and checks each finished cycle against the bank's
 * memories and the results row. The constructor writes the script files, opens the database and
 * ties one tile to each channel; pass() then moves each channel on by one script step. Once a
 * channel's line index is past its script, checkCycle judges the cycle and startCycle puts in the
 * next board, row and script. Serial numbers come in through the engine's console callback and are
 * kept per channel for both checks. A set-up that fails leaves its text in problem_ and returns
 * before the tiles exist, so look there before the first pass().
 */
#include "HostDrivenSoak.h"

#include "AdoQuery.h"
#include "ProjectBuilder.h"
#include "RegistryStore.h"
#include "engine/ResultsSchema.h"
#include "files/HexFile.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <array>
#include <utility>
#include <stdexcept>

namespace {

// The cycle's lines repeat this size as the text 0x800 (2048 bytes, eight flash pages), so the two
// must change together.
constexpr size_t ImageSize = 0x800;
constexpr int FlashPage = 256;
constexpr int EepromPage = 32;
// These offsets stand again as 0x10, 0x20 and 0x40 in the EEPROM lines of the cycle. The barcode
// comes last because its length varies.
constexpr size_t ValueAt = 0x10;
constexpr size_t SerialAt = 0x20;
constexpr size_t BarcodeAt = 0x40;
// Names both the registry key of the counter and the #...# field of the script line that draws
// from it. It must stay defined above Cycle, which is built from it at start-up.
const QByteArray SerialSource = "INC1";
// The fuse bytes the cycle programs (the device's own are 0x62 and 0xDF).
constexpr uint8_t LowFuse = 0xE2;
// The cycle's KISPFuseVerify line spells both fuse values out again, so a change here must be made
// there too.
constexpr uint8_t HighFuse = 0xD9;

// Six fuse instruction records of ten bytes (instruction, register, value,
// the read-back instruction, the mask and the check byte), the first two
// programming the cycle's fuses, the rest empty.
QByteArray fuseRecordsHex()
{
    // Sixty zero bytes are the six records; a record the loop does not fill stays zero.
    QByteArray records(60, '\0');
    for (const auto& [reg, value] : {std::pair<uint8_t, uint8_t>{0, LowFuse}, {1, HighFuse}}) {
        // For register 1 this gives Program, 1, 0, 0xD9, Read, 1, 0, 0, 0xFF, 0xD9.
        const char record[] = {char(sim::instruction::Program), char(reg), 0, char(value), char(sim::instruction::Read),
                               char(reg), 0, 0, char(0xFF), char(value)};
        // The register number is also the record's index, so register 1 fills bytes 10 to 19.
        records.replace(reg * 10, 10, QByteArray(record, 10));
    }
    return records.toHex().toUpper();
}
// Must match the start of the engine's console message letter for letter, as the serial number is
// whatever follows it. Without a match no serial is noted, and each passed host-driven board is
// reported as a mismatch.
const char* const IssuedText = "Console QDS - Incremental Serial Number Value of ";

// pass() looks for the last line by its upper-cased text to take the board off the fixture, so
// both scripts must keep its wording.
const QList<QByteArray> Cycle = {
    ";Host-driven soak cycle",
    "Wait NewRecord @Status=READY",
    "ResetQVR",
    "Wait STATE=WAITING",
    "TargetSense",
    "Wait STATE=CONNECTED",
    "PutInKISPMode",
    "KISPSignatureRead",
    "TargetErase",
    "Wait State=KELDISP_MODE",
    "KISPFlashWrite 0 0x800 HEXFILE #APP.HEX#",
    "QDSFlashVerify 0 0x800 FILE #APP.HEX#",
    "KISPFuseWrite " + fuseRecordsHex(),
    "KISPFuseVerify 0xE2 0xFF 0xD9 0xFF",
    "KISPEepromWrite 0x10 4 DWORD 0x12345678",
    "KISPEepromRead 0x10 4 DWORD =0x12345678",
    "KISPEepromWrite 0x20 4 DWORD #" + SerialSource + "#",
    "KISPEepromRead 0x20 4 DWORD @ProgStatus.AutoProgram1",
    "KISPEepromWrite 0x40 0 STRING @ProgStatus.barcode",
    "KISPFlashRead 0 0x800 FILE #%P.BIN#",
    "SetDB @STATUS=PASS",
    "GoWaitDisconnect",
    "Wait STATE=WAITDISCONNECTION",
};

// The programmer programs the board on its own.
const QList<QByteArray> ProgrammerCycle = {
    ";Programmer-driven soak cycle",
    "Wait NewRecord @Status=READY",
    "ResetQVR",
    "Wait STATE=WAITING",
    "TargetSense",
    "Wait STATE=CONNECTED",
    "TargetAutoProg 2",
    "Wait STATE=AUTO_PROG_FINISH",
    "SetDB @STATUS=PASS",
    "GoWaitDisconnect",
    "Wait STATE=WAITDISCONNECTION",
};

std::vector<uint8_t> bytesOf(const QByteArray& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace

// The vectors indexed by channel get their full size here, as later code indexes them without a
// check. A last line of -1 equals no index from 0 up, so a channel's first step is looked at.
HostDrivenSoak::HostDrivenSoak(sim::Bank& bank, const QString& folder, int channels, uint32_t linkTimeoutMs,
                               int programmerDriven)
    : bank_(bank)
    , channels_(channels)
    , programmerDriven_(programmerDriven)
    , runsBefore_(static_cast<size_t>(channels))
    , engine_(std::make_unique<TQVRScript>(nullptr, &owner_))
    , image_(ImageSize)
    , issued_(static_cast<size_t>(channels))
    , lastLine_(static_cast<size_t>(channels), -1)
    , cycleEndsMs_(static_cast<size_t>(channels))
    , said_(static_cast<size_t>(channels))
    , cycleClock_(static_cast<size_t>(channels))
    , account_(bank)
{
    // The pattern i * 7 alone would repeat every 256 bytes, making all flash pages alike. The i /
    // 251 term sets them apart: byte 0 is 0, byte 256 is 1792 + 1, which is 1 in eight bits, and
    // the eight pages start with 0 to 7. A page written in another's place therefore shows.
    for (size_t i = 0; i < ImageSize; ++i)
        image_[i] = static_cast<uint8_t>(i * 7 + i / 251);
    const QString scripts = QDir(folder).filePath(QStringLiteral("Scripts"));
    QDir().mkpath(scripts);
    // A project with flash pages of 128 words and EEPROM pages of 32 bytes.
    sim::Project project{"BLINKY", {}};
    project.config.assign(138, 0);
    project.config[52] = 5;
    // The flash page goes in as words, 256 / 2 = 128, but the EEPROM page as bytes. startCycle
    // builds the board from the same two constants, so project and board agree.
    project.config[84] = FlashPage / 2;
    project.config[85] = EepromPage;
    // A failed write arrives as an exception and is turned into a text in problem_, like the other
    // set-up failures.
    try {
        sim::writeFile(QDir(scripts).filePath(QStringLiteral("PRODUCTS.QVC")).toStdString(), sim::collectionFile({project}));
    } catch (const std::exception& error) {
        problem_ = QString::fromLocal8Bit(error.what());
        return;
    }
    if (!SaveHexFile(QDir(scripts).filePath(QStringLiteral("APP.HEX")), image_, 0)) {
        problem_ = QStringLiteral("cannot write the HEX file");
        return;
    }
    // noteSerial expects each number to be the one before plus 1, so the Increment written here
    // must stay 1. Each new soak sets the counter back to 1000.
    platform::RegistryStore incremental(QStringLiteral("Software\\Corvane\\Incremental"));
    const QString source = QString::fromLatin1(SerialSource);
    incremental.WriteString(source, QStringLiteral("Current Value"), QStringLiteral("1000"));
    incremental.WriteString(source, QStringLiteral("Increment"), QStringLiteral("1"));
    incremental.WriteString(source, QStringLiteral("Max"), QStringLiteral("-1"));
    incremental.WriteString(source, QStringLiteral("Format"), QStringLiteral("%d"));

    const QString database = QDir(folder).filePath(QStringLiteral("results.db"));
    TQVRScript& engine = *engine_;
    if (!CreateResultsDatabase(database)) {
        problem_ = QStringLiteral("cannot create the results database");
        return;
    }
    // The engine and this class's own row queries work through the same data module.
    engine.dm = &dm_;
    engine.MainTable = QStringLiteral("ProgStatus");
    engine.ConnectionString = QStringLiteral("Provider=SQLite;Data Source=") + database;
    if (!engine.CheckDBConnection()) {
        problem_ = QStringLiteral("cannot open the results database");
        return;
    }
    engine.ScriptPath = scripts;
    engine.iNumQVR = channels;
    engine.ProgrammerType = ptQVR3;
    // The console takes what a dialog would show, and tells the serial
    // number each cycle was given.
    engine.ConsoleRun = true;
    // The callback holds this, which stays valid because the engine is a member and the class
    // cannot be copied. The channel is checked before it is used as an index.
    engine.OnConsoleWrite = [this](const QString& message, int QVR, bool) {
        if (QVR >= 0 && QVR < channels_) {
            // What the engine said in the cycle, for a failure no fault explains.
            QStringList& said = said_[size_t(QVR)];
            said << QStringLiteral("+%1 %2").arg(cycleClock_[size_t(QVR)].elapsed()).arg(message);
            constexpr int LastSaid = 40;
            // Dropping the oldest line keeps the list at 40 over a long cycle, and keeps the lines
            // nearest to the failure.
            if (said.size() > LastSaid)
                said.removeFirst();
        }
        if (QVR >= 0 && QVR < channels_ && message.startsWith(QLatin1String(IssuedText)))
            noteSerial(QVR, message.mid(int(qstrlen(IssuedText))));
    };
    for (int QVR = 0; QVR < channels; ++QVR) {
        const char address = TZorq::AddressCharOf(QVR);
        bank.addProgrammer(address);
        bank.setStatus(address, {0, 0, 1, 0x40});
        bank.setProjectNeeded(address, true);
        // tiles_ owns the tile while the engine holds a plain pointer, which has to be taken
        // before the move empties the local one.
        auto tile = std::make_unique<TZorq>();
        tile->SetIdent(QVR);
        tile->SetAddressNode(QVR);
        // The name is also the stem of the read-back file: channel 0 is QVR1 and its flash is
        // looked for in QVR1.BIN.
        tile->SetMachineName(QStringLiteral("QVR%1").arg(QVR + 1));
        tile->BaseProject = QStringLiteral("PRODUCTS.QVC #BLINKY");
        engine.StatusPanels[QVR] = tile.get();
        tiles_.push_back(std::move(tile));
    }
    engine.Coms->SetPortName(QString::fromStdString(bank.portPath()));
    engine.Coms->SetOpen(true);
    engine.Coms->Timeout = linkTimeoutMs;
    // LineAccount counts to the same three when it decides whether a failure is explained by
    // faults, so change both together.
    engine.Coms->Attempts = 3;
    engine.SetAutoProgram(true);
    // The gap measure reads this clock, so it has to run first.
    clock_.start();
    startGapMeasure();
}

// Numbers are held to one sequence across all channels: after 1004 on any channel, the next
// cycle's draw must be 1005. A second, different number within one cycle is reported whatever its
// value. startCycle empties issued_, which is how a first draw is told from a second.
void HostDrivenSoak::noteSerial(int QVR, const QString& serial)
{
    QString& issued = issued_[size_t(QVR)];
    // The same value again: the line was tried again and wrote what it drew.
    if (serial == issued)
        return;
    const qlonglong value = serial.toLongLong();
    if (!issued.isEmpty())
        serialsOutOfTurn_.push_back(QStringLiteral("channel %1 drew %2 after %3 in one cycle").arg(QVR).arg(serial, issued));
    else if (lastSerial_ && value != *lastSerial_ + 1)
        serialsOutOfTurn_.push_back(QStringLiteral("channel %1 drew %2 after %3").arg(QVR).arg(serial).arg(*lastSerial_));
    // Taken over even when the number was out of turn, so one skip gives one report and not
    // another for each later draw.
    lastSerial_ = value;
    issued = serial;
}

// A cycle already under way is counted from this moment, not from its start. The finish times
// behind cyclesFinished() and steadyCycleSeconds() are left as they are.
void HostDrivenSoak::startGapMeasure()
{
    lastEndMs_.assign(size_t(channels_), clock_.elapsed());
    longestGapMs_.assign(size_t(channels_), 0);
    longestCycle_ = {};
}

std::vector<qint64> HostDrivenSoak::longestGapsMs() const
{
    // The stretch still running is weighed in, so a channel that hangs shows up although it
    // finishes nothing. With a longest gap of 4000, a last end at 10000 and the clock at 17000,
    // the result is 7000.
    std::vector<qint64> gaps = longestGapMs_;
    for (size_t QVR = 0; QVR < gaps.size(); ++QVR)
        gaps[QVR] = std::max(gaps[QVR], clock_.elapsed() - lastEndMs_[QVR]);
    return gaps;
}

// Timing n cycles takes n + 1 finish times. Ends at 2000, 5000 and 8000 ms give 6000 / 2 = 3000
// ms, so 3 seconds for that channel.
std::optional<double> HostDrivenSoak::steadyCycleSeconds(int cycles) const
{
    double sum = 0;
    for (const std::vector<qint64>& ends : cycleEndsMs_) {
        // A count below 1 is refused because a single finish time would make the divisor below
        // zero.
        if (cycles < 1 || ends.size() < size_t(cycles) + 1)
            return std::nullopt;
        sum += double(ends.back() - ends.front()) / double(ends.size() - 1);
    }
    return sum / double(cycleEndsMs_.size()) / 1000;
}

HostDrivenSoak::~HostDrivenSoak() = default;

// The account is brought up to date first, so that exchanges since the last finished cycle are
// counted.
LineAccount::Times HostDrivenSoak::lineTimes()
{
    account_.update();
    return account_.times();
}

QString HostDrivenSoak::debugFile(int QVR) const
{
    return QDir(debugFolder_).filePath(QStringLiteral("debug%1.txt").arg(QVR));
}

void HostDrivenSoak::pass()
{
    TQVRScript& engine = *engine_;
    for (int QVR = 0; QVR < channels_; ++QVR) {
        // The engine has one debug file setting for all channels, so it is pointed at this
        // channel's file before each step.
        if (!debugFolder_.isEmpty())
            engine.DebugFile = debugFile(QVR);
        // A reference to the engine's own list: after startCycle has replaced the script, the line
        // read below comes from the new one.
        QList<QByteArray>& lines = engine.ScriptLines[QVR];
        // On the first pass the list is empty, so 0 >= 0 starts a cycle with nothing to check.
        if (engine.LineIndex[QVR] >= lines.size()) {
            if (!lines.isEmpty())
                checkCycle(QVR);
            startCycle(QVR);
        }
        // Upper-cased because the scripts write their lines in mixed case. The board goes before
        // the script steps, so that the wait for its removal can end.
        const QByteArray line = lines[engine.LineIndex[QVR]].toUpper();
        // The operator takes a failed board off the fixture.
        if (line == "WAIT STATE=WAITDISCONNECTION")
            bank_.connectTarget(TZorq::AddressCharOf(QVR), false);
        if (!engine.LinePollsItself(QVR))
            engine.GetSystemStatus(QVR, false);
        engine.ProcessScriptFile(QVR);
        // Comes after the step, so that an outcome is looked for as soon as the line has moved.
        noteOutcome(QVR);
    }
}

void HostDrivenSoak::noteOutcome(int QVR)
{
    const int line = engine_->LineIndex[QVR];
    if (line == lastLine_[size_t(QVR)])
        return;
    lastLine_[size_t(QVR)] = line;
    const int id = tiles_[size_t(QVR)]->Id();
    // A row already noted keeps the columns of its first sighting; taking them again would hide a
    // later change.
    if (id <= 0 || outcomes_.count(id) > 0)
        return;
    static const QStringList Outcomes{QStringLiteral("PASS"), QStringLiteral("FAIL"), QStringLiteral("LINE_LOST"),
                                      QStringLiteral("ABORTED")};
    if (Outcomes.contains(rowValue(id, "Status")))
        outcomes_[id] = rowColumns(id);
}

QStringList HostDrivenSoak::rowsChangedAfterOutcome()
{
    QStringList changed;
    for (const auto& [id, then] : outcomes_) {
        const QStringList now = rowColumns(id);
        QStringList columns;
        // value() gives an empty text past the end of a list, so a row that has since vanished
        // reports each column it had.
        for (qsizetype i = 0; i < std::max(then.size(), now.size()); ++i) {
            if (then.value(i) != now.value(i))
                columns << QStringLiteral("%1, now %2").arg(then.value(i), now.value(i));
        }
        if (!columns.isEmpty())
            changed << QStringLiteral("row %1: ").arg(id) + columns.join(QStringLiteral("; "));
    }
    return changed;
}

// Prepares all that checkCycle later compares with: a fresh board, a fresh row, no read-back file,
// no serial, and the programmer's run count before the cycle.
void HostDrivenSoak::startCycle(int QVR)
{
    const char address = TZorq::AddressCharOf(QVR);
    sim::TargetSpec spec;
    spec.flashPage = FlashPage;
    spec.eepromPage = EepromPage;
    bank_.setTarget(address, spec);
    bank_.connectTarget(address, true);
    // Each cycle takes one row waiting for a board.
    platform::AdoQuery sql(dm_.ado);
    // The counter is shared by all channels, so each barcode is different: SN-1, SN-2 and so on.
    // checkCycle finds its row through the tile's Id(), not through this insert.
    sql.SetSQL(QStringLiteral("INSERT INTO ProgStatus (Status, barcode) VALUES ('READY', :barcode)"));
    sql.SetParameter(QStringLiteral("barcode"), QStringLiteral("SN-%1").arg(++boards_));
    sql.ExecSQL();
    // Each cycle writes the same image, so a file left by the cycle before would pass for this
    // one's if the read-back were skipped.
    QFile::remove(QDir(engine_->ScriptPath).filePath(tiles_[size_t(QVR)]->GetMachineName() + QStringLiteral(".BIN")));
    issued_[size_t(QVR)].clear();
    engine_->ScriptLines[QVR] = programmerDriven(QVR) ? ProgrammerCycle : Cycle;
    engine_->LineIndex[QVR] = 0;
    runsBefore_[size_t(QVR)] = bank_.completedRuns(address);
    account_.startCycle(address);
    said_[size_t(QVR)].clear();
    cycleClock_[size_t(QVR)].start();
}

// Runs once per ended cycle, before startCycle replaces the board and clears the serial and the
// console lines it reads.
void HostDrivenSoak::checkCycle(int QVR)
{
    const qint64 now = clock_.elapsed();
    const qint64 gap = now - lastEndMs_[size_t(QVR)];
    longestGapMs_[size_t(QVR)] = std::max(longestGapMs_[size_t(QVR)], gap);
    lastEndMs_[size_t(QVR)] = now;
    cycleEndsMs_[size_t(QVR)].push_back(now);
    const TZorq& tile = *tiles_[size_t(QVR)];
    const int id = tile.Id();
    const char address = TZorq::AddressCharOf(QVR);
    const bool passed = rowValue(id, "Status") == QLatin1String("PASS");
    // endCycle works on the exchanges taken in so far, so the update has to come first.
    account_.update();
    const LineAccount::Ending ending = account_.endCycle(address, !passed);
    if (gap > longestCycle_.ms)
        longestCycle_ = {QVR, gap, ending.faults};
    // A board the programmer programmed is done once its run ended; one
    // the host drove holds all the script wrote.
    const bool runEnded = bank_.completedRuns(address) > runsBefore_[size_t(QVR)];
    // Worked out for failed cycles too, since an empty list there becomes boardGood: the row
    // failed but the board is right.
    const QStringList wrong = programmerDriven(QVR)
        ? (runEnded ? QStringList() : QStringList{QStringLiteral("no run of the programmer ended on the board")})
        : boardDifferences(QVR, id);
    if (!passed) {
        // A value drawn for a board that did not pass was not used, and its
        // row says so where a plant's audit reads it.
        const QString serial = issued_[size_t(QVR)];
        const QString error = rowValue(id, "Error_Message");
        // The row must hold both the words and the number itself; "not used" without the drawn
        // number still counts as unaccounted.
        if (!serial.isEmpty() && !(error.contains(QLatin1String("not used")) && error.contains(serial)))
            serialsUnaccounted_.push_back(
                QStringLiteral("row %1 (%2) drew %3 and says: %4").arg(id).arg(tile.GetMachineName(), serial, error));
        ++failed_;
        ++failures_[tile.GetCurrentErrorMessage()];
        failedCycles_.push_back({QVR, tile.GetCurrentErrorMessage(), ending.faults, ending.explained, ending.lastExchanges,
                                 said_[size_t(QVR)].join(QStringLiteral(" | ")), wrong.isEmpty()});
        return;
    }
    // Counts what the row says. A PASS row with a wrong board is counted here and listed as a
    // mismatch as well.
    ++passed_;
    if (!wrong.isEmpty())
        mismatches_.push_back(QStringLiteral("row %1 (%2): ").arg(id).arg(tile.GetMachineName()) + wrong.join(QStringLiteral("; ")));
}

// Builds the flash and EEPROM the script should have left and compares them whole with the bank's,
// then checks the read-back file, the fuses and the recorded serial. Each check adds its own text,
// so one board can report several.
QStringList HostDrivenSoak::boardDifferences(int QVR, int id)
{
    const TZorq& tile = *tiles_[size_t(QVR)];
    const char address = TZorq::AddressCharOf(QVR);
    const QString serial = issued_[size_t(QVR)];
    const std::vector<uint8_t> actualFlash = bank_.targetFlash(address);
    const std::vector<uint8_t> actualEeprom = bank_.targetEeprom(address);
    // What the script did not write must still read 0xFF, the erased state, so a stray write shows
    // as well as a missing one.
    std::vector<uint8_t> flash(actualFlash.size(), 0xFF);
    std::copy(image_.begin(), image_.end(), flash.begin());
    std::vector<uint8_t> eeprom(actualEeprom.size(), 0xFF);
    // Copies without a bounds check: the offset plus the bytes must fit the EEPROM.
    const auto put = [&eeprom](size_t at, const std::vector<uint8_t>& bytes) { std::copy(bytes.begin(), bytes.end(), eeprom.begin() + ptrdiff_t(at)); };
    put(ValueAt, {0x12, 0x34, 0x56, 0x78});
    const auto number = static_cast<uint32_t>(serial.toLongLong());
    // The highest byte comes first, so serial 1000 (0x3E8) is expected as 00 00 03 E8.
    put(SerialAt, {uint8_t(number >> 24), uint8_t(number >> 16), uint8_t(number >> 8), uint8_t(number)});
    // The text is expected with a closing zero: SN-1 takes the five bytes 0x40 to 0x44.
    put(BarcodeAt, bytesOf(rowValue(id, "barcode").toLatin1() + '\0'));
    QFile readBack(QDir(engine_->ScriptPath).filePath(tile.GetMachineName() + QStringLiteral(".BIN")));
    // A file that cannot be opened counts as empty and is reported as holding 0 bytes, expected
    // 2048.
    const QByteArray file = readBack.open(QIODevice::ReadOnly) ? readBack.readAll() : QByteArray();

    QStringList wrong;
    wrong << difference("flash", actualFlash, flash) << difference("EEPROM", actualEeprom, eeprom)
          << difference("read-back file", bytesOf(file), image_);
    const std::array<uint8_t, 6> fuses = bank_.targetFuses(address);
    if (fuses[0] != LowFuse || fuses[1] != HighFuse)
        wrong << QStringLiteral("fuses 0x%1 0x%2").arg(fuses[0], 2, 16, QLatin1Char('0')).arg(fuses[1], 2, 16, QLatin1Char('0'));
    const QString recorded = rowValue(id, "AutoProgram1");
    // Without the test for an empty serial, a cycle that drew none and recorded none would compare
    // equal.
    if (serial.isEmpty() || recorded != serial)
        wrong << QStringLiteral("serial recorded %1, given %2").arg(recorded, serial);
    // difference() returns an empty text for a match, and those are taken out so that an empty
    // list means a good board.
    wrong.removeAll(QString());
    return wrong;
}

QString HostDrivenSoak::rowValue(int id, const char* column)
{
    platform::AdoQuery sql(dm_.ado);
    // A column name cannot be a bound parameter, so it is put into the text; the callers pass
    // fixed names.
    sql.SetSQL(QStringLiteral("SELECT %1 FROM ProgStatus WHERE Id = :id").arg(QLatin1String(column)));
    sql.SetParameter(QStringLiteral("id"), id);
    sql.Open();
    // A missing row and an empty column both give an empty text, so a row that is gone reads as
    // not passed.
    return sql.Eof() ? QString() : sql.Fields(0).AsString();
}

QStringList HostDrivenSoak::rowColumns(int id)
{
    platform::AdoQuery sql(dm_.ado);
    sql.SetSQL(QStringLiteral("SELECT * FROM ProgStatus WHERE Id = :id"));
    sql.SetParameter(QStringLiteral("id"), id);
    sql.Open();
    QStringList columns;
    // Testing Eof() in the loop makes a missing row an empty list.
    for (int i = 0; !sql.Eof() && i < sql.FieldCount(); ++i)
        columns << sql.Fields(i).FieldName() + QLatin1Char('=') + sql.Fields(i).AsString();
    return columns;
}

// Bytes are compared before sizes, so a short memory with a wrong byte names the byte. An erased
// byte 0x1f of the image reads "flash differs at 0x1f: 0xff, expected 0xd9".
QString HostDrivenSoak::difference(const char* what, const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected)
{
    const size_t common = std::min(actual.size(), expected.size());
    for (size_t at = 0; at < common; ++at) {
        if (actual[at] != expected[at])
            return QStringLiteral("%1 differs at 0x%2: 0x%3, expected 0x%4")
                .arg(QLatin1String(what))
                .arg(at, 0, 16)
                .arg(actual[at], 2, 16, QLatin1Char('0'))
                .arg(expected[at], 2, 16, QLatin1Char('0'));
    }
    if (actual.size() != expected.size())
        return QStringLiteral("%1 holds %2 bytes, expected %3").arg(QLatin1String(what)).arg(actual.size()).arg(expected.size());
    return QString();
}
