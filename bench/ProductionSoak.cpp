#include "ProductionSoak.h"

#include "AdoQuery.h"
#include "Dialogs.h"
#include "ProjectBuilder.h"
#include "RegistryStore.h"
#include "files/UtilsVCL.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

namespace {

constexpr int FlashPage = 256;
constexpr int EepromPage = 32;
// How long an operator reads an error box at most while production goes on.
constexpr int ReadingMs = 30000;

const QList<QByteArray> Cycle = {
    ";QSFHeader|Production soak cycle",
    "SetBaseProject #PRODUCTS.QVC#BLINKY#",
    "ResetQVR",
    "Wait STATE=WAITING",
    "TargetSense",
    "Wait STATE=CONNECTED",
    "GetUniqueId",
    "PutInKISPMode",
    "KISPSignatureRead",
    "TargetErase",
    "Wait State=KELDISP_MODE",
    "KISPEepromWrite 0x20 4 DWORD #INC1#",
    "KISPEepromRead 0x20 4 DWORD @ProgStatus.AutoProgram1",
    "SetDB @STATUS=PASS",
    "GoWaitDisconnect",
    "Wait STATE=WAITDISCONNECTION",
};

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

ProductionSoak::ProductionSoak(sim::Bank& bank, const QString& folder, int channels)
    : bank_(bank)
    , channels_(channels)
    , loaded_(static_cast<size_t>(channels), false)
{
    const QString scripts = QDir(folder).filePath(QStringLiteral("Scripts"));
    // A project with flash pages of 128 words and EEPROM pages of 32 bytes.
    sim::Project project{"BLINKY", {}};
    project.config.assign(138, 0);
    project.config[52] = 5;
    project.config[84] = FlashPage / 2;
    project.config[85] = EepromPage;
    QByteArray script;
    QString message;
    QByteArray config = "[General]\nNo of Zorq=" + QByteArray::number(channels) + "\nCOM Port="
        + QByteArray::fromStdString(bank.portPath()) + "\nTimeout=200\nRetry=3\nProcess Interval=50\n";
    for (int n = 0; n < channels; ++n) {
        bank.addProgrammer(TZorq::AddressCharOf(n));
        config += "[Zorq Module " + QByteArray::number(n) + "]\nAddress=" + QByteArray::number(n) + "\nScript File=SOAK.QSF\n";
    }
    try {
        QDir().mkpath(scripts);
        sim::writeFile(QDir(scripts).filePath(QStringLiteral("PRODUCTS.QVC")).toStdString(), sim::collectionFile({project}));
    } catch (const std::exception& error) {
        problem_ = QString::fromLocal8Bit(error.what());
        return;
    }
    if (!ScrambleScript(Cycle, script, message) || !writeBytes(QDir(scripts).filePath(QStringLiteral("SOAK.QSF")), script)
        || !writeBytes(QDir(folder).filePath(QStringLiteral("DEFAULT.ZQC")), config)) {
        problem_ = QStringLiteral("cannot write the script or the configuration ") + message;
        return;
    }
    platform::RegistryStore incremental(QStringLiteral("Software\\Corvane\\Incremental"));
    incremental.WriteString(QStringLiteral("INC1"), QStringLiteral("Current Value"), QStringLiteral("1000"));
    incremental.WriteString(QStringLiteral("INC1"), QStringLiteral("Increment"), QStringLiteral("1"));
    incremental.WriteString(QStringLiteral("INC1"), QStringLiteral("Max"), QStringLiteral("-1"));
    incremental.WriteString(QStringLiteral("INC1"), QStringLiteral("Format"), QStringLiteral("%d"));

    // Confirmations are answered Yes; an error box shown between passes is
    // read while the passes go on behind it, until the next board passes.
    platform::SetDialogHandler([this](platform::DialogRequest& request) {
        if (request.buttons != platform::mbOK)
            return int(platform::mbYes);
        errors_ << request.text;
        // A box that a pass shows holds the passes until it is answered.
        if (!zorq_ || !zorq_->DatabaseOk || zorq_->InMainPass)
            return int(platform::mbOK);
        const int before = rows(QStringLiteral("PASS"));
        runUntil([&] { return rows(QStringLiteral("PASS")) > before; }, ReadingMs);
        rowsWhileBoxesOpen_ += rows(QStringLiteral("PASS")) - before;
        return int(platform::mbOK);
    });
    dm_ = std::make_unique<Tdm>();
    zorq_ = std::make_unique<TfZorq>(&application_, *dm_, QStringList());
    zorq_->timerStartup->stop();
    auto* setup = new TfSetup(*zorq_);
    zorq_->AttachSetup(setup);
    zorq_->ReadData();
    if (!zorq_->OpenComPort())
        problem_ = QStringLiteral("the port did not open");
    else if (!zorq_->DatabaseOk)
        problem_ = QStringLiteral("the results database did not open");
    zorq_->PollingEnabled = true;
}

ProductionSoak::~ProductionSoak()
{
    zorq_.reset();
    dm_.reset();
    qDeleteAll(application_.findChildren<QObject*>(QString(), Qt::FindDirectChildrenOnly));
    platform::SetDialogHandler({});
}

void ProductionSoak::start()
{
    zorq_->sbtnStartClick(zorq_->tbStart);
}

bool ProductionSoak::runUntil(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > limitMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        operate();
        QThread::msleep(1);
    }
    return true;
}

