// The main window as a whole: its controls, its creation, its first showing
// and activation, the tray icon and the close box.
#include "ZorqMain.h"

#include "ConnectWait.h"
#include "Dialogs.h"
#include "Folders.h"
#include "Setup.h"
#include "Splash.h"
#include "engine/StationIdentity.h"
#include "files/UtilsVCL.h"
#include "WriteProbe.h"
#include "ZorqPictures.h"
#include "ZorqTile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

QTimer* timer(QObject* owner, const char* name, int interval)
{
    auto* created = new QTimer(owner);
    created->setObjectName(QLatin1String(name));
    created->setInterval(interval);
    return created;
}

}  // namespace

TfZorq::TfZorq(QObject* application, TDataModule& dm, const QStringList& arguments)
    : application_(application)
    , dm_(dm)
    , arguments_(arguments)
{
    setObjectName(QStringLiteral("fZorq"));
    setWindowTitle(QStringLiteral("Mirelo"));
    // The program's icon: the picture of a programmer at work.
    setWindowIcon(QIcon(QPixmap::fromImage(BuiltInStatePicture(2 * (psProgramming - 1), false))));

    auto* centre = new QWidget(this);
    auto* stack = new QGridLayout(centre);
    stack->setContentsMargins(0, 0, 0, 0);
    panInfo = new QLabel(QStringLiteral("Please Wait... Now Initialising"), centre);
    panInfo->setObjectName(QStringLiteral("panInfo"));
    panInfo->setAlignment(Qt::AlignCenter);
    panInfo->setFrameStyle(QFrame::Panel | QFrame::Raised);
    scrMain = new QScrollArea(centre);
    scrMain->setObjectName(QStringLiteral("scrMain"));
    scrMain->setWidget(new QWidget);
    scrMain->widget()->setObjectName(QStringLiteral("scrMainTiles"));
    scrMain->hide();
    // Both fill the window; the tiles cover the panel once the port is open.
    stack->addWidget(panInfo, 0, 0);
    stack->addWidget(scrMain, 0, 0);
    setCentralWidget(centre);
    resize(800, 600);

    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    const char* const initial[] = {"", "0", "Production Mode", "Network Shutdown"};
    for (int panel = 0; panel < 4; ++panel) {
        statusPanels_[panel] = new QLabel(QLatin1String(initial[panel]));
        statusPanels_[panel]->setObjectName(QStringLiteral("StatusPanel%1").arg(panel));
        if (panel == 0)
            statusBar()->addWidget(statusPanels_[panel], 1);
        else
            statusBar()->addPermanentWidget(statusPanels_[panel]);
    }
    statusPanels_[1]->setAlignment(Qt::AlignCenter);
    statusPanels_[1]->setMinimumWidth(30);

    timerStartup = timer(this, "timerStartup", 1000);
    timerMain = timer(this, "timerMain", 333);
    timerFlash = timer(this, "timerFlash", 500);
    connect(timerStartup, &QTimer::timeout, this, &TfZorq::timerStartupTimer);
    connect(timerMain, &QTimer::timeout, this, &TfZorq::timerMainTimer);
    connect(timerFlash, &QTimer::timeout, this, &TfZorq::timerFlashTimer);

    tray = new QSystemTrayIcon(windowIcon(), this);
    tray->setObjectName(QStringLiteral("tray"));
    tray->setToolTip(QStringLiteral("Corvane Mirelo"));
    pmTray = new QMenu(this);
    pmTray->setObjectName(QStringLiteral("pmTray"));
    miRestore = pmTray->addAction(QStringLiteral("&Restore"));
    miRestore->setObjectName(QStringLiteral("miRestore"));
    pmTray->addSeparator();
    miClose = pmTray->addAction(QStringLiteral("&Close"));
    miClose->setObjectName(QStringLiteral("miClose"));
    tray->setContextMenu(pmTray);
    connect(miRestore, &QAction::triggered, this, &TfZorq::miRestoreClick);
    // The tray's Close asks no confirmation (but the supervisor rule holds).
    connect(miClose, &QAction::triggered, this, [this] {
        TrayQuit = true;
        close();
        TrayQuit = false;
    });
    buildCommands();
    // Tool tips everywhere follow the hints setting, and the tiles the
    // width of their area.
    qApp->installEventFilter(this);

    // A wait on the results database keeps the whole window live, its
    // commands included, as a wait on the line does: it draws, its timers
    // run, and the operator may stop, abort or end meanwhile.
    platform::SetConnectWaiter([](const platform::ConnectWait& wait) {
        platform::RunEventsUntil(wait.answered, wait.deadline, QEventLoop::AllEvents);
        return true;
    });

    TempFolder = QDir::tempPath() + QLatin1Char('/');
    FormCreate();
}

