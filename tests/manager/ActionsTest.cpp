// The operator's actions on the channels against the simulated programmers:
// start, stop, abort and clearing errors, with a channel that is
// programming and one whose programmer does not answer; and the close
// request with its rules.
#include "ManagerFixture.h"

#include "AdoQuery.h"
#include "BankClock.h"
#include "ChannelCycle.h"
#include "IniFile.h"

#include "link/QVRCommands.h"
#include "files/UtilsVCL.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QToolButton>

namespace {

// Three channels; the bank has no programmer for the third, so its reset fails.
const QByteArray ThreeChannels = "[General]\nNo of Zorq=3\nCOM Port=%PORT%\nTimeout=100\nRetry=1\n"
                                 "[Zorq Module 0]\nScript File=ACT.QSF\n"
                                 "[Zorq Module 1]\nAddress=1\nScript File=ACT.QSF\n"
                                 "[Zorq Module 2]\nAddress=2\nScript File=ACT.QSF\n";

class ActionsTest : public ManagerTest {
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        bank.addProgrammer('0');
        bank.addProgrammer('1');
        QByteArray script;
        QString message;
        ASSERT_TRUE(ScrambleScript({";QSFHeader", "RESETQVR"}, script, message));
        writeFile(QStringLiteral("Scripts/ACT.QSF"), script);
    }

    void open(const QByteArray& config = ThreeChannels)
    {
        writeFile(QStringLiteral("DEFAULT.ZQC"), config);
        load();
        ASSERT_TRUE(zorq().OpenComPort());
        zorq().PollingEnabled = true;
        zorq().Loginout(0);
        // No pass runs in the middle of an action under test.
        zorq().timerMain->stop();
        bank.clearFrames();
        messages.clear();
    }

    // Confirmations get `answer`; every text is recorded.
    void answer(int button)
    {
        platform::SetDialogHandler([this, button](platform::DialogRequest& request) {
            messages << request.text;
            return request.buttons == platform::mbOK ? int(platform::mbOK) : button;
        });
    }

    int commandsTo(char address, uint8_t command) const
    {
        const std::vector<sim::Frame> frames = bank.frames();
        return int(std::count_if(frames.begin(), frames.end(),
                                 [&](const sim::Frame& f) { return f.address == address && f.command == command; }));
    }

    TQVRScript& engine() { return *zorq().QVRScript; }

    // A reply that a loaded machine delivers late never counts as a
    // programmer that does not answer; the missing one still times out.
    BankClock clock{bank};
};

TEST_F(ActionsTest, StopIsRefusedWholeWhileAChannelProgramsAndResetsTheChannelsOnceNoneDoes)
{
    open();
    zorq().sbtnStartClick(&application);
    ASSERT_TRUE(engine().AutoProgram());
    zorq().timerMain->stop();
    record(0).SetId(4);
    record(0).SetBarcodeValue(QStringLiteral("B1"));
    record(1).SetSystemStatus(13);  // programming a target

    // Answered No: nothing is touched.
    answer(platform::mbNo);
    zorq().sbtnShutdownClick(zorq().tbShutdown);
    EXPECT_TRUE(bank.frames().empty());
    EXPECT_TRUE(engine().AutoProgram());

    // Refused: one box, and production goes on as it was.
    answer(platform::mbYes);
    zorq().sbtnShutdownClick(zorq().tbShutdown);
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[2], "QVR2 is currently Programming a target system.\nPlease wait for completion!");
    EXPECT_EQ(commandsTo('0', cmd::RESET_QVR), 0);
    EXPECT_EQ(commandsTo('1', cmd::RESET_QVR), 0);
    EXPECT_FALSE(engine().ScriptLines[0].isEmpty());
    EXPECT_EQ(record(0).Id(), 4);
    EXPECT_EQ(record(0).BarcodeValue(), "B1");
    EXPECT_TRUE(engine().AutoProgram());
    EXPECT_EQ(zorq().StatusText(3), "Now Auto-programming...");
    EXPECT_TRUE(zorq().PollingEnabled);

    record(1).SetSystemStatus(1);
    messages.clear();
    zorq().sbtnShutdownClick(zorq().tbShutdown);
    ASSERT_EQ(messages.size(), 2);
    // The stop was done; the programmer that does not answer was not reset.
    EXPECT_EQ(messages[1], "Action:\tShut down auto-programming on all channels\nResult:\tDone\n\n"
                           "The following programming channels do not answer on " + engine().Coms->PortDisplayName()
                               + ", so they were not reset; the cycles under way on them were ended:\nQVR3\n");
    EXPECT_EQ(commandsTo('0', cmd::RESET_QVR), 1);
    EXPECT_EQ(commandsTo('1', cmd::RESET_QVR), 1);
    EXPECT_TRUE(engine().ScriptLines[0].isEmpty());
    EXPECT_EQ(record(0).Id(), -1);
    EXPECT_EQ(record(0).BarcodeValue(), "");
    EXPECT_EQ(record(0).GetVersionNumber(), "");
    // A reset that failed does not keep auto-programming on.
    EXPECT_FALSE(engine().AutoProgram());
    EXPECT_EQ(zorq().StatusText(3), "Auto Programming Stopped!");
    EXPECT_TRUE(zorq().tbStart->isEnabled());
    EXPECT_FALSE(zorq().tbShutdown->isEnabled());
    EXPECT_FALSE(zorq().actConnectAll->isEnabled());
    // The passes go on: the stop does not leave the timer off.
    EXPECT_TRUE(zorq().PollingEnabled);
    EXPECT_TRUE(zorq().timerMain->isActive());
}

