// The main window's commands: the tool bar with its captions, the menus and
// the tile pop-up, the login command, the close request, and the handler of
// errors that reach the window (a serial port that went away among them).
#include "ZorqMain.h"

#include "About.h"
#include "BatchStats.h"
#include "ComPort.h"
#include "Dialogs.h"
#include "Login.h"
#include "ModalWindow.h"
#include "Setup.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTimer>
#include <QToolBar>

namespace {

// With captions on, this is only a minimum and a longer caption may widen its button. PlainButton
// is minimum and maximum at once, which fixes an icon-only button at 25 by 25.
constexpr QSize CaptionedButton(81, 38);
constexpr QSize PlainButton(25, 25);

}  // namespace

// The order matters: the tool bar's actions come first because the menus reuse some of them,
// miShowCaptions must exist before ShowToolbarCaptions runs, and the connections come last, when
// every action they name has been made.
void TfZorq::buildCommands()
{
    ToolBar1 = addToolBar(QStringLiteral("Commands"));
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // With this policy the bar emits customContextMenuRequested on a right click, which is what
    // brings up pmToolBar.
    ToolBar1->setContextMenuPolicy(Qt::CustomContextMenu);
    // The hint is stored twice: as the tool tip, which eventFilter can suppress, and as the status
    // tip, which Qt sends back as an event that event() passes to DisplayHint. For an empty hint
    // Qt shows the caption as the tool tip.
    const auto tool = [this](const char* name, const QString& caption, const QString& hint, QStyle::StandardPixmap icon) {
        QAction* action = ToolBar1->addAction(style()->standardIcon(icon), caption);
        action->setObjectName(QLatin1String(name));
        action->setToolTip(hint);
        action->setStatusTip(hint);
        return action;
    };
    tbStart = tool("tbStart", QStringLiteral("S&tart Auto"), QStringLiteral("Start auto-programming"), QStyle::SP_MediaPlay);
    tbShutdown = tool("tbShutdown", QStringLiteral("S&hutdown "), QStringLiteral("Stop Auto-programming"), QStyle::SP_MediaStop);
    tbAbort = tool("tbAbort", QStringLiteral("&Abort"), QStringLiteral("Abort all QVR Operation"), QStyle::SP_BrowserStop);
    tbClear = tool("tbClear", QStringLiteral("&Clear Errors"), QStringLiteral("Clear all Error Messages"), QStyle::SP_DialogResetButton);
    // This action and actDisconnectAll, actSetup and actReblow are added to a menu as well, so
    // enabling or disabling one changes button and menu entry together. Start, shutdown, abort,
    // clear and login have a separate action in each place.
    actConnectAll = tool("actConnectAll", QStringLiteral("Connect A&ll"),
                         QStringLiteral("Click to automatically connect to allow channels waiting at manual connection"),
                         QStyle::SP_ArrowRight);
    actDisconnectAll = tool("actDisconnectAll", QStringLiteral("&Disconnect All"),
                            QStringLiteral("Click to automatically disconnect all channels waiting at manual disconnect"),
                            QStyle::SP_ArrowLeft);
    ToolBar1->addSeparator();
    actSetup = tool("actSetup", QStringLiteral("&Setup..."), QString(), QStyle::SP_FileDialogDetailedView);
    actSetup->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    // Stays off until actSetupUpdate works out whether set-up may be opened.
    actSetup->setEnabled(false);
    actReblow = tool("actReblow", QStringLiteral("Upload Project"), QString(), QStyle::SP_ArrowUp);
    actReblow->setShortcut(QKeySequence(QStringLiteral("Ctrl+U")));
    actReblow->setEnabled(false);
    tbExplorer = tool("tbExplorer", QStringLiteral("DBExplorer"), QStringLiteral("Run Database Explorer"), QStyle::SP_DirIcon);
    tbLogin = tool("tbLogin", QStringLiteral("&Login"), QStringLiteral("Login/Logout"), QStyle::SP_DialogYesButton);
    tbExit = tool("tbExit", QStringLiteral("E&xit"), QStringLiteral("Exit Program"), QStyle::SP_DialogCloseButton);

    pmToolBar = new QMenu(this);
    pmToolBar->setObjectName(QStringLiteral("pmToolBar"));
    miShowCaptions = pmToolBar->addAction(QStringLiteral("Show Captions"));
    miShowCaptions->setObjectName(QStringLiteral("miShowCaptions"));
    miShowCaptions->setCheckable(true);
    miShowCaptions->setChecked(true);
    connect(ToolBar1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { pmToolBar->popup(ToolBar1->mapToGlobal(pos)); });
    // Connected to triggered, not toggled: setChecked in ShowToolbarCaptions emits toggled only,
    // so setting the mark from code neither calls the slot again nor writes the INI file.
    connect(miShowCaptions, &QAction::triggered, this, &TfZorq::miShowCaptionsClick);
    // A first layout with captions; ReadSys calls this again with the saved setting, taking the
    // mark set here as its default.
    ShowToolbarCaptions(true);

    // A null shortcut leaves the entry without a key.
    const auto item = [](QMenu* menu, const char* name, const QString& caption, const char* shortcut) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QLatin1String(name));
        if (shortcut)
            action->setShortcut(QKeySequence(QLatin1String(shortcut)));
        return action;
    };
    miFile = menuBar()->addMenu(QStringLiteral("&File"));
    miFile->setObjectName(QStringLiteral("miFile"));
    QAction* miExit = item(miFile, "miExit", QStringLiteral("E&xit"), nullptr);
    miActions = menuBar()->addMenu(QStringLiteral("&Actions"));
    miActions->setObjectName(QStringLiteral("miActions"));
    miAbort = item(miActions, "miAbort", QStringLiteral("&Abort all QVR operations"), "Ctrl+A");
    miClear = item(miActions, "miClear", QStringLiteral("&Clear all Errors"), "Ctrl+C");
    miActions->addSeparator();
    miActions->addAction(actConnectAll);
    miActions->addAction(actDisconnectAll);
    miActions->addSeparator();
    miStart = item(miActions, "miStart", QStringLiteral("&Network Startup"), "Ctrl+T");
    miShutdown = item(miActions, "miShutdown", QStringLiteral("&Perform Network Shutdown"), "Ctrl+H");
    QMenu* miConfigure = menuBar()->addMenu(QStringLiteral("&Configure"));
    miConfigure->addAction(actSetup);
    miConfigure->addAction(actReblow);
    QMenu* miSecurity = menuBar()->addMenu(QStringLiteral("&Security"));
    miLogin = item(miSecurity, "miLogin", QStringLiteral("&Login..."), "Ctrl+L");
    miModPass = item(miSecurity, "miModPass", QStringLiteral("&Change Password..."), "Ctrl+P");
    QMenu* miHelp = menuBar()->addMenu(QStringLiteral("&Help"));
    Contents1 = item(miHelp, "Contents1", QStringLiteral("&Contents"), nullptr);
    Index1 = item(miHelp, "Index1", QStringLiteral("&Index"), nullptr);
    miHelp->addSeparator();
    miShowHints = item(miHelp, "miShowHints", QStringLiteral("&Show Hints"), nullptr);
    miShowHints->setCheckable(true);
    miShowHints->setChecked(true);
    miHelp->addSeparator();
    miAbout = item(miHelp, "miAbout", QStringLiteral("&About.."), nullptr);

    popZorq = new QMenu(this);
    popZorq->setObjectName(QStringLiteral("popZorq"));
    miClearErrors = item(popZorq, "miClearErrors", QStringLiteral("&Clear Errors"), nullptr);
    miAbortOp = item(popZorq, "miAbortOp", QStringLiteral("&Abort Operation"), nullptr);
    // Kept hidden: nothing shows it.
    popZorq->addSeparator()->setVisible(false);
    item(popZorq, "miViewLogFile", QStringLiteral("&View Current Log File"), nullptr)->setVisible(false);
    GenerateTextfile1 = item(popZorq, "GenerateTextfile1", QStringLiteral("&Generate Text file"), nullptr);

    // Each lambda keeps its own copy of the action pointer, so the handler learns whether the
    // button or the menu entry was used after the loop variable is gone.
    for (QAction* start : {tbStart, miStart})
        connect(start, &QAction::triggered, this, [this, start] { sbtnStartClick(start); });
    for (QAction* stop : {tbShutdown, miShutdown})
        connect(stop, &QAction::triggered, this, [this, stop] { sbtnShutdownClick(stop); });
    for (QAction* abort : {tbAbort, miAbort})
        connect(abort, &QAction::triggered, this, &TfZorq::tbAbortClick);
    for (QAction* clear : {tbClear, miClear})
        connect(clear, &QAction::triggered, this, &TfZorq::tbClearClick);
    // These share one handler, which tells them apart by comparing pointers; an action added here
    // also needs its own branch in miClick.
    for (QAction* menuItem : {tbLogin, miLogin, miModPass, miShowHints, miAbout})
        connect(menuItem, &QAction::triggered, this, [this, menuItem] { miClick(menuItem); });
    connect(actSetup, &QAction::triggered, this, &TfZorq::actSetupExecute);
    connect(actReblow, &QAction::triggered, this, &TfZorq::actReblowExecute);
    connect(tbExplorer, &QAction::triggered, this, &TfZorq::tbExplorerClick);
    for (QAction* help : {Contents1, Index1})
        connect(help, &QAction::triggered, this, &TfZorq::Contents1Click);
    for (QAction* exit : {tbExit, miExit})
        connect(exit, &QAction::triggered, this, &QWidget::close);
    connect(actConnectAll, &QAction::triggered, this, &TfZorq::actConnectAllExecute);
    connect(actDisconnectAll, &QAction::triggered, this, &TfZorq::actDisconnectAllExecute);
    connect(miClearErrors, &QAction::triggered, this, &TfZorq::miClearErrorsClick);
    // The lambda holds only this, so popChannel_ is read when the entry is chosen, not when the
    // connection is made. It must therefore name the right channel by the time the pop-up is used.
    connect(miAbortOp, &QAction::triggered, this, [this] { AbortOperation(popChannel_); });
    connect(GenerateTextfile1, &QAction::triggered, this, [this] { GenerateTextfile1Click(popChannel_); });

    setRunCommands(false);
    actConnectAll->setEnabled(false);
    actDisconnectAll->setEnabled(false);
}