// The engine goes first (it is the window's first child); the tiles, the
// panels and the records they hold go with the window.
TfZorq::~TfZorq()
{
    platform::EndDialogsWhen({});
    platform::SetConnectWaiter({});
}

void TfZorq::FormCreate()
{
    QVRScript = new TQVRScript(this, application_);
    // Once the program is asked to end, no box keeps it: a box open then
    // goes, and none is shown after.
    platform::EndDialogsWhen([this] { return QVRScript->QuitRequested; });
    QVRScript->AppendScriptLineError = true;
    QVRScript->dm = &dm_;
    QVRScript->OnScriptPass = [this](QObject* Sender, int QVR) { QVRScriptScriptPass(Sender, QVR); };
    QVRScript->OnScriptFail = [this](QObject* Sender, int QVR) { QVRScriptScriptFail(Sender, QVR); };
    FirstActivation = true;
    InMainPass = false;

    if (!FolderWritable(TempFolder)) {
        platform::MessageDlg(
            QStringLiteral("Mirelo requires Read, Write and Execute Permissions to work correctly.\nThere are currently insufficent permissions setup in the installation directory ")
                + TempFolder,
            platform::DialogType::Error, platform::mbOK);
        Terminate();
        return;
    }

    ExeFolder = platform::BaseFolder() + QLatin1Char('/');
    BitmapsFolder = ExeFolder + QStringLiteral("Bitmaps");
    QDir().mkpath(BitmapsFolder);
    ThumbWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    SetODBCDSN();
    SetDefaultScanners();
    ReadSys();

    LogFolder = ExeFolder + QStringLiteral("Log");
    if (!QDir().mkpath(LogFolder)) {
        platform::MessageDlg(QStringLiteral("Failed to create log directory.  Unable to log.."), platform::DialogType::Error,
                             platform::mbOK);
        LoggingEnabled = false;
        // The set-up window does not exist yet: its box follows when it comes.
        logFolderMissing_ = true;
    }
    QApplication::setWindowIcon(windowIcon());
    timerStartup->start();
    QVRScript->MainTable = QStringLiteral("ProgStatus");
    QVRScript->Holds.StationId = StationIdentity();
    BarcodeRegistry = std::make_unique<platform::RegistryStore>(QStringLiteral("Software\\Corvane\\Barcode"));
}

void TfZorq::AttachSetup(TfSetup* setup)
{
    fSetup_ = setup;
    if (logFolderMissing_) {
        fSetup_->chLogging->setChecked(false);
        fSetup_->chLogging->setEnabled(false);
    }
}

LiveSettings& TfZorq::Settings() const
{
    return *fSetup_;
}

QString TfZorq::StatusText(int panel) const
{
    return statusPanels_.at(panel)->text();
}

void TfZorq::SetStatusText(int panel, const QString& text)
{
    statusPanels_.at(panel)->setText(text);
}

void TfZorq::Terminate()
{
    terminated_ = true;
    // Ended before the start-up sequence has run: it never runs, and the
    // splash window goes.
    timerStartup->stop();
    if (fSplash)
        fSplash->Finish();
    QCoreApplication::quit();
}

void TfZorq::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    FormShow();
}

void TfZorq::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TfZorq::closeEvent(QCloseEvent* event)
{
    // The window itself never closes before CloseApp has run: CloseApp
    // ends the application.
    event->setAccepted(FormCloseQuery());
}

void TfZorq::FormShow()
{
    if (BatchCounting || ChannelCount >= 3)
        return;
    for (int n = 0; n < MaxChannels; ++n) {
        if (Tiles[n])
            placeLargeTile(n);
    }
    updateScrollArea();
}

void TfZorq::FormActivate()
{
    if (!FirstActivation || !fSetup_)
        return;
    FirstActivation = false;
    if (!Settings().StartMinimized()) {
        setWindowState(windowState() | Qt::WindowMaximized);
        return;
    }
    if (Settings().ShowAsTrayIcon() && tray->isVisible())
        hide();
    else
        setWindowState(windowState() | Qt::WindowMinimized);
}

void TfZorq::miRestoreClick()
{
    showNormal();
    raise();
    activateWindow();
}

void TfZorq::updateScrollArea()
{
    QRect covered;
    for (QWidget* child : scrMain->widget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!child->isHidden())
            covered = covered.united(child->geometry());
    }
    scrMain->widget()->resize(covered.right() + 1, covered.bottom() + 1);
}
