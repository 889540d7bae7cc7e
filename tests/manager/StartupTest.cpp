// The start-up sequence against the simulated programmers: with a results
// database it greets the bank and starts polling; without one it leaves the
// programmers alone. The splash window's modal loop ends whenever the
// sequence ends; a program folder that cannot be written, a start-up error
// and the PC's own barcode scanner.
#include "ManagerFixture.h"
#include "engine/StationIdentity.h"

#include "link/QVRCommands.h"
#include "ComPort.h"
#include "Setup.h"
#include "Tdm.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>

namespace {

using Bytes = std::vector<uint8_t>;

// Three channels on the bank, the middle one switched off, on a new
// SQLite results database in the base folder's default place.
const QByteArray ThreeChannels = R"([General]
No of Zorq=3
COM Port=%PORT%
Clear at Startup=1
Timeout=250
Retry=2
[Zorq Module 0]
Name=Left
[Zorq Module 1]
Name=Middle
Address=1
Enabled=Disabled
[Zorq Module 2]
Name=Right
Address=2
)";

TEST_F(ManagerTest, StartupGreetsTheBankAndStartsPolling)
{
    for (char address : {'0', '1', '2'})
        bank.addProgrammer(address);
    writeFile(QStringLiteral("DEFAULT.ZQC"), ThreeChannels);
    stopTheClock();

    start();

    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(zorq().DatabaseOk);
    EXPECT_TRUE(QFileInfo::exists(inHome(QStringLiteral("DB/ac_mirelo.db"))));

    // A broadcast clear of errors, a broadcast reset, then the version of
    // each enabled programmer in channel order.
    const std::vector<sim::Frame> frames = bank.frames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].address, ';');
    EXPECT_EQ(frames[0].command, cmd::RESET_ERRORS);
    EXPECT_EQ(frames[1].address, ';');
    EXPECT_EQ(frames[1].command, cmd::RESET_QVR);
    EXPECT_EQ(frames[1].data, (Bytes{0xAA, 0x55}));
    EXPECT_EQ(frames[2].address, '0');
    EXPECT_EQ(frames[2].command, cmd::VERSION);
    EXPECT_EQ(frames[3].address, '2');
    EXPECT_EQ(frames[3].command, cmd::VERSION);
    EXPECT_EQ(record(0).GetVersionNumber(), "Version 4.10P");
    EXPECT_EQ(record(1).GetVersionNumber(), "");
    EXPECT_EQ(record(2).GetVersionNumber(), "Version 4.10P");

    // Polling runs at the configured pace; auto-programming stays off.
    EXPECT_TRUE(zorq().timerMain->isActive());
    EXPECT_EQ(zorq().timerMain->interval(), 333);
    EXPECT_TRUE(zorq().timerFlash->isActive());
    EXPECT_FALSE(zorq().timerStartup->isActive());
    EXPECT_TRUE(zorq().PollingEnabled);
    EXPECT_TRUE(zorq().PortOpen);
    EXPECT_FALSE(zorq().StartingUp);
    EXPECT_FALSE(zorq().QVRScript->AutoProgram());
    EXPECT_EQ(zorq().StatusText(2), "Production Mode");
    EXPECT_EQ(zorq().StatusText(3), "Auto Programming Stopped!");
    // The one short try of the start-up is over: the configured ones are back.
    EXPECT_EQ(zorq().QVRScript->Coms->Attempts, 2);
    EXPECT_EQ(zorq().QVRScript->Coms->Timeout, 250u);
    // The rows this station creates or claims carry its identity.
    EXPECT_EQ(zorq().QVRScript->Holds.StationId, StationIdentity());
    EXPECT_EQ(zorq().windowTitle(), "Mirelo - " + inHome(QStringLiteral("DEFAULT.ZQC")));
    EXPECT_TRUE(forms.fSplash->isHidden());

    // The tiles of the three channels in use stand in a row, over the
    // information panel; the other 29 exist but are hidden.
    EXPECT_FALSE(zorq().scrMain->isHidden());
    for (int channel = 0; channel < TfZorq::MaxChannels; ++channel) {
        SCOPED_TRACE(channel);
        ASSERT_NE(zorq().Tiles[channel], nullptr);
        EXPECT_EQ(zorq().QVRScript->StatusPanels[channel], &record(channel));
        EXPECT_EQ(zorq().Tiles[channel]->isHidden(), channel >= 3);
    }
    EXPECT_EQ(record(0).GetMachineName(), "Left");
    EXPECT_EQ(record(1).GetMachineName(), "Middle");
    EXPECT_EQ(record(2).GetMachineName(), "Right");
    EXPECT_EQ(record(2).AddressChar(), '2');
    EXPECT_TRUE(record(0).Enabled());
    EXPECT_FALSE(record(1).Enabled());
    EXPECT_EQ(zorq().Tiles[2]->geometry(), QRect(370, 0, 185, 245));
}