bool ProductionSoak::stopWhileProgramming(int limitMs)
{
    if (!runUntil([this] { return !zorq_->ProgrammingChannels().isEmpty(); }, limitMs))
        return false;
    const qsizetype shown = errors_.size();
    zorq_->sbtnShutdownClick(zorq_->tbShutdown);
    return zorq_->QVRScript->AutoProgram() && errors_.size() == shown + 1;
}

void ProductionSoak::abortAndRestart()
{
    zorq_->tbAbortClick();
    zorq_->sbtnStartClick(zorq_->tbStart);
}

void ProductionSoak::close()
{
    zorq_->CloseApp();
}

void ProductionSoak::operate()
{
    const TQVRScript& engine = *zorq_->QVRScript;
    for (int ch = 0; ch < channels_; ++ch) {
        const QList<QByteArray>& lines = engine.ScriptLines[ch];
        const int index = engine.LineIndex[ch];
        if (index < 0 || index >= lines.size())
            continue;
        const QByteArray line = lines[index].toUpper();
        const char address = TZorq::AddressCharOf(ch);
        auto loaded = loaded_.begin() + ch;
        if (line == "WAIT STATE=CONNECTED" && !*loaded) {
            sim::TargetSpec board;
            board.flashPage = FlashPage;
            board.eepromPage = EepromPage;
            bank_.setTarget(address, board);
            bank_.connectTarget(address, true);
            *loaded = true;
        } else if (line == "WAIT STATE=WAITDISCONNECTION" && *loaded) {
            bank_.connectTarget(address, false);
            *loaded = false;
        }
    }
}

int ProductionSoak::rows(const QString& status) const
{
    platform::AdoQuery query(dm_->ado);
    query.SetSQL(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE Status = :status"));
    query.SetParameter(QStringLiteral("status"), status);
    query.Open();
    return query.Fields(0).AsInteger();
}

QStringList ProductionSoak::statusCounts() const
{
    platform::AdoQuery query(dm_->ado);
    query.SetSQL(QStringLiteral("SELECT Status, COUNT(*) FROM ProgStatus GROUP BY Status ORDER BY Status"));
    query.Open();
    QStringList counts;
    for (; !query.Eof(); query.Next())
        counts << query.Fields(0).AsString() + QLatin1Char(' ') + query.Fields(1).AsString();
    return counts;
}

QStringList ProductionSoak::repeatedSerials() const
{
    platform::AdoQuery query(dm_->ado);
    query.SetSQL(QStringLiteral("SELECT AutoProgram1, COUNT(*) FROM ProgStatus WHERE AutoProgram1 IS NOT NULL "
                                "AND AutoProgram1 <> '' GROUP BY AutoProgram1 HAVING COUNT(*) > 1"));
    query.Open();
    QStringList repeated;
    for (; !query.Eof(); query.Next())
        repeated << query.Fields(0).AsString() + QStringLiteral(" x") + query.Fields(1).AsString();
    return repeated;
}
