// The set-up window: every change goes at once into the working copy and
// comes back after Save and a restart; Save As and Open; the checks of
// names and node addresses; the question at closing; the channel count;
// and the way out of a port failure.
#include "SetupFixture.h"

#include "BarcodeSetup.h"
#include "IniFile.h"
#include "PcScanner.h"
#include "Setup.h"
#include "Tdm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTableWidget>

namespace {

// One list drives both halves of the test. The changes pile up on the same window without a reset,
// so they must not disturb one another and together must still pass the checks Save makes: channel
// 1 gets node 5, which clashes with no other channel.
TEST_F(SetupTest, EveryChangeGoesIntoTheWorkingCopyAndComesBackAfterSave)
{
    // `change` works a control, and `value` is what must then stand under `section` and `key`,
    // first in the working copy and after Save in the saved file. `shown` reads the control back
    // after the restart. Both functions take the window as an argument so that one entry serves
    // the window before the restart and the one after it.
    struct Case {
        const char* name;
        std::function<void(TfSetup&)> change;
        const char* section;
        const char* key;
        QString value;
        std::function<bool(TfSetup&)> shown;
    };
    // Qt sends textEdited only for typing, not for setText, so the entries for line edits emit it
    // by hand. The password entry leaves the box itself empty: the value travels in the signal,
    // and after the restart it is looked for in ZipPassword while the box stays blank. The channel
    // name is cut to 20 characters: "Right fixture number two" has 24, so " two" is dropped in the
    // file and in the grid alike.
    const Case cases[] = {
        {"administrator box", [](TfSetup& s) { s.chAutoStartup->setChecked(true); }, "General", "Autoprogram Startup", "1",
         [](TfSetup& s) { return s.chAutoStartup->isChecked(); }},
        {"attempts", [](TfSetup& s) { s.spRetry->setValue(4); }, "General", "Retry", "4",
         [](TfSetup& s) { return s.spRetry->value() == 4; }},
        {"process interval", [](TfSetup& s) { s.spInterval->setValue(500); }, "General", "Process Interval", "500",
         [](TfSetup& s) { return s.spInterval->value() == 500; }},
        {"archive", [](TfSetup& s) { s.chEmbed->setChecked(true); }, "Zip", "Embedded", "1",
         [](TfSetup& s) { return s.chEmbed->isChecked() && s.edZipPassword->isEnabled(); }},
        {"archive password, never shown back", [](TfSetup& s) { emit s.edZipPassword->textEdited(QStringLiteral("pw-1")); },
         "Zip", "Password", "pw-1", [](TfSetup& s) { return s.edZipPassword->text().isEmpty() && s.ZipPassword == "pw-1"; }},
        {"scan retries", [](TfSetup& s) { s.spScanRetries->setValue(7); }, "Barcode", "Scan Retries", "7",
         [](TfSetup& s) { return s.spScanRetries->value() == 7; }},
        {"multiplexer address", [](TfSetup& s) { emit s.edBarcodeAdd1->textEdited(QStringLiteral("C")); }, "Barcode",
         "Address1", "C", [](TfSetup& s) { return s.edBarcodeAdd1->text() == "C"; }},
        {"channel name", [this](TfSetup&) { editCell(1, 1, QStringLiteral("Right fixture number two")); },
         "Zorq Module 1", "Name", "Right fixture number", [](TfSetup& s) { return s.sgZorq->item(1, 1)->text() == "Right fixture number"; }},
        {"channel address", [this](TfSetup&) { editCell(1, 2, QStringLiteral("5")); }, "Zorq Module 1", "Address", "5",
         [](TfSetup& s) { return s.sgZorq->item(1, 2)->text() == "5"; }},
        {"channel status", [](TfSetup& s) { emit s.sgZorq->cellDoubleClicked(0, 3); }, "Zorq Module 0", "Enabled", "Disabled",
         [](TfSetup& s) { return s.sgZorq->item(0, 3)->text() == "Disabled"; }},
        {"custom pictures", [](TfSetup& s) { s.chCustomBitmaps->setChecked(true); }, "Bitmaps", "Dynamic Load", "1",
         [](TfSetup& s) { return s.chCustomBitmaps->isChecked(); }},
        {"link time-out", [](TfSetup& s) { s.spTimeout->setValue(700); }, "General", "Timeout", "700",
         [](TfSetup& s) { return s.spTimeout->value() == 700; }},
        {"scanner time-out", [](TfSetup& s) { s.spTimeout2->setValue(900); }, "Barcode", "Timeout 2", "900",
         [](TfSetup& s) { return s.spTimeout2->value() == 900; }},
    };
    // The other administrator boxes, each under a key of its own.
    const struct {
        // A pointer to member names the box without tying the entry to one window, so the same
        // entry can be applied to the window loaded after the restart.
        QCheckBox* TfSetup::*box;
        const char* key;
    } boxes[] = {
        {&TfSetup::chSupervisorShutdown, "Supervisor Shutdown"},
        {&TfSetup::chClear, "Clear at Startup"},
        {&TfSetup::chLogging, "Logging"},
        {&TfSetup::chClearAllProg, "Clear Prog Errors"},
        {&TfSetup::chBatchCounting, "Batch Counting"},
        {&TfSetup::chTray, "Tray"},
        {&TfSetup::chStartMinimized, "Start Minimized"},
        {&TfSetup::chConfirmShutdown, "Confirm Shutdown"},
        {&TfSetup::chGoAutoInit, "GoAutoInit"},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    for (const auto& b : boxes) {
        // Each is set the other way round from how it stands, so a key
        // written for the wrong box shows.
        const bool on = !(setup().*b.box)->isChecked();
        // `b` and `on` are captured by value because the functions run long after this loop has
        // ended. `on` is worked out before the first change is made: a box that stands ticked
        // gives on = false and the expected value "0", an unticked one gives "1".
        all.push_back({b.key, [b, on](TfSetup& s) { (s.*b.box)->setChecked(on); }, "General", b.key, on ? "1" : "0",
                       [b, on](TfSetup& s) { return (s.*b.box)->isChecked() == on; }});
    }
    for (const auto& c : all) {
        SCOPED_TRACE(c.name);
        c.change(setup());
        // Read from the working copy straight after the change and before Save, so a control that
        // wrote its value only when saving would fail here.
        EXPECT_EQ(working(QLatin1String(c.section), QLatin1String(c.key)), c.value);
    }
    // The path is given without an extension. The answer must be true while edits are pending and
    // turn false once Save has run.
    EXPECT_TRUE(TfZorq::DataChanged(inHome(QStringLiteral("DEFAULT"))));
    messages.clear();
    // Custom pictures that do not exist fall back to the built-in ones.
    setup().chCustomBitmaps->setChecked(false);
    ASSERT_TRUE(setup().Save()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(TfZorq::DataChanged(inHome(QStringLiteral("DEFAULT"))));
    // Save must also reach the running channel: its record has node 5 already, before the restart.
    EXPECT_EQ(zorq().Tiles[1]->Record().AddressNode(), 5);

    // A restart shows them all.
    closeForms();
    load();
    for (const auto& c : all) {
        SCOPED_TRACE(c.name);
        // Custom pictures were switched off again before Save, so the "1" this entry expects is no
        // longer in the file.
        if (QLatin1String(c.key) == QLatin1String("Dynamic Load"))
            continue;
        EXPECT_EQ(saved(QLatin1String(c.section), QLatin1String(c.key)), c.value);
        EXPECT_TRUE(c.shown(setup()));
    }
}

// Each case fills the names and addresses of both channels, so nothing carries over from the case
// before. An empty message stands for a configuration that passes, and then NoDuplicates must
// return true without showing a box.
TEST_F(SetupTest, NamesAndAddressesAreCheckedBeforeSaving)
{
    // Addresses are compared as numbers, not as text: "1" and "01" are the same node, and the
    // message gives it as 1. The limits are tried from both sides, 72 being refused and 71
    // accepted. Names are compared without regard to case and only up to the "@", so " @address:1"
    // counts as no name at all.
    const struct {
        const char* name;
        QString name0, name1, address0, address1;
        QString message;
    } cases[] = {
        {"names differing in case", "QVR1", "qvr1", "0", "1", "Duplicate QVR Module names are not allowed.\nPlease re-name - qvr1"},
        // The rows record a name up to "@", as an earlier search wrote them.
        {"names alike before the @", "QVR @address:0", "QVR @address:1", "0", "1",
         "Duplicate QVR Module names are not allowed.\nPlease re-name - QVR @address:1"},
        {"one node written twice", "A", "B", "1", "01", "Duplicate QVR Module Addresses are not allowed.\nPlease re-enter - 1"},
        {"a node no programmer can have", "A", "B", "0", "72", "QVR Module Addresses are numbers from 0 to 71.\nPlease re-enter."},
        {"no number", "A", "B", "0", "x1", "QVR Module Addresses are numbers from 0 to 71.\nPlease re-enter."},
        // Rows would record no programmer.
        {"a name left empty", "", "B", "0", "1", "QVR Module 0 has no name.\nPlease enter a name for it."},
        {"nothing before the @", "A", " @address:1", "0", "1", "QVR Module 1 has no name.\nPlease enter a name for it."},
        {"all well", "A", "B", "0", "71", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editCell(0, 1, c.name0);
        editCell(1, 1, c.name1);
        editCell(0, 2, c.address0);
        editCell(1, 2, c.address1);
        messages.clear();
        EXPECT_EQ(setup().NoDuplicates(), c.message.isEmpty());
        EXPECT_EQ(messages, c.message.isEmpty() ? QStringList() : QStringList{c.message});
    }
}

// The database is lost and regained in two ways, by opening another configuration and by saving a
// changed connection, and the same two checks, `failed` and `mended`, follow each. Both ways must
// therefore leave the main window in the same state.
TEST_F(SetupTest, TheTilesComeBackWhenTheDatabaseOpensAgainAndAutoProgrammingWaitsForIt)
{
    // The tiles have to be visible before the database fails. Otherwise finding them hidden in
    // `failed` would prove nothing.
    ASSERT_TRUE(zorq().OpenComPort());
    zorq().Loginout(1);
    ASSERT_FALSE(zorq().scrMain->isHidden());
    const QString missing = QStringLiteral("Provider=SQLite;Data Source=") + inHome(QStringLiteral("gone.db"));
    const QString good = QStringLiteral("Provider=SQLite;Data Source=") + DefaultDatabasePath();
    // Puts the connection straight into ConfigIni instead of working a control of the window. The
    // Save that follows has to act on it.
    const auto connectTo = [this](const QString& connection) {
        zorq().ConfigIni->WriteString(QStringLiteral("DB"), QStringLiteral("Connection"), connection);
    };
    const auto failed = [this] {
        EXPECT_FALSE(zorq().DatabaseOk);
        EXPECT_TRUE(zorq().scrMain->isHidden());
        EXPECT_EQ(zorq().panInfo->text(), "Failed to open DB connection");
        // Neither the operator nor the program starts production unseen.
        messages.clear();
        // The sender tells the two starts apart: tbStart stands for the operator's click, the
        // application object for a start by the program. Each must be refused with a message of
        // its own, which is why the same text is expected twice.
        zorq().sbtnStartClick(zorq().tbStart);
        zorq().sbtnStartClick(&application);
        EXPECT_FALSE(zorq().QVRScript->AutoProgram());
        EXPECT_EQ(messages, QStringList(2, QStringLiteral("Auto Programming cannot start: the results database is not open.\n"
                                                          "Please correct the database connection in Setup.")));
        // Closing the window runs no pass.
        setup().FormClose();
        EXPECT_FALSE(zorq().timerMain->isActive());
    };
    const auto mended = [this] {
        EXPECT_TRUE(zorq().DatabaseOk);
        EXPECT_FALSE(zorq().scrMain->isHidden());
        EXPECT_EQ(zorq().panInfo->text(), "");
        // With the database open, closing the window must set the timer going again; in `failed`
        // the same call has to leave it stopped.
        setup().FormClose();
        EXPECT_TRUE(zorq().timerMain->isActive());
    };

    // A configuration with a database that is not there, then the good one opened again.
    writeFile(QStringLiteral("BAD.ZQC"), TwoChannels + "[DB]\r\nConnection=" + missing.toUtf8() + "\r\n");
    chosenFile = inHome(QStringLiteral("BAD.ZQC"));
    setup().Open();
    failed();
    chosenFile = inHome(QStringLiteral("DEFAULT.ZQC"));
    setup().Open();
    mended();

    // A bad connection saved, then corrected and saved again.
    connectTo(missing);
    // Save returns true although this database cannot be opened. The failure shows in DatabaseOk,
    // the hidden tiles and the info panel, not in the result of Save.
    ASSERT_TRUE(setup().Save());
    failed();
    connectTo(good);
    ASSERT_TRUE(setup().Save());
    mended();
    // The starts refused in `failed` must leave nothing behind that blocks a later one.
    zorq().sbtnStartClick(&application);
    EXPECT_TRUE(zorq().QVRScript->AutoProgram());
}

// A supervisor's visit to set-up does not stop the passes of production.
TEST_F(SetupTest, ProductionGoesOnAfterTheWindowCloses)
{
    ASSERT_TRUE(zorq().OpenComPort());
    zorq().FinishStartup();  // greeted as at start-up
    zorq().sbtnStartClick(&application);
    ASSERT_TRUE(zorq().QVRScript->AutoProgram());
    // A pass is run by hand, without waiting for the timer, and must leave the timer active. That
    // gives the stop below something to stop.
    zorq().timerMainTimer();
    ASSERT_TRUE(zorq().timerMain->isActive());
    // No onModal is set here, so nothing in the test works the window or closes it. FormClose is
    // called by hand for the closing, and until then the timer must stand still.
    zorq().actSetupExecute();
    EXPECT_FALSE(zorq().timerMain->isActive());
    setup().FormClose();

    // A further pass is run because an active timer right after closing would not be enough: the
    // pass itself must find polling enabled, leave the timer active and keep Auto Programming on.
    zorq().timerMainTimer();
    EXPECT_TRUE(zorq().PollingEnabled);
    EXPECT_TRUE(zorq().timerMain->isActive());
    EXPECT_TRUE(zorq().QVRScript->AutoProgram());
}

TEST_F(SetupTest, SaveAsAndOpenChangeTheConfigurationInUse)
{
    setup().chClear->setChecked(true);
    // The part before the first dot names the file.
    chosenFile = inHome(QStringLiteral("lines/NEW.CFG.ZQC"));
    QDir().mkpath(inHome(QStringLiteral("lines")));
    // The chosen "lines/NEW.CFG.ZQC" is split up: the folder goes to DataPath, "NEW" to UseData,
    // and the file written is lines/NEW.ZQC. The pending edit goes into that file alone,
    // DEFAULT.ZQC stays without the key, and Mirelo.INI takes the new name at once.
    ASSERT_TRUE(setup().SaveAs());
    EXPECT_EQ(zorq().DataPath, inHome(QStringLiteral("lines/")));
    EXPECT_EQ(zorq().UseData, "NEW");
    EXPECT_EQ(platform::IniFile(inHome(QStringLiteral("lines/NEW.ZQC"))).ReadString(QStringLiteral("General"), QStringLiteral("Clear at Startup"), QString()), "1");
    EXPECT_EQ(saved(QStringLiteral("General"), QStringLiteral("Clear at Startup")), "<none>");
    const platform::IniFile program(inHome(QStringLiteral("Mirelo.INI")));
    EXPECT_EQ(program.ReadString(QStringLiteral("Startup"), QStringLiteral("UseData"), QString()), "NEW");

    // A Save As that cannot write keeps the configuration in use.
    writeFile(QStringLiteral("plain"), "x");
    // "plain" is an ordinary file, so no file can be created beneath it and the write is bound to
    // fail, whatever rights the test runs with.
    chosenFile = inHome(QStringLiteral("plain/OTHER.ZQC"));
    messages.clear();
    EXPECT_FALSE(setup().SaveAs());
    // The message names the file and the system's reason.
    ASSERT_EQ(messages.size(), 1);
    const QString prefix = "Failed to Save " + chosenFile + "\nCannot write " + chosenFile + ": ";
    // The system's wording differs between platforms, so only its presence is checked: the message
    // must be longer than the fixed part.
    EXPECT_TRUE(messages[0].startsWith(prefix) && messages[0].size() > prefix.size()) << messages[0].toStdString();
    EXPECT_EQ(zorq().UseData, "NEW");

    // Open: a configuration file, then a file of another kind.
    chosenFile = inHome(QStringLiteral("DEFAULT.ZQC"));
    setup().Open();
    EXPECT_EQ(zorq().UseData, "DEFAULT");
    EXPECT_EQ(zorq().ChannelCount, 2);
    writeFile(QStringLiteral("notes.txt"), "x");
    chosenFile = inHome(QStringLiteral("notes.txt"));
    messages.clear();
    setup().Open();
    // The file exists and can be read, so it is its kind that gets it refused. The configuration
    // in use must stay as it was.
    EXPECT_EQ(messages, QStringList{"Invalid File Type"});
    EXPECT_EQ(zorq().UseData, "DEFAULT");
}

TEST_F(SetupTest, ClosingAsksAboutUnsavedChanges)
{
    // `answer` goes to the question alone, since boxes with only an OK button get OK. `closes` and
    // `retry` are kept apart because a window that stays open has either kept the edit unsaved,
    // after Cancel, or been refused by the check for duplicates, after Yes.
    const struct {
        const char* name;
        bool change;
        bool duplicate;
        int answer;
        bool asked;
        bool closes;
        QString retry;  // "Retry" in the saved file afterwards
    } cases[] = {
        {"no change: no question", false, false, platform::mbYes, false, true, "<none>"},
        {"Cancel keeps the window", true, false, platform::mbCancel, true, false, "<none>"},
        {"No drops the change", true, false, platform::mbNo, true, true, "<none>"},
        {"Yes saves", true, false, platform::mbYes, true, true, "5"},
        {"Yes with a duplicate keeps the window", true, true, platform::mbYes, true, false, "<none>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // File and window are set back for each case: "Yes saves" leaves Retry=5 in the file, and
        // the case after it expects no such key.
        writeFile(QStringLiteral("DEFAULT.ZQC"), TwoChannels);
        load();
        messages.clear();
        platform::SetDialogHandler([this, &c](platform::DialogRequest& request) {
            messages << request.text;
            return request.buttons == platform::mbOK ? int(platform::mbOK) : c.answer;
        });
        bool closed = false;
        QObject::connect(&setup(), &QDialog::finished, &setup(), [&closed] { closed = true; });
        setup().show();
        setup().FormShow();
        if (c.change)
            setup().spRetry->setValue(5);
        // Node 0 is already channel 0's, so the Save started by Yes fails its check. The window
        // must then stay open and the file unwritten.
        if (c.duplicate)
            editCell(1, 2, QStringLiteral("0"));
        setup().sbtnExit->click();
        EXPECT_EQ(messages.contains("Setup file has changed!\nDo you want to save before quitting?"), c.asked);
        EXPECT_EQ(closed, c.closes);
        EXPECT_EQ(saved(QStringLiteral("General"), QStringLiteral("Retry")), c.retry);
        // No must also put the controls back, not just leave the file alone: the 5 set above gives
        // way to 3, the value used when the file has no Retry.
        if (c.answer == platform::mbNo) {
            EXPECT_EQ(setup().spRetry->value(), 3);
        }
        setup().hide();
    }
}

// Going from 2 to 3 adds a single channel, and its default name, the index plus one, is written to
// the working copy: channel 2 becomes "QVR3". Going from 3 to 5 adds two at once. The grid then
// shows "QVR5" for channel 4, but no Name key is written for it.
TEST_F(SetupTest, TheChannelCountNamesOnlyAChannelAddedByOne)
{
    setup().spNumZorq->setValue(3);
    EXPECT_EQ(working(QStringLiteral("Zorq Module 2"), QStringLiteral("Name")), "QVR3");
    setup().spNumZorq->setValue(5);
    EXPECT_EQ(setup().sgZorq->rowCount(), 5);
    EXPECT_EQ(setup().sgZorq->item(4, 1)->text(), "QVR5");
    EXPECT_EQ(working(QStringLiteral("Zorq Module 4"), QStringLiteral("Name")), "<none>");
    EXPECT_EQ(working(QStringLiteral("General"), QStringLiteral("No of Zorq")), "5");
    // Lowering the count keeps the sections of the channels removed.
    setup().spNumZorq->setValue(1);
    EXPECT_EQ(working(QStringLiteral("Zorq Module 2"), QStringLiteral("Name")), "QVR3");
    EXPECT_EQ(zorq().ChannelCount, 1);

    // From 1 to 32 programmers; the PC's own scanner serves one only.
    setup().spNumZorq->setValue(33);
    EXPECT_EQ(setup().spNumZorq->value(), 32);
    setup().spNumZorq->setValue(0);
    EXPECT_EQ(setup().spNumZorq->value(), 1);
    // The count is already 1, so choosing the PC scanner takes no channel away. From then on a 2
    // is pulled back to 1, until the multiplexer is chosen and the range up to 32 is open again.
    setup().chBarcode->setChecked(true);
    setup().radFixedScanner->setChecked(true);
    setup().spNumZorq->setValue(2);
    EXPECT_EQ(setup().spNumZorq->value(), 1);
    setup().radMulti->setChecked(true);
    setup().spNumZorq->setValue(32);
    EXPECT_EQ(setup().spNumZorq->value(), 32);
}

// The programmers found fill the channels in turn, so channel and node numbers part company: nodes
// 0, 1 and 9 become channels 0, 1 and 2. Channel 2 must therefore carry address 9 in its section
// and in the ending of its name.
TEST_F(SetupTest, DetectFillsTheGridWithTheProgrammersTheSearchFinds)
{
    bank.addProgrammer('9');
    ASSERT_TRUE(zorq().OpenComPort());
    // The search runs for real; its report is a message.
    onModal = [](QDialog& window) { return window.exec(); };
    setup().btnDetect->click();
    EXPECT_EQ(modals, QStringList{"fProgSearch"});
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("3 programmers have been detected")) << messages[0].toStdString();
    EXPECT_EQ(setup().spNumZorq->value(), 3);
    EXPECT_EQ(working(QStringLiteral("General"), QStringLiteral("No of Zorq")), "3");
    EXPECT_EQ(working(QStringLiteral("Zorq Module 2"), QStringLiteral("Name")), zorq().QVRScript->StatusPanels[2]->GetMachineName());
    EXPECT_TRUE(working(QStringLiteral("Zorq Module 2"), QStringLiteral("Name")).endsWith("@address:9"));
    EXPECT_EQ(working(QStringLiteral("Zorq Module 2"), QStringLiteral("Address")), "9");
    EXPECT_EQ(setup().sgZorq->item(1, 2)->text(), "1");
}

TEST_F(SetupTest, TheRepositoryTheScannerDefinitionTheExplorerAndTheHelpAreReached)
{
    // The PC scanner's controls are there only while it is the barcode
    // source, which serves a single channel.
    setup().spNumZorq->setValue(1);
    setup().radFixedScanner->setChecked(true);
    setup().chBarcode->setChecked(true);
    ASSERT_TRUE(setup().sbtnEditBarcode->isEnabled());
    ASSERT_GT(setup().cbScannersSupported->count(), 1);
    setup().cbScannersSupported->setCurrentIndex(1);
    QString scannerShown;
    // Windows are not run here, only turned down with Rejected. The scanner definition is the
    // exception: it is shown first, because its name box is filled on showing, and the name is
    // kept for comparison with the entry chosen in the list.
    onModal = [&scannerShown](QDialog& window) {
        if (auto* scanner = qobject_cast<TfBarcodeSetup*>(&window)) {
            scanner->show();  // loads the definition
            scannerShown = scanner->edName->text();
        }
        return int(QDialog::Rejected);
    };
    // `use` works one command and `done` looks at the traces it left: windows opened, messages
    // shown, documents opened. The two help commands may either open a document or report that
    // they cannot, so exactly one trace of either kind is accepted.
    const struct {
        const char* command;
        std::function<void()> use;
        std::function<bool()> done;
    } cases[] = {
        {"tbInc", [this] { setup().tbInc->trigger(); }, [this] { return modals == QStringList{"fIncValues"}; }},
        {"miInc", [this] { setup().miInc->trigger(); }, [this] { return modals == QStringList{"fIncValues"}; }},
        {"sbtnEditBarcode", [this] { setup().sbtnEditBarcode->click(); },
         [&] { return modals == QStringList{"fBarcodeSetup"} && scannerShown == setup().cbScannersSupported->itemText(1); }},
        // No explorer is built beside the test: the start says so.
        {"btnDBExplorer", [this] { setup().btnDBExplorer->click(); },
         [this] { return messages == QStringList{"Failed to Launch Tabrix"}; }},
        {"Contents1", [this] { setup().Contents1->trigger(); }, [this] { return messages.size() + documents.size() == 1; }},
        {"Index1", [this] { setup().Index1->trigger(); }, [this] { return messages.size() + documents.size() == 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // `done` compares whole lists, so what the previous command left has to go first.
        modals.clear();
        messages.clear();
        documents.clear();
        c.use();
        EXPECT_TRUE(c.done()) << modals.join(' ').toStdString() << messages.join(' ').toStdString();
    }
}

TEST_F(SetupTest, ThePcScannerTestReadsACodeOrWaitsForTheScannerToSend)
{
    sim::PcScanner scanner("<1>");
    // Long enough for a loaded machine; only the silent case waits it out.
    writeFile(QStringLiteral("DEFAULT.ZQC"), TwoChannels + "[Barcode]\r\nMultiPlexer=0\r\nTimeout 2=2000\r\n");
    load();
    // The simulated scanner's port is added to the list by hand and then chosen as the last entry.
    setup().cbPort2->addItem(QString::fromStdString(scanner.portPath()));
    setup().cbPort2->setCurrentIndex(setup().cbPort2->count() - 1);
    ASSERT_TRUE(setup().btnTest2->isEnabled());

    // The fixed scanner is asked and drops its two-byte prefix.
    setup().cbScannersSupported->setCurrentIndex(0);
    // The first two characters of a reply are the prefix: "1 ABC42" gives ABC42. "1 NR" leaves NR,
    // a scanner that answered but read nothing, and must be reported differently from one that
    // does not answer within the 2000 ms set above.
    const struct {
        const char* name;
        std::function<void()> scannerDoes;
        QString box;
    } cases[] = {
        {"a code", [&] { scanner.queueCode("1 ABC42"); }, "Read back from Barcode Scanner successfully!\nValue = ABC42"},
        {"no reading", [&] { scanner.queueCode("1 NR"); },
         "Failed to read back from Barcode Scanner!\nThe scanner on " + QString::fromStdString(scanner.portPath()) + " read no code."},
        {"silence", [&] { scanner.setSilent(true); },
         "Failed to read back from Barcode Scanner!\nNo reply from a scanner on " + QString::fromStdString(scanner.portPath())
             + " within 2000 ms."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        // The reply has to be prepared before the click, because the test asks the scanner and has
        // shown its result by the time click returns.
        c.scannerDoes();
        setup().btnTest2->click();
        EXPECT_EQ(messages, QStringList{c.box});
    }
    scanner.setSilent(false);

    // The hand-held one sends on its own: the test waits for it until the window closes.
    setup().show();
    setup().FormShow();
    setup().cbScannersSupported->setCurrentIndex(1);
    messages.clear();
    // For this scanner click returns at once with no message. The disabled button and the visible
    // label are the signs that the wait is on, and FormClose must undo both, or the next visit
    // would find the button still disabled.
    setup().btnTest2->click();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_FALSE(setup().btnTest2->isEnabled());
    EXPECT_FALSE(setup().labNowWaiting->isHidden());
    setup().FormClose();
    EXPECT_TRUE(setup().btnTest2->isEnabled());
    EXPECT_TRUE(setup().labNowWaiting->isHidden());
}

// The multiplexer's test that finds nothing says where it asked.
TEST_F(SetupTest, AMultiplexerTestThatFindsNothingNamesWhereItAsked)
{
    ASSERT_TRUE(zorq().OpenComPort());
    // setText sends no textEdited, so this is not the path of an address typed in. The message
    // must still name W and channel 2, the values the page shows.
    setup().edBarcodeAdd1->setText(QStringLiteral("W"));
    setup().spChannel->setValue(2);
    setup().btnTestMultiPlexer->click();
    EXPECT_EQ(messages, QStringList(QStringLiteral("Failed to read back from Barcode Scanner!\nCommunication Timeout\n"
                                                   "Multiplexer address W, channel 2, port ")
                                    + zorq().QVRScript->Coms->PortDisplayName() + QLatin1Char('.')));
}

TEST_F(SetupTest, ASecretTypedInNarrowsTheWorkingCopyToItsOwner)
{
    const QString copy = inHome(QStringLiteral("DEFAULT.ZQ~"));
    const QFile::Permissions others = QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // Read access for group and others is granted first. Without it the check at the end could
    // pass merely because the file had been created narrow.
    QFile::setPermissions(copy, QFile::permissions(copy) | others);
    // Typing changes the box and sends textEdited; setText does only the first, so the signal is
    // added by hand.
    setup().edZipPassword->setText(QStringLiteral("s3cret"));
    emit setup().edZipPassword->textEdited(QStringLiteral("s3cret"));
    EXPECT_EQ(working(QStringLiteral("Zip"), QStringLiteral("Password")), "s3cret");
    EXPECT_EQ(QFile::permissions(copy) & others, QFile::Permissions());
}

TEST_F(SetupTest, SetupFromAPortFailureOpensTheChosenPort)
{
    // The working port's name is kept before the list gets a port that does not exist, so the
    // handler below can find it again.
    const QString port = setup().coPort->currentText();
    setup().coPort->addItem(inHome(QStringLiteral("no-such-port")));
    setup().coPort->setCurrentIndex(setup().coPort->count() - 1);
    ASSERT_FALSE(zorq().OpenComPort());
    zorq().Loginout(0);
    messages.clear();
    // The operator chooses the bank's port and closes the window.
    onModal = [port](QDialog& window) {
        auto& setupWindow = static_cast<TfSetup&>(window);
        const int index = setupWindow.coPort->findText(port);
        setupWindow.coPort->setCurrentIndex(index);
        // Qt sends activated only when the user picks an entry, not on setCurrentIndex, so the
        // operator's choice has to be completed by hand.
        emit setupWindow.coPort->activated(index);
        setupWindow.reject();
        return int(QDialog::Rejected);
    };
    // Set-up is open to production mode here because the port has failed. With the port open it is
    // closed to that mode, as the next test shows.
    ASSERT_TRUE(zorq().actSetup->isEnabled());
    zorq().actSetup->trigger();
    EXPECT_EQ(modals, QStringList{"fSetup"});
    EXPECT_TRUE(zorq().PortOpen);
    EXPECT_TRUE(zorq().timerMain->isActive());
    // Opened in production mode, it leaves production mode.
    EXPECT_FALSE(zorq().SupervisorMode);
    // The choice is in the working copy until it is saved.
    EXPECT_EQ(working(QStringLiteral("General"), QStringLiteral("COM Port")), port);
}

// The whole way a supervisor takes: log in from the tool bar, open the
// set-up window from it, rename a channel, save, close; the program
// started again shows the new name.
TEST_F(SetupTest, ASupervisorRenamesAChannelThatARestartShows)
{
    closeForms();
    stopTheClock();
    start();
    ASSERT_TRUE(zorq().PortOpen);
    ASSERT_FALSE(zorq().SupervisorMode);
    // Production mode with the port open: set-up is the supervisor's.
    EXPECT_FALSE(zorq().actSetup->isEnabled());
    messages.clear();

    // One handler serves both windows and tells them apart by object name. The branch for the rest
    // takes the window to be set-up, which the list of modals confirms afterwards. Saving comes
    // before the exit, so closing has nothing to ask and `messages` must stay empty.
    onModal = [this](QDialog& window) {
        if (window.objectName() == QLatin1String("fLogin")) {
            forms.fLogin->edPassword->setText(QStringLiteral("tolvack"));
            forms.fLogin->btnOK->click();
        } else {
            editCell(1, 1, QStringLiteral("Right fixture"));
            setup().tbSave->trigger();
            setup().sbtnExit->click();
        }
        // The windows are worked without exec, so the result that their own buttons set is handed
        // back as the answer.
        return window.result();
    };
    zorq().tbLogin->trigger();
    ASSERT_TRUE(zorq().SupervisorMode);
    ASSERT_TRUE(zorq().actSetup->isEnabled());
    zorq().actSetup->trigger();
    EXPECT_EQ(modals, (QStringList{"fLogin", "fSetup"}));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(record(1).GetMachineName(), "Right fixture");
    // Closed as opened: still the supervisor's, and polling again.
    EXPECT_TRUE(zorq().SupervisorMode);
    EXPECT_TRUE(zorq().timerMain->isActive());

    closeForms();
    start();
    EXPECT_EQ(record(1).GetMachineName(), "Right fixture");
    EXPECT_EQ(setup().sgZorq->item(1, 1)->text(), "Right fixture");
    // The new name outlives the restart, but the login does not: the program comes up in
    // production mode again.
    EXPECT_FALSE(zorq().SupervisorMode);
}

}  // namespace