TEST_F(ManagerTest, StartupWithoutDatabaseLeavesTheProgrammersAlone)
{
    bank.addProgrammer('0');
    // Nothing listens on port 1; the password must never be shown.
    writeFile(QStringLiteral("DEFAULT.ZQC"), R"([General]
COM Port=%PORT%
Clear at Startup=1
Autoprogram Startup=1
[DB]
Connection=Provider=PostgreSQL;Server=127.0.0.1;Port=1;Database=results;User ID=station;Password=Secret-77
)");

    start();

    EXPECT_FALSE(zorq().DatabaseOk);
    EXPECT_TRUE(bank.received().empty());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Unable to open database connection.\n\n")) << messages[0].toStdString();
    EXPECT_FALSE(messages[0].contains("Secret-77"));
    EXPECT_EQ(zorq().panInfo->text(), "Failed to open DB connection");
    EXPECT_TRUE(zorq().scrMain->isHidden());
    EXPECT_FALSE(zorq().timerMain->isActive());
    EXPECT_FALSE(zorq().PollingEnabled);
    EXPECT_FALSE(zorq().PortOpen);
    EXPECT_FALSE(zorq().QVRScript->AutoProgram());
    EXPECT_EQ(zorq().StatusText(3), "Network Shutdown");
    EXPECT_TRUE(forms.fSplash->isHidden());
    // The working copy holds the password: only its owner may read it.
    const QFile::Permissions others = QFileDevice::ReadGroup | QFileDevice::ReadOther;
    EXPECT_EQ(QFileInfo(inHome(QStringLiteral("DEFAULT.ZQ~"))).permissions() & others, QFile::Permissions());
}

// Runs a function when a watched object receives an event of a type.
class OnEvent : public QObject {
public:
    OnEvent(QEvent::Type type, std::function<void()> action)
        : type_(type)
        , action_(std::move(action))
    {
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == type_)
            action_();
        return false;
    }

private:
    QEvent::Type type_;
    std::function<void()> action_;
};

