// The configuration files: the program's own INI file and the production
// configuration, whose load puts every setting into the set-up window's
// controls (the live settings) and hands them to the engine and the link.
#include "ZorqMain.h"

#include "ConfigReader.h"
#include "Dialogs.h"
#include "Folders.h"
#include "ManagerConfig.h"
#include "PortNames.h"
#include "Setup.h"
#include "Tdm.h"
#include "files/UtilsVCL.h"
#include "WriteProbe.h"
#include "ZorqTile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

namespace {

constexpr int StatePictures = 18;

const QString DatabaseFailedCaption = QStringLiteral("Failed to open DB connection");
// The longest wait on the results database, unless the configuration says.
constexpr int DefaultDatabaseTimeoutMs = 3000;

const QString General = QStringLiteral("General");
const QString Barcode = QStringLiteral("Barcode");

// The state a custom picture stands for: two pictures a state, in the
// order of the program states.
QString pictureState(int row)
{
    static const char* const States[] = {"Stopped",      "Waiting",     "Programming",   "Success",     "Programmer Error",
                                         "Target Error", "Comms Error", "Database Wait", "Barcode Wait"};
    return QStringLiteral("%1 %2").arg(QLatin1String(States[row / 2])).arg(row % 2 + 1);
}

// The item whose text equals `text` exactly; -1 for none.
int indexOfText(const QComboBox* box, const QString& text)
{
    return box->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
}

// The configured programmer port in its list: the item of that name, else
// the item for the same device. A port the system does not list but that
// exists (a pseudo-terminal, a port configured under its COM number) is
// added; anything else selects the first port listed.
void selectPort(QComboBox* box, const QString& port)
{
    int index = indexOfText(box, port);
    for (int i = 0; index < 0 && i < box->count(); ++i) {
        if (platform::PortDevice(box->itemText(i)) == platform::PortDevice(port))
            index = i;
    }
    if (index < 0 && !port.isEmpty() && QFileInfo::exists(platform::PortDevice(port))) {
        box->addItem(port);
        index = box->count() - 1;
    }
    box->setCurrentIndex(index >= 0 ? index : (box->count() > 0 ? 0 : -1));
}

// A file's lines; nothing when it cannot be read.
std::optional<QList<QByteArray>> linesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return SplitLines(file.readAll());
}

}  // namespace

void TfZorq::ReadSys()
{
    ProgramIni = std::make_unique<platform::IniFile>(ExeFolder + QStringLiteral("Mirelo.INI"));
    const ConfigReader program(*ProgramIni, configProblems_);
    const QString Startup = QStringLiteral("Startup");
    SetHints(program.Bool(Startup, QStringLiteral("Hints"), true));
    const QFileInfo argument(arguments_.value(0));
    if (!arguments_.isEmpty() && argument.isFile()) {
        DataPath = argument.absolutePath() + QLatin1Char('/');
        UseData = gGetWord(argument.fileName(), 1, QStringLiteral("."));
    } else {
        DataPath = program.Text(Startup, QStringLiteral("DataPath"), ExeFolder);
        if (DataPath.isEmpty())
            DataPath = ExeFolder;
        if (!DataPath.endsWith(QLatin1Char('/')))
            DataPath += QLatin1Char('/');
        UseData = program.Text(Startup, QStringLiteral("UseData"), QStringLiteral("DEFAULT"));
    }
    ShowToolbarCaptions(program.Bool(Startup, QStringLiteral("Toolbar Captions"), miShowCaptions->isChecked()));
    configProblems_.Show();
}