void TfZorq::miClick(QObject* Sender)
{
    // A choice made during the start-up sequence is dropped, not kept for later.
    if (StartingUp)
        return;
    if (Sender == miShowHints) {
        // The check mark has moved already; the hints follow it.
        SetHints(miShowHints->isChecked());
        // ReadSys creates ProgramIni and reads this same key; before that there is no file to
        // write to, and the choice holds for this run only.
        if (ProgramIni)
            ProgramIni->WriteBool(QStringLiteral("Startup"), QStringLiteral("Hints"), miShowHints->isChecked());
    } else if (Sender == miAbout) {
        TfAbout::Display(this);
    } else if (Sender == miModPass) {
        TfModPass::Display(this);
    } else if (Sender == tbLogin || Sender == miLogin) {
        // One command serves both directions: a supervisor goes straight to Loginout without a
        // window, anyone else gets the login window if it has been created.
        if (SupervisorMode)
            Loginout(0);
        else if (fLogin)
            ShowModal(*fLogin);
    }
}

// Called for the menu entry and by ReadSys for the saved setting. Setting the mark here does not
// emit triggered, so miClick is not entered again.
void TfZorq::SetHints(bool on)
{
    hintsOn_ = on;
    miShowHints->setChecked(on);
    // Once hints are off, DisplayHint ignores even the empty tip that would clear the field, so a
    // hint still on show has to be removed here.
    if (!on)
        SetStatusText(0, QString());
}