TEST_F(ManagerTest, StartupEndsTheSplashWhateverTheOrderOfEvents)
{
    // A splash window pumps the event loop while it shows itself, so a
    // start-up timer that is due by then (on a slow machine) runs the whole
    // sequence before the splash's own loop; or it runs in that loop; or,
    // had anything pumped the loop earlier, before the splash exists.
    enum class When { BeforeTheSplashExists, WhileItShowsItself, InsideItsLoop };
    const struct {
        const char* name;
        When when;
    } cases[] = {
        {"before the splash exists", When::BeforeTheSplashExists},
        {"while the splash shows itself", When::WhileItShowsItself},
        {"inside the splash's loop", When::InsideItsLoop},
    };
    bank.addProgrammer('0');
    writeFile(QStringLiteral("DEFAULT.ZQC"), "[General]\nCOM Port=%PORT%\nTimeout=100\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        create();
        TfZorq& zorq = *forms.fZorq;
        int sequences = 0;
        const auto runSequence = [&zorq, &sequences] {
            if (sequences++ == 0)
                zorq.timerStartupTimer();
        };
        if (c.when == When::BeforeTheSplashExists)
            runSequence();
        forms.fSplash = std::make_unique<TfSplash>();
        TfSplash& splash = *forms.fSplash;
        zorq.AttachSplash(&splash);
        OnEvent onShow(QEvent::Show, runSequence);
        if (c.when == When::WhileItShowsItself)
            splash.installEventFilter(&onShow);
        // The first wait for events is the splash's loop: the sequence is
        // posted from there.
        QMetaObject::Connection blocking;
        if (c.when == When::InsideItsLoop) {
            blocking = QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &zorq,
                                        [&] {
                                            QObject::disconnect(blocking);
                                            QTimer::singleShot(0, &zorq, runSequence);
                                        });
        }
        // A safety net only: a splash that never ends fails here rather
        // than hanging the test.
        bool rescued = false;
        QTimer rescue;
        rescue.setSingleShot(true);
        QObject::connect(&rescue, &QTimer::timeout, &splash, [&] {
            rescued = true;
            splash.Finish();
        });
        rescue.start(60000);

        splash.FormCreate();

        EXPECT_FALSE(rescued);
        EXPECT_EQ(sequences, 1);
        EXPECT_TRUE(splash.Finished());
        EXPECT_TRUE(splash.isHidden());
        EXPECT_TRUE(zorq.PortOpen);
        EXPECT_TRUE(zorq.timerMain->isActive());
        EXPECT_FALSE(zorq.StartingUp);
        QObject::disconnect(blocking);
        splash.removeEventFilter(&onShow);
        closeForms();
    }
}

TEST_F(ManagerTest, TheSplashVersionStandsOutFromItsPicture)
{
    TfSplash splash;
    splash.labVersion->setText(QStringLiteral("Mirelo 1.0.0.0"));
    // The picture without the label, then the label's text colour on it.
    splash.labVersion->hide();
    const QImage picture = splash.grab().toImage();
    const QColor behind = picture.pixelColor(splash.labVersion->geometry().center());
    const QColor text = splash.labVersion->palette().color(QPalette::WindowText);
    EXPECT_GT(std::abs(qGray(text.rgb()) - qGray(behind.rgb())), 128) << qGray(text.rgb()) << " on " << qGray(behind.rgb());
}

TEST_F(ManagerTest, StartupFromAProgramFolderThatCannotBeWrittenUsesTheTemporaryFolder)
{
    // A base folder below a plain file: nothing can be made there, not
    // even by the superuser.
    writeFile(QStringLiteral("plain"), "not a folder");
    home = inHome(QStringLiteral("plain/Mirelo"));
    qputenv("CORVANE_HOME", home.toLocal8Bit());

    start();

    EXPECT_FALSE(zorq().Terminated());
    ASSERT_EQ(messages.size(), 3) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(messages[0], "Failed to create log directory.  Unable to log..");
    EXPECT_EQ(messages[1], "Failed to open specified configuration file '" + home + "/DEFAULT.ZQC', nowing opening default!");
    // Where no results database can be made, the connection says why.
    EXPECT_TRUE(messages[2].startsWith("Unable to open database connection.")) << messages[2].toStdString();
    EXPECT_EQ(zorq().DataPath, temp + '/');
    EXPECT_EQ(zorq().UseData, "DEFAULT");
    EXPECT_TRUE(QFileInfo::exists(temp + QStringLiteral("/DEFAULT.ZQC")));
    EXPECT_TRUE(QFileInfo::exists(temp + QStringLiteral("/DEFAULT.ZQ~")));
    EXPECT_EQ(zorq().ChannelCount, 1);
    EXPECT_EQ(zorq().windowTitle(), "Mirelo - " + temp + "/DEFAULT.ZQC");
    EXPECT_TRUE(forms.fSplash->Finished());
}