TEST(ChannelCycle, ACycleIsUnderWayFromItsFirstLineToItsEndUnlessItWaitsForTheOperator)
{
    const QList<QByteArray> script = {"ResetQVR",         "Wait STATE=CONNECTED", "GetUniqueId",  "Wait State=KELDISP_MODE",
                                      "wait  state=connected", "WAIT BARCODE",   "SetDB @STATUS=PASS", "GoWaitDisconnect",
                                      "Wait STATE=WAITDISCONNECTION", "Wait STATE=WAIT_DISCONNECTION"};
    const struct {
        int index;
        bool underWay;
    } cases[] = {
        {0, false},  // not begun, or waiting at its first line
        {1, false},  // an empty fixture
        {2, true},   {3, true},
        {4, false},  // however the script writes it
        {5, true},   {6, true}, {7, true},
        {8, false},  // a finished board waits to be taken off
        {9, false},
        {10, false},  // ended
        {-1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CycleUnderWay(script, c.index), c.underWay) << c.index;
    EXPECT_FALSE(CycleUnderWay({}, 0));
}

TEST_F(ActionsTest, AStopIsRefusedForAHostDrivenCycleUnderWayWhateverItsProgrammerLastShowed)
{
    open();
    zorq().sbtnStartClick(&application);
    zorq().timerMain->stop();
    // Channel 0 drives its board between two commands, its programmer
    // resting; channel 1 waits for a board.
    engine().ScriptLines[0] = {"GetUniqueId", "PutInKISPMode", "KISPFlashWrite 0 0x800 HEXFILE #APP.HEX#",
                               "SetDB @STATUS=PASS", "GoWaitDisconnect", "Wait STATE=WAITDISCONNECTION"};
    ASSERT_TRUE(engine().GetUniqueId(0));
    const int row = record(0).Id();
    engine().LineIndex[0] = 2;
    record(0).SetSystemStatus(1);
    engine().ScriptLines[1] = {"ResetQVR", "Wait STATE=CONNECTED"};
    engine().LineIndex[1] = 1;
    record(1).SetSystemStatus(1);
    // The channel whose programmer is missing is disabled.
    record(2).SetEnabled(false);
    const auto status = [&] {
        platform::AdoQuery query(forms.dm->ado);
        query.SetSQL(QStringLiteral("SELECT Status FROM ProgStatus WHERE Id = :id"));
        query.SetParameter(QStringLiteral("id"), row);
        query.Open();
        return query.Fields(0).AsString();
    };

    answer(platform::mbYes);
    zorq().sbtnShutdownClick(zorq().tbShutdown);
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[1], "QVR1 is currently Programming a target system.\nPlease wait for completion!");
    EXPECT_EQ(commandsTo('0', cmd::RESET_QVR), 0);
    EXPECT_EQ(commandsTo('1', cmd::RESET_QVR), 0);
    EXPECT_EQ(status(), "WAITING");
    EXPECT_EQ(record(0).Id(), row);
    EXPECT_EQ(engine().LineIndex[0], 2);
    EXPECT_TRUE(engine().AutoProgram());

    // Its board passed and waits to be taken off: the stop goes through,
    // and the row keeps its result.
    engine().LineIndex[0] = 5;
    bool stay = false;
    QString written;
    ASSERT_TRUE(engine().DBData(false, 0, QStringLiteral("STATUS"), QString(), QStringLiteral("PASS"), stay, written));
    messages.clear();
    zorq().sbtnShutdownClick(zorq().tbShutdown);
    EXPECT_EQ(messages.size(), 1) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(commandsTo('0', cmd::RESET_QVR), 1);
    EXPECT_EQ(status(), "PASS");
    EXPECT_FALSE(engine().AutoProgram());
}