void TfZorq::ReadData()
{
    Loading = true;
    const auto loaded = qScopeGuard([this] { Loading = false; });
    if (UseData.isEmpty())
        ReadSys();
    ConfigIni.reset();
    if (!openConfiguration())
        return;
    const QString file = DataPath + UseData + QStringLiteral(".ZQC");
    setWindowTitle(QStringLiteral("Mirelo - ") + file);
    fSetup_->setWindowTitle(QStringLiteral("QVR Setup - ") + file);
    readGeneral();
    readBarcode();
    fSetup_->EnableBarcodeScanning(fSetup_->chBarcode->isChecked());
    handOverSettings();
    buildChannels();
    readBitmaps();
    QVRScript->ScriptPath = configuration().Text(General, QStringLiteral("Script Path"), ExeFolder + QStringLiteral("Scripts"));
    fSetup_->stScript->setText(QVRScript->ScriptPath);
    openDatabase();
    fSetup_->DBConnection = dm_.ado.ConnectionString();
    fSetup_->DecodeConnection();
    readZip();
    loadScripts();
    configProblems_.Show();
}

ConfigReader TfZorq::configuration()
{
    return ConfigReader(*ConfigIni, configProblems_, DataPath + UseData + QStringLiteral(".ZQC"));
}

bool TfZorq::openConfiguration()
{
    const QString base = DataPath + UseData;
    QByteArray content;
    if (CopyConfiguration(base + QStringLiteral(".ZQC"), base + QStringLiteral(".ZQ~"), content)) {
        loadedConfiguration_ = SplitLines(content);
        ConfigIni = std::make_unique<platform::IniFile>(base + QStringLiteral(".ZQ~"));
        return true;
    }
    platform::MessageDlg(QStringLiteral("Failed to open specified configuration file '") + base
                             + QStringLiteral(".ZQC', nowing opening default!"),
                         platform::DialogType::Error, platform::mbOK);
    const bool secret = !content.isEmpty() && HoldsSecret(base + QStringLiteral(".ZQC"));
    // The default lives beside the program, where it survives a restart,
    // unless nothing can be written there.
    UseData = QStringLiteral("DEFAULT");
    DataPath = FolderWritable(ExeFolder) ? ExeFolder : TempFolder;
    const QString fallback = DataPath + QStringLiteral("DEFAULT");
    const bool opened = (QFileInfo::exists(fallback + QStringLiteral(".ZQC"))
                         || WriteConfiguration(fallback + QStringLiteral(".ZQC"), content, secret))
        && CopyConfiguration(fallback + QStringLiteral(".ZQC"), fallback + QStringLiteral(".ZQ~"), content);
    if (!opened) {
        platform::MessageDlg(QStringLiteral("Failed to open default file!, now quitting!"), platform::DialogType::Error,
                             platform::mbOK);
        Terminate();
        return false;
    }
    // Later starts use the same file, where the program's INI file can be
    // written; where it cannot, they find their way here again.
    ProgramIni->WriteString(QStringLiteral("Startup"), QStringLiteral("DataPath"), DataPath);
    ProgramIni->WriteString(QStringLiteral("Startup"), QStringLiteral("UseData"), UseData);
    loadedConfiguration_ = SplitLines(content);
    ConfigIni = std::make_unique<platform::IniFile>(fallback + QStringLiteral(".ZQ~"));
    return true;
}