TEST_F(ManagerTest, StartupErrorStillEndsInProductionMode)
{
    writeFile(QStringLiteral("DEFAULT.ZQC"), "[General]\nCOM Port=%PORT%\n[DB]\nConnection=Provider=SQLite;Data Source="
                                             + inHome(QStringLiteral("gone/results.db")).toUtf8() + "\n");
    // The first message box fails, as a broken display would.
    platform::SetDialogHandler([this](platform::DialogRequest& request) -> int {
        messages << request.text;
        if (messages.size() == 1)
            throw std::runtime_error("no display");
        return platform::mbOK;
    });

    start();

    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[1], "no display");
    EXPECT_TRUE(forms.fSplash->Finished());
    EXPECT_FALSE(zorq().StartingUp);
    EXPECT_EQ(zorq().StatusText(2), "Production Mode");
    EXPECT_FALSE(zorq().tbStart->isEnabled());
    EXPECT_FALSE(zorq().tbAbort->isEnabled());
    EXPECT_TRUE(zorq().actSetup->isEnabled());
}

TEST_F(ManagerTest, ThePcScannerTakesTheChosenDefinition)
{
    const struct {
        const char* name;
        QByteArray scanner;
        bool sendCommand;
        QByteArray command;
        int ignoreBytes;
        QByteArray ignoreIf;
        int baud;
    } cases[] = {
        {"fixed scanner", "Welch Allyn Fixed Barcode", true, "<1>", 2, "1 NR", 4800},
        {"hand-held scanner", "Welch Allyn Hand Held 232", false, "<1>", 2, "1 NR", 4800},
        {"none chosen: the defaults, the port as it was", "No Such Scanner", true, "", 0, "", 9600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(QStringLiteral("DEFAULT.ZQC"), "[Barcode]\nMultiPlexer=0\n232 Scanner=" + c.scanner + "\n");
        create();
        zorq().QVRScript->ScannerPort->SetBaud(9600);
        zorq().ReadData();
        const TQVRScript& engine = *zorq().QVRScript;
        EXPECT_TRUE(engine.Use232Scanner);
        EXPECT_EQ(engine.ScannerSendCommand, c.sendCommand);
        EXPECT_EQ(engine.ScannerCommand, c.command);
        EXPECT_EQ(engine.ScannerAckChar, 13);
        EXPECT_EQ(engine.ScannerIgnoreBytes, c.ignoreBytes);
        EXPECT_EQ(engine.ScannerIgnoreIf, c.ignoreIf);
        EXPECT_EQ(engine.ScannerPort->Baud(), c.baud);
        EXPECT_FALSE(engine.ScannerPort->Open());
        // The tiles trigger the scanner as the definition says.
        EXPECT_EQ(record(0).SendBarcodeCommand, c.sendCommand);
    }
}

// Confirmations are answered Yes; every text is recorded.
class StartupAnsweredTest : public ManagerTest {
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        platform::SetDialogHandler([this](platform::DialogRequest& request) {
            messages << request.text;
            return int((request.buttons & platform::mbYes) ? platform::mbYes : platform::mbOK);
        });
    }
};