TEST_F(ActionsTest, AbortResetsEveryChannelAndKeepsTheScriptOfOneThatFails)
{
    // The third programmer answers, but refuses its reset.
    bank.addProgrammer('2');
    bank.injectFault('2', {sim::Fault::Nak, 1, 0, 0, cmd::RESET_QVR});
    open(QByteArray(ThreeChannels).replace("Address=1\n", "Address=1\nEnabled=Disabled\n"));
    zorq().sbtnStartClick(&application);
    zorq().timerMain->stop();
    for (int ch : {0, 1, 2}) {
        engine().LineIndex[ch] = 1;
        record(ch).SetId(9);
        record(ch).SetOverrideError(oeScriptError);
    }
    answer(platform::mbYes);
    zorq().tbAbortClick();

    EXPECT_FALSE(engine().AutoProgram());
    EXPECT_EQ(commandsTo('0', cmd::RESET_QVR), 1);
    EXPECT_EQ(commandsTo('1', cmd::RESET_QVR), 0);  // disabled: nothing is sent
    EXPECT_TRUE(engine().ScriptLines[0].isEmpty());
    EXPECT_TRUE(engine().ScriptLines[1].isEmpty());
    EXPECT_FALSE(engine().ScriptLines[2].isEmpty());
    EXPECT_EQ(engine().LineIndex[2], 1);
    // The channel that goes on with its cycle keeps the cycle's row.
    const int ids[] = {-1, -1, 9};
    for (int ch : {0, 1, 2}) {
        EXPECT_EQ(record(ch).Id(), ids[ch]) << ch;
        EXPECT_EQ(record(ch).GetOverrideError(), oeNone);
    }
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[1], "Action:\tAbort programming operations on all channels\nResult:\tFail\n\n"
                           "The following programming channels could not be aborted:\nQVR3\n");
    EXPECT_TRUE(zorq().PollingEnabled);
    EXPECT_TRUE(zorq().timerMain->isActive());
}

// The programmer carried the reset out, but the line spoilt its reply and
// the poll after it: its state, asked as after any spoilt line, shows it
// reset, and the abort ends the channel's cycle.
TEST_F(ActionsTest, AnAbortWhoseResetReplyTheLineSpoiltIsConfirmedByTheProgrammersState)
{
    open();
    zorq().sbtnStartClick(&application);
    zorq().timerMain->stop();
    bank.setStatus('0', {0, 0, 33, 0x40});
    engine().LineIndex[0] = 1;
    record(0).SetId(9);
    bank.scriptFaults('0', {{sim::Fault::WrongAddress, 1, 0, 0, cmd::RESET_QVR},
                            {sim::Fault::WrongAddress, 1, 0, 0, cmd::SYSTEM_STATUS}});
    answer(platform::mbYes);
    messages.clear();
    zorq().tbAbortClick();

    EXPECT_EQ(bank.scriptedFaultsLeft('0'), 0u);
    EXPECT_EQ(commandsTo('0', cmd::RESET_QVR), 1);
    EXPECT_TRUE(engine().ScriptLines[0].isEmpty());
    EXPECT_EQ(record(0).Id(), -1);
    // Only the channel whose programmer does not answer is named.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_FALSE(messages[1].contains(QLatin1String("could not be aborted"))) << messages[1].toStdString();
}

TEST_F(ActionsTest, ClearAndAbortOneOrAllProgrammers)
{
    open();
    answer(platform::mbYes);
    zorq().tbClearClick();
    ASSERT_TRUE(bank.waitForFrames(1, 5000));
    EXPECT_EQ(commandsTo(';', cmd::RESET_ERRORS), 1);

    // The pop-up of the channel whose programmer does not answer.
    zorq().Zorq1MouseDown(zorq().Tiles[2], Qt::LeftButton);
    zorq().popZorqPopup();
    EXPECT_EQ(zorq().miClearErrors->text(), "&Clear All Errors on QVR3");
    EXPECT_EQ(zorq().miAbortOp->text(), "&Abort Operation of QVR3");
    messages.clear();
    zorq().miClearErrors->trigger();
    zorq().miAbortOp->trigger();
    EXPECT_EQ(messages, QStringList({"Failed to Reset Errors", "Failed to abort QVR Module QVR3"}));

    messages.clear();
    zorq().Zorq1MouseDown(zorq().Tiles[0], Qt::LeftButton);
    zorq().miAbortOp->trigger();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(commandsTo('0', cmd::RESET_QVR), 1);
}