void TfZorq::readGeneral()
{
    const ConfigReader config = configuration();
    TfSetup& setup = *fSetup_;
    ChannelCount = config.IntegerInRange(General, QStringLiteral("No of Zorq"), 1, 0, MaxChannels);
    setup.spNumZorq->setMaximum(MaxChannels);
    setup.spNumZorq->setValue(ChannelCount);
    ConfigIni->WriteInteger(General, QStringLiteral("No of Zorq"), ChannelCount);
    setup.sgZorq->setRowCount(ChannelCount);
    QVRScript->iNumQVR = ChannelCount;

    setup.chBatchCounting->setChecked(config.Bool(General, QStringLiteral("Batch Counting"), false));
    BatchCounting = Settings().BatchCounting();
    setup.chTray->setChecked(config.Bool(General, QStringLiteral("Tray"), false));
    tray->setVisible(setup.chTray->isChecked() && QSystemTrayIcon::isSystemTrayAvailable());
    setup.chStartMinimized->setChecked(config.Bool(General, QStringLiteral("Start Minimized"), false));
    setup.chGoAutoInit->setChecked(config.Bool(General, QStringLiteral("GoAutoInit"), false));
    setup.chSupervisorShutdown->setChecked(config.Bool(General, QStringLiteral("Supervisor Shutdown"), false));
    setup.chSupervisorProduction->setChecked(config.Bool(General, QStringLiteral("Supervisor Production"), false));
    setup.chAutoStartup->setChecked(config.Bool(General, QStringLiteral("Autoprogram Startup"), false));
    setup.chClearAllProg->setChecked(config.Bool(General, QStringLiteral("Clear Prog Errors"), false));
    setup.chClear->setChecked(config.Bool(General, QStringLiteral("Clear at Startup"), false));
    setup.chLogging->setChecked(config.Bool(General, QStringLiteral("Logging"), false));
    LoggingEnabled = Settings().Logging();
    // An empty port would quietly be the first one listed: it is reported.
    const QString port = config.NonEmptyText(General, QStringLiteral("COM Port"), QStringLiteral("COM1"));
    selectPort(setup.coPort, port);
    // Another port in place of the configured one programs whatever is on
    // it: production waits until a supervisor has seen which.
    const bool substituted = platform::PortDevice(usedPortName()) != platform::PortDevice(port);
    portInPlaceOf_ = substituted ? port : QString();
    portUsedInstead_ = substituted ? usedPortName() : QString();
    setup.coBaud->setCurrentIndex(indexOfText(setup.coBaud, config.Text(General, QStringLiteral("Baud Rate"), QStringLiteral("38400"))));
    setup.spTimeout->setValue(config.WholeNumber(General, QStringLiteral("Timeout"), 100));
    setup.spInterval->setValue(config.WholeNumberInRange(General, QStringLiteral("Process Interval"), 333, 50, 1000));
    setup.spRetry->setValue(config.Integer(General, QStringLiteral("Retry"), 3));
    setup.chConfirmShutdown->setChecked(config.Bool(General, QStringLiteral("Confirm Shutdown"), true));
}

void TfZorq::readBarcode()
{
    const ConfigReader config = configuration();
    TfSetup& setup = *fSetup_;
    setup.chBarcode->setChecked(config.Bool(Barcode, QStringLiteral("Enabled"), true));
    setup.spScanRetries->setValue(config.Integer(Barcode, QStringLiteral("Scan Retries"), 3));
    const bool multiplexer = config.Bool(Barcode, QStringLiteral("MultiPlexer"), true);
    setup.radMulti->setChecked(multiplexer);
    setup.radFixedScanner->setChecked(!multiplexer);
    setup.edBarcodeAdd1->setText(config.NonEmptyText(Barcode, QStringLiteral("Address1"), QStringLiteral("F")));
    setup.edBarcodeAdd2->setText(config.NonEmptyText(Barcode, QStringLiteral("Address2"), QStringLiteral("E")));
    setup.spTimeout2->setValue(config.Integer(Barcode, QStringLiteral("Timeout 2"), 100));
    setup.cbScannersSupported->clear();
    const int scanners = BarcodeRegistry->ReadInteger(QStringLiteral("Barcode Scanners"), QStringLiteral("Supported"), 0);
    for (int i = 0; i < scanners; ++i)
        setup.cbScannersSupported->addItem(BarcodeRegistry->ReadString(QStringLiteral("Scanner %1").arg(i), QStringLiteral("Name"), QString()));
    setup.cbScannersSupported->setCurrentIndex(
        indexOfText(setup.cbScannersSupported, config.Text(Barcode, QStringLiteral("232 Scanner"), QString())));
    const int port2 = indexOfText(setup.cbPort2, config.Text(Barcode, QStringLiteral("Port 2"), QStringLiteral("COM2")));
    setup.cbPort2->setCurrentIndex(port2 >= 0 ? port2 : (setup.cbPort2->count() > 0 ? 0 : -1));
}