bool TfZorq::eventFilter(QObject* watched, QEvent* event)
{
    // With hints off no control shows its tool tip.
    if (!hintsOn_ && event->type() == QEvent::ToolTip)
        return true;
    // The tiles use the width the window gives them.
    if (watched == scrMain && event->type() == QEvent::Resize)
        layoutChannels();
    // A resize is only observed: it goes on to the base class, and scrMain still handles it
    // itself. A tool tip event swallowed above never reaches its control.
    return QMainWindow::eventFilter(watched, event);
}

bool TfZorq::event(QEvent* event)
{
    // Qt sends this event when the pointer moves onto an action, and again with an empty tip when
    // it leaves. Returning true keeps QMainWindow from also writing the tip to the status bar as a
    // temporary message.
    if (event->type() == QEvent::StatusTip) {
        DisplayHint(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

void TfZorq::DisplayHint(const QString& hint)
{
    if (hintsOn_)
        SetStatusText(0, hint);
}

void TfZorq::miShowCaptionsClick()
{
    // The check mark has moved already; the captions follow it.
    ShowToolbarCaptions(miShowCaptions->isChecked());
    if (ProgramIni)
        ProgramIni->WriteBool(QStringLiteral("Startup"), QStringLiteral("Toolbar Captions"), miShowCaptions->isChecked());
}

void TfZorq::ShowToolbarCaptions(bool show)
{
    miShowCaptions->setChecked(show);
    ToolBar1->setToolButtonStyle(show ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
    // The commands' buttons only: the separator and the bar's own button for
    // what does not fit keep their sizes.
    for (QAction* action : ToolBar1->actions()) {
        if (action->isSeparator())
            continue;
        QWidget* button = ToolBar1->widgetForAction(action);
        button->setMinimumSize(show ? CaptionedButton : PlainButton);
        // Lifting the maximum matters when captions come back: a button last shown plain is still
        // capped at 25 by 25 and could not grow to hold its text.
        button->setMaximumSize(show ? QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX) : PlainButton);
    }
}

void TfZorq::actSetupExecute()
{
    // Batch counts are saved before the window opens, while the settings they were made under
    // still apply.
    if (BatchCounting)
        SaveBatch();
    // Timer and flag are changed as a pair, as in openDatabase and retryDatabase, so that no pass
    // runs on settings being edited. This method does not start them again.
    timerMain->stop();
    PollingEnabled = false;
    fSetup_->FormShow();
    ShowModal(*fSetup_);
}

void TfZorq::actSetupUpdate()
{
    // A wrong port can always be corrected; otherwise set-up is the
    // supervisor's, and not while production runs.
    actSetup->setEnabled(!PortOpen || (SupervisorMode && !QVRScript->AutoProgram()));
    actReblowUpdate();
}

// Returns true only when ClosingDown is already set. Even an agreed request returns false: it
// calls requestQuit and leaves the actual closing to a later request, which then passes without
// questions.
bool TfZorq::FormCloseQuery()
{
    if (ClosingDown)
        return true;
    // The tray's Close always ends the program, without a question;
    // otherwise only a supervisor may when the configuration says so.
    if (!TrayQuit && !tbExit->isEnabled()) {
        platform::MessageDlg(QStringLiteral("Please Login to quit Application!"), platform::DialogType::Error,
                             platform::mbOK);
        tbLogin->trigger();
        return false;
    }
    // Boards in work are cut short by the end: that is always asked, and
    // said, whatever the settings and however the request came.
    const QStringList programming = ProgrammingChannels();
    // For example, with no board in work, chConfirmShutdown ticked and chTray not, the window's
    // close asks; ticking chTray or quitting from the tray skips the question. With one channel
    // programming, all of these ask.
    const bool ask = !programming.isEmpty() || (!TrayQuit && fSetup_->chConfirmShutdown->isChecked() && !fSetup_->chTray->isChecked());
    const QString question = QStringLiteral("Are you sure you want to quit Mirelo?");
    // When ask is false the dialog is never built. Any answer but Yes, including closing the
    // dialog, keeps the program running.
    if (ask
        && platform::MessageDlg(programming.isEmpty() ? question : ProgrammingSentence(programming) + QLatin1Char('\n') + question,
                                platform::DialogType::Confirmation, platform::mbYes | platform::mbNo)
            != platform::mbYes)
        return false;
    requestQuit();
    return false;
}

void TfZorq::ApplicationEvents1Exception(const std::exception& E)
{
    // The pointer form of dynamic_cast gives null for other exception types, which then fall
    // through to the plain message at the end.
    if (dynamic_cast<const platform::EBadId*>(&E)) {
        platform::MessageDlg(QStringLiteral("Unable to use %1.\nPlease change to another serial port.\n")
                                     .arg(QVRScript->Coms->PortDisplayName())
                                 + QString::fromLocal8Bit(E.what()),
                             platform::DialogType::Error, platform::mbOK);
        // Must come before actSetupUpdate, which enables set-up for everyone only when the port
        // counts as closed.
        PortOpen = false;
        TfSetup::RefreshPortList(fSetup_->coPort);
        actSetupUpdate();
        // If the error came while set-up was already open, its refreshed port list is enough;
        // opening it again would nest a second modal run of the same window.
        if (!fSetup_->isVisible())
            actSetupExecute();
        return;
    }
    platform::MessageDlg(QString::fromLocal8Bit(E.what()), platform::DialogType::Error, platform::mbOK);
}