TEST_F(ActionsTest, CloseRequestFollowsTheSupervisorAndConfirmationRules)
{
    // Channels 0 and 1 in the middle of their cycles.
    enum class Busy { No, Yes, OnALostLine };
    const QString busyQuestion = QStringLiteral("QVR1, QVR2 are currently Programming a target system.\n"
                                                "Are you sure you want to quit Mirelo?");
    const struct {
        const char* name;
        QByteArray settings;
        bool fromTray;
        bool timerRunning;
        int answer;
        QStringList asked;
        bool quitRequested;
        bool closingDown;
        Busy busy = Busy::No;
    } cases[] = {
        {"supervisor shutdown", "Supervisor Shutdown=1\n", false, true, platform::mbYes,
         {"Please Login to quit Application!"}, false, false},
        // The tray's Close always ends the program.
        {"supervisor shutdown from the tray", "Supervisor Shutdown=1\n", true, true, platform::mbNo, {}, true, false},
        {"supervisor shutdown from the tray between passes", "Supervisor Shutdown=1\n", true, false, platform::mbNo, {},
         true, true},
        {"confirmation refused", "", false, true, platform::mbNo, {"Are you sure you want to quit Mirelo?"}, false, false},
        {"confirmed while polling: the pass ends it", "", false, true, platform::mbYes,
         {"Are you sure you want to quit Mirelo?"}, true, false},
        {"confirmed between passes", "", false, false, platform::mbYes, {"Are you sure you want to quit Mirelo?"}, true, true},
        {"from the tray: no question", "", true, false, platform::mbNo, {}, true, true},
        {"tray icon setting: no question", "Tray=1\n", false, false, platform::mbNo, {}, true, true},
        // Boards in work are never cut short unasked.
        {"cycles under way, confirmation off", "Confirm Shutdown=0\n", false, false, platform::mbNo, {busyQuestion}, false,
         false, Busy::Yes},
        {"cycles under way, confirmed", "", false, false, platform::mbYes, {busyQuestion}, true, true, Busy::Yes},
        {"cycles under way, from the tray", "", true, false, platform::mbNo, {busyQuestion}, false, false, Busy::Yes},
        {"cycles under way, tray icon setting", "Tray=1\n", false, false, platform::mbNo, {busyQuestion}, false, false,
         Busy::Yes},
        {"cycles on a lost line, confirmation off", "Confirm Shutdown=0\n", false, false, platform::mbNo, {}, true, true,
         Busy::OnALostLine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray config = ThreeChannels;
        config.replace("[General]\n", "[General]\n" + c.settings);
        open(config);
        if (c.busy != Busy::No) {
            for (int ch : {0, 1}) {
                engine().ScriptLines[ch] = {"ResetQVR", "PutInKISPMode", "Wait State=KELDISP_MODE"};
                engine().LineIndex[ch] = 2;
            }
            engine().LineLost = c.busy == Busy::OnALostLine;
        }
        if (c.timerRunning)
            zorq().timerMain->start();
        answer(c.answer);
        if (c.fromTray)
            zorq().miClose->trigger();
        else
            zorq().close();
        EXPECT_EQ(messages, c.asked);
        EXPECT_EQ(engine().QuitRequested, c.quitRequested);
        EXPECT_EQ(zorq().ClosingDown, c.closingDown);
    }
}

TEST_F(ActionsTest, EveryCommandOfferedAfterAPortFailureDoesSomething)
{
    open();
    // The port goes: only what the operator can still use is enabled.
    setup().coPort->clear();
    setup().coPort->addItem(inHome(QStringLiteral("no-such-port")));
    ASSERT_FALSE(zorq().OpenComPort());
    zorq().Loginout(0);
    messages.clear();
    answer(platform::mbNo);

    // What each command does that shows: a window run modally, a question,
    // a setting that changed.
    const std::map<QString, std::function<bool()>> effects = {
        {"actSetup", [this] { return modals.contains("fSetup") && !zorq().PollingEnabled; }},
        {"tbLogin", [this] { return modals.contains("fLogin"); }},
        {"miLogin", [this] { return modals.contains("fLogin"); }},
        {"miModPass", [this] { return modals.contains("fModPass"); }},
        {"tbExit", [this] { return messages.contains("Are you sure you want to quit Mirelo?"); }},
        {"miExit", [this] { return messages.contains("Are you sure you want to quit Mirelo?"); }},
        {"miShowHints", [this] { return !zorq().HintsShown(); }},
        {"miAbout", [this] { return modals.contains("fAbout"); }},
        {"miShowCaptions", [this] { return zorq().ToolBar1->toolButtonStyle() == Qt::ToolButtonIconOnly; }},
        // No explorer is built beside the test: the start fails and says so.
        {"tbExplorer", [this] { return messages.contains("Failed to Launch Tabrix"); }},
        {"Contents1", [this] { return !messages.isEmpty() || !documents.isEmpty(); }},
        {"Index1", [this] { return !messages.isEmpty() || !documents.isEmpty(); }},
    };
    // The commands within reach: the tool bar, its pop-up and the enabled menus.
    QList<QAction*> reachable = zorq().ToolBar1->actions() + zorq().pmToolBar->actions();
    for (QAction* menu : zorq().menuBar()->actions()) {
        if (menu->isEnabled() && menu->menu())
            reachable += menu->menu()->actions();
    }
    QStringList offered;
    for (QAction* command : reachable) {
        if (!command->isEnabled() || command->isSeparator() || offered.contains(command->objectName()))
            continue;
        offered << command->objectName();
        SCOPED_TRACE(command->objectName().toStdString());
        ASSERT_EQ(effects.count(command->objectName()), 1u) << "offered, but no effect is known";
        modals.clear();
        messages.clear();
        zorq().SetHints(true);
        zorq().ShowToolbarCaptions(true);
        zorq().PollingEnabled = true;
        command->trigger();
        EXPECT_TRUE(effects.at(command->objectName())());
    }
    EXPECT_EQ(offered.size(), int(effects.size())) << offered.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(zorq().ClosingDown);
}

TEST_F(ActionsTest, ACommandThatDoesNotFitTheToolBarIsBehindItsExtensionButton)
{
    open();
    zorq().Loginout(1);
    zorq().show();
    for (const bool captions : {true, false}) {
        SCOPED_TRACE(captions ? "captions" : "icons only");
        zorq().ShowToolbarCaptions(captions);
        zorq().resize(800, 600);
        QApplication::processEvents();
        auto* extension = zorq().ToolBar1->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
        ASSERT_NE(extension, nullptr);
        QStringList hidden;
        for (QAction* action : zorq().ToolBar1->actions()) {
            if (!action->isSeparator() && !zorq().ToolBar1->widgetForAction(action)->isVisible())
                hidden << action->objectName();
        }
        EXPECT_EQ(extension->isVisible(), !hidden.isEmpty()) << hidden.join(QLatin1Char(' ')).toStdString();
        if (extension->isVisible()) {
            EXPECT_LE(extension->geometry().right(), zorq().ToolBar1->width());
        }
    }
}

TEST_F(ActionsTest, HintsAndToolbarCaptionsComeBackFromTheProgramSettings)
{
    writeFile(QStringLiteral("Mirelo.INI"), "[Startup]\r\nHints=0\r\nToolbar Captions=0\r\n");
    open();
    EXPECT_FALSE(zorq().miShowHints->isChecked());
    EXPECT_FALSE(zorq().HintsShown());
    EXPECT_FALSE(zorq().miShowCaptions->isChecked());
    EXPECT_EQ(zorq().ToolBar1->toolButtonStyle(), Qt::ToolButtonIconOnly);
    auto* button = qobject_cast<QToolButton*>(zorq().ToolBar1->widgetForAction(zorq().tbStart));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->maximumSize(), QSize(25, 25));
    // No hint reaches the status bar, and no control shows its tool tip.
    QStatusTipEvent tip(QStringLiteral("Start auto-programming"));
    QApplication::sendEvent(&zorq(), &tip);
    EXPECT_EQ(zorq().StatusText(0), "");
    QHelpEvent toolTip(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
    EXPECT_TRUE(zorq().eventFilter(button, &toolTip));

    zorq().miShowHints->trigger();
    zorq().miShowCaptions->trigger();
    QApplication::sendEvent(&zorq(), &tip);
    EXPECT_EQ(zorq().StatusText(0), "Start auto-programming");
    EXPECT_FALSE(zorq().eventFilter(button, &toolTip));
    EXPECT_EQ(zorq().ToolBar1->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    const platform::IniFile program(inHome(QStringLiteral("Mirelo.INI")));
    EXPECT_TRUE(program.ReadBool(QStringLiteral("Startup"), QStringLiteral("Hints"), false));
    EXPECT_TRUE(program.ReadBool(QStringLiteral("Startup"), QStringLiteral("Toolbar Captions"), false));
}

}  // namespace