void TfZorq::handOverSettings()
{
    const LiveSettings& settings = Settings();
    TQVRComs& link = *QVRScript->Coms;
    LinkTimeout = settings.LinkTimeout();
    RetryCount = settings.LinkAttempts();
    QVRScript->iNumQVR = ChannelCount;
    QVRScript->ScanRetries = settings.ScanRetries();
    QVRScript->MultiplexerAddress1 = settings.MultiplexerAddress1();
    QVRScript->MultiplexerAddress2 = settings.MultiplexerAddress2();
    QVRScript->ScannerTimeout = static_cast<uint32_t>(settings.ScannerTimeout());
    QVRScript->Use232Scanner = settings.UseFixedScanner();
    timerMain->setInterval(settings.ProcessInterval());
    QVRScript->ScannerSendCommand = true;
    QVRScript->UseAutoInit = settings.UseAutoInit();
    // How long a WAIT for a programmer state may last, in seconds (0: no
    // bound): a plant whose programmers run long on their own raises it.
    QVRScript->StateWaitLimitMs = static_cast<uint32_t>(
        configuration().WholeNumberInRange(General, QStringLiteral("State Wait Limit"), 600, 0, 86400) * 1000);
    link.Attempts = RetryCount;
    if (QVRScript->Use232Scanner)
        SetupScanner();
    link.Timeout = static_cast<uint32_t>(LinkTimeout);
    link.SetDebug(settings.TraceComms());
    if (settings.TraceComms())
        link.SetLogFile(settings.TraceFile());
}

void TfZorq::readBitmaps()
{
    const ConfigReader config = configuration();
    const QString Bitmaps = QStringLiteral("Bitmaps");
    TfSetup& setup = *fSetup_;
    setup.chCustomBitmaps->setChecked(config.Bool(Bitmaps, QStringLiteral("Dynamic Load"), false));
    if (setup.chCustomBitmaps->isChecked())
        LoadBitmaps();
    else
        ilCustom.clear();
    // A failed load has unticked the box: the tiles keep their own pictures.
    for (int n = 0; n < ChannelCount; ++n)
        Tiles[n]->SetImageList(setup.chCustomBitmaps->isChecked() ? &ilCustom : nullptr);
    setup.lvBitmaps->clear();
    setup.lvBitmaps->setEnabled(setup.chCustomBitmaps->isChecked());
    for (int k = 0; k < StatePictures; ++k) {
        setup.lvBitmaps->addTopLevelItem(new QTreeWidgetItem(
            {config.Text(Bitmaps, QStringLiteral("%1 Bitmap").arg(k), pictureState(k)),
             config.Text(Bitmaps, QString::number(k), QString())}));
    }
}