// A start-up on a results database that is not there leaves the line
// alone. Once the operator's set-up mends it, the start-up is finished:
// the bank is greeted, the configured auto-start happens, and the operator
// has the commands.
TEST_F(StartupAnsweredTest, AMendedDatabaseFinishesTheStartupForTheOperator)
{
    bank.addProgrammer('0');
    const QString missing = QStringLiteral("Provider=SQLite;Data Source=") + inHome(QStringLiteral("gone.db"));
    for (const bool autoStart : {false, true}) {
        SCOPED_TRACE(autoStart);
        closeForms();
        messages.clear();
        writeFile(QStringLiteral("DEFAULT.ZQC"), "[General]\r\nCOM Port=%PORT%\r\nAutoprogram Startup=" + QByteArray(autoStart ? "1" : "0")
                                                     + "\r\n[DB]\r\nConnection=" + missing.toUtf8() + "\r\n");
        start();
        ASSERT_FALSE(zorq().DatabaseOk);
        ASSERT_FALSE(zorq().tbStart->isEnabled());
        ASSERT_TRUE(zorq().actSetup->isEnabled());

        onModal = [this](QDialog& window) {
            zorq().ConfigIni->WriteString(QStringLiteral("DB"), QStringLiteral("Connection"),
                                          QStringLiteral("Provider=SQLite;Data Source=") + DefaultDatabasePath());
            EXPECT_TRUE(setup().Save());
            window.reject();
            return int(QDialog::Rejected);
        };
        messages.clear();
        zorq().actSetup->trigger();
        EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(zorq().DatabaseOk);
        ASSERT_TRUE(zorq().PortOpen);
        EXPECT_FALSE(zorq().scrMain->isHidden());
        EXPECT_EQ(record(0).GetVersionNumber(), "Version 4.10P");
        EXPECT_FALSE(zorq().SupervisorMode);
        EXPECT_EQ(zorq().QVRScript->AutoProgram(), autoStart);
        EXPECT_EQ(zorq().StatusText(3), autoStart ? "Now Auto-programming..." : "Auto Programming Stopped!");
        EXPECT_TRUE(zorq().miActions->isEnabled());
        EXPECT_TRUE(zorq().tbAbort->isEnabled());
        EXPECT_EQ(zorq().tbStart->isEnabled(), !autoStart);
        EXPECT_EQ(zorq().miStart->isEnabled(), !autoStart);
        EXPECT_EQ(zorq().tbShutdown->isEnabled(), autoStart);
        if (!autoStart) {
            zorq().tbStart->trigger();
            EXPECT_TRUE(zorq().QVRScript->AutoProgram());
        }
    }
}

// A configured port that is not there: the first port listed is opened in
// its place, and production waits until a supervisor has seen which.
TEST_F(StartupAnsweredTest, AMissingConfiguredPortIsToldAndProductionWaitsForASupervisor)
{
    bank.addProgrammer('0');
    writeFile(QStringLiteral("DEFAULT.ZQC"), "[General]\r\nCOM Port=/dev/ttyNOPE\r\nAutoprogram Startup=1\r\n");
    create();
    // The bank's port is the only one the machine lists.
    const QString port = QString::fromStdString(bank.portPath());
    setup().coPort->clear();
    setup().coPort->addItem(port);
    zorq().timerStartupTimer();

    EXPECT_TRUE(zorq().PortOpen);
    EXPECT_EQ(record(0).GetVersionNumber(), "Version 4.10P");
    EXPECT_FALSE(zorq().QVRScript->AutoProgram());
    const QString told = QStringLiteral("The configured port /dev/ttyNOPE was not found: ") + port + QStringLiteral(" is used in its place.");
    const QString refused = told + QStringLiteral("\nAuto Programming does not start until a supervisor confirms this port (Login, then Start Auto).");
    EXPECT_EQ(messages, QStringList{refused});
    EXPECT_EQ(zorq().StatusText(3), "Auto Programming Stopped!");

    // Nor does the operator start it.
    messages.clear();
    ASSERT_TRUE(zorq().tbStart->isEnabled());
    zorq().tbStart->trigger();
    EXPECT_FALSE(zorq().QVRScript->AutoProgram());
    EXPECT_EQ(messages, QStringList{refused});

    // A supervisor is asked with both ports named; Yes starts production.
    messages.clear();
    zorq().Loginout(1);
    zorq().tbStart->trigger();
    EXPECT_EQ(messages, QStringList(told + QStringLiteral("\nNow starting Auto Programming Mode.\nAre you sure you want to continue?")));
    EXPECT_TRUE(zorq().QVRScript->AutoProgram());
    EXPECT_TRUE(zorq().PortSubstitution().isEmpty());
}

}  // namespace