void TfZorq::openDatabase()
{
    const QString connection = configuration().Text(QStringLiteral("DB"), QStringLiteral("Connection"), DefaultConnectionString());
    dm_.ado.Close();
    CreateDefaultResultsDatabase(connection);
    dm_.ado.SetConnectionString(connection);
    // No database step may hold the window and the other channels longer
    // than this; one that does counts as a lost connection.
    dm_.ado.SetTimeLimit(configuration().IntegerInRange(QStringLiteral("DB"), QStringLiteral("Timeout"), DefaultDatabaseTimeoutMs, 100, 600000));
    // How long a database that is lost or did not open is left between
    // tries to open it again.
    QVRScript->ReconnectIntervalMs = static_cast<uint32_t>(configuration().IntegerInRange(
        QStringLiteral("DB"), QStringLiteral("Reconnect Interval"), int(TQVRScript::DefaultReconnectIntervalMs), 100, 600000));
    // How often this run renews its hold on its rows in work: it starts no
    // work on a row it has not renewed for two of them, and a start on
    // another machine waits four before it takes one.
    QVRScript->Holds.BeatMs = static_cast<uint32_t>(configuration().IntegerInRange(
        QStringLiteral("DB"), QStringLiteral("Rows Held Interval"), int(results::RowHolds::DefaultBeatMs), 100, 60000));
    QVRScript->KeptResults.SetFile(QDir(platform::BaseFolder()).filePath(QStringLiteral("KeptResults.jsonl")));
    // Beside it, the rows this program opens: held until the program ends.
    if (!QVRScript->Holds.TakeRecord(platform::BaseFolder()))
        QVRScript->LogDebugInfo(QStringLiteral("No record of the rows in work can be kept in ") + platform::BaseFolder()
                                + QStringLiteral(": rows a crash leaves WAITING stay so"));
    QVRScript->ConnectionString = dm_.ado.ConnectionString();
    DatabaseOk = QVRScript->CheckDBConnection();
    if (!DatabaseOk) {
        panInfo->setText(DatabaseFailedCaption);
        timerMain->stop();
        PollingEnabled = false;
        keepTryingDatabase();
    } else if (panInfo->text() == DatabaseFailedCaption) {
        // Mended: the reason goes; the port's state decides what shows.
        panInfo->clear();
    }
    showChannels();
}

void TfZorq::keepTryingDatabase()
{
    if (!databaseRetry_) {
        databaseRetry_ = new QTimer(this);
        databaseRetry_->setObjectName(QStringLiteral("timerDatabase"));
        connect(databaseRetry_, &QTimer::timeout, this, &TfZorq::retryDatabase);
    }
    // The engine spaces the tries out; this only asks it often enough.
    databaseRetry_->setInterval(static_cast<int>(QVRScript->ReconnectIntervalMs / 4));
    if (!DatabaseOk)
        databaseRetry_->start();
}

void TfZorq::retryDatabase()
{
    if (DatabaseOk || ClosingDown || Terminated()) {
        databaseRetry_->stop();
        return;
    }
    // The start-up sequence, a configuration load and the set-up window
    // decide themselves what happens meanwhile.
    if (StartingUp || Loading || fSetup_->isVisible())
        return;
    if (!QVRScript->ConnectResultsDatabase())
        return;
    databaseRetry_->stop();
    // As when set-up mends the database: the port, the greeting and the
    // configured auto-start, and the passes.
    DatabaseOk = true;
    if (panInfo->text() == DatabaseFailedCaption)
        panInfo->clear();
    if (!PortOpen && !OpenComPort())
        return;
    showChannels();
    FinishStartup();
    PollingEnabled = true;
    timerMain->start();
}

void TfZorq::readZip()
{
    const ConfigReader config = configuration();
    const QString Zip = QStringLiteral("Zip");
    TfSetup& setup = *fSetup_;
    setup.chEmbed->setChecked(config.Bool(Zip, QStringLiteral("Embedded"), false));
    setup.EnableZip();
    // The password is kept, never shown back.
    setup.ZipPassword = config.Text(Zip, QStringLiteral("Password"), QString());
    setup.edZipPassword->clear();
    setup.edZipPassword->setPlaceholderText(setup.ZipPassword.isEmpty() ? QString() : QStringLiteral("(unchanged)"));
    setup.stZipFile->setText(config.Text(Zip, QStringLiteral("File"), QString()));
}

bool TfZorq::DataChanged(const QString& base)
{
    const auto working = linesOf(base + QStringLiteral(".ZQ~"));
    const auto saved = linesOf(base + QStringLiteral(".ZQC"));
    if (!working || !saved)
        return false;
    return *working != *saved;
}

bool TfZorq::SetupChanged() const
{
    const auto working = linesOf(DataPath + UseData + QStringLiteral(".ZQ~"));
    return working && *working != loadedConfiguration_;
}

bool TfZorq::ConfigurationChangedOnDisk() const
{
    const auto saved = linesOf(DataPath + UseData + QStringLiteral(".ZQC"));
    return saved && *saved != loadedConfiguration_;
}
