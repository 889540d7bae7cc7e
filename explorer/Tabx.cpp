/*
 * Runs the main window: a tree of database objects beside an MDI area of data windows, with the
 * menus, toolbar and status line that act on them. The constructor builds the controls and reads
 * the stored settings, the first show queues the login, and the destructor writes the settings
 * back. A login that succeeds opens the shared connection `dm.ado`, fills the tree and opens a
 * query window; the data windows work on that connection, so they are closed before it is.
 * Commands on data go to the current data window through ActiveChild, while edit commands go to
 * whichever text control has the focus. The flags `FExporting` and `refreshing_` keep the refresh
 * timer from starting work in the middle of an export or of another refresh.
 */
#include "Tabx.h"

#include "ADOProcExec.h"
#include "AdoSchema.h"
#include "ConnectWaitBox.h"
#include "DatabaseError.h"
#include "Dialogs.h"
#include "FilePrompts.h"
#include "GridExport.h"
#include "ModalWindow.h"
#include "RegistryStore.h"
#include "TabxBase.h"
#include "TabxDataModule.h"
#include "TabxImages.h"
#include "TabxLogin.h"
#include "TabxDataSet.h"
#include "TabxQuery.h"
#include "TabxShared.h"
#include "TabxTables.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <algorithm>

namespace {

// The sections and names under which the settings are stored. The constructor reads and the
// destructor writes by the same constants; a changed text would leave a user's stored value unread
// and the default in its place.
const QString SectionADO = QStringLiteral("ADO");
const QString SectionQuery = QStringLiteral("Query");
const QString SectionStartup = QStringLiteral("Startup");
const QString ConnectionStringName = QStringLiteral("Connection String");
// The longest one step on the database may take, in seconds (0: no limit):
// a statement that waits longer (for another session's lock) is ended with
// the reason. Read only; the store holds it where the user sets it.
const QString CommandTimeoutName = QStringLiteral("Command Timeout");
// Taken only where the store holds no limit of its own.
constexpr int DefaultCommandTimeoutSeconds = 30;
const QString MruCountName = QStringLiteral("MRU Count");
const QString SplitterName = QStringLiteral("Splitter");
// At most this many history entries are read at start.
constexpr int MruLoaded = 10;
// How often the auto refresh refreshes the data windows.
constexpr int AutoRefreshMs = 5000;

// The stored name of one history entry, counted from 0: index 3 gives "MRU 3". Reading and writing
// both build the name here, so the two cannot drift apart.
QString MruName(int index)
{
    return QStringLiteral("MRU ") + QString::number(index);
}

// Makes an action owned by `owner`. The hint may hold two texts parted by a bar: "Cut|Cuts the
// selection..." gives the tool tip "Cut" and the rest as the status line's text. Without a bar
// both take the whole hint. A negative `image` leaves the action without an icon.
QAction* MakeAction(QObject* owner, const char* name, const QString& caption, const QString& hint, int image)
{
    auto* action = new QAction(caption, owner);
    action->setObjectName(QLatin1String(name));
    action->setToolTip(hint.section(QLatin1Char('|'), 0, 0));
    action->setStatusTip(hint.section(QLatin1Char('|'), -1));
    if (image >= 0)
        action->setIcon(TabxIcon(image));
    return action;
}

// A new command needs a case in both switches of RunEditCommand, and a row in EditActions to be
// reached from an action.
enum class EditCommand { Cut, Copy, Paste, SelectAll, Undo, Delete };

// Whether the focused control takes an edit command: any text control
// copies and selects, an editable one also cuts, pastes, undoes and deletes.
bool EditAllowed(EditCommand command, QWidget* focus)
{
    // Each branch that matches sets this anew. A null `focus` matches none of the casts, so no
    // command is allowed while no control has the focus.
    bool readOnly = true;
    if (auto* line = qobject_cast<QLineEdit*>(focus))
        readOnly = line->isReadOnly();
    else if (auto* text = qobject_cast<QTextEdit*>(focus))
        readOnly = text->isReadOnly();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus))
        readOnly = plain->isReadOnly();
    else
        return false;
    return command == EditCommand::Copy || command == EditCommand::SelectAll || !readOnly;
}

// Asks EditAllowed again although the actions are enabled by it: a control can turn read-only
// without the focus moving, and the action would still be enabled then.
void RunEditCommand(EditCommand command, QWidget* focus)
{
    if (!EditAllowed(command, focus))
        return;
    // QLineEdit has its own branch because it has no text cursor; its del() removes the selection
    // or, where nothing is selected, the character after the caret.
    if (auto* line = qobject_cast<QLineEdit*>(focus)) {
        switch (command) {
        case EditCommand::Cut: line->cut(); break;
        case EditCommand::Copy: line->copy(); break;
        case EditCommand::Paste: line->paste(); break;
        case EditCommand::SelectAll: line->selectAll(); break;
        case EditCommand::Undo: line->undo(); break;
        case EditCommand::Delete: line->del(); break;
        }
        return;
    }
    // QTextEdit and QPlainTextEdit share the names of these methods but no base class that
    // declares them, so a generic lambda serves both.
    auto run = [command](auto* edit) {
        switch (command) {
        case EditCommand::Cut: edit->cut(); break;
        case EditCommand::Copy: edit->copy(); break;
        case EditCommand::Paste: edit->paste(); break;
        case EditCommand::SelectAll: edit->selectAll(); break;
        case EditCommand::Undo: edit->undo(); break;
        // The cursor is a copy, but it edits the same document. Without a selection nothing is
        // removed, unlike del() in a line edit.
        case EditCommand::Delete: edit->textCursor().removeSelectedText(); break;
        }
    };
    if (auto* text = qobject_cast<QTextEdit*>(focus))
        run(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus))
        run(plain);
}

// Pairs each command with the window's member that holds its action. Pointers to members let one
// constant table serve before any window exists; the members must be filled by CreateActions
// before the table is walked.
const struct {
    EditCommand command;
    QAction* TfTabrix::*action;
} EditActions[] = {
    {EditCommand::Cut, &TfTabrix::actEditCut},       {EditCommand::Copy, &TfTabrix::actEditCopy},
    {EditCommand::Paste, &TfTabrix::actEditPaste},   {EditCommand::SelectAll, &TfTabrix::actEditSelectAll},
    {EditCommand::Undo, &TfTabrix::actEditUndo},     {EditCommand::Delete, &TfTabrix::actEditDelete},
};

}  // namespace

// The kind is the image number kept with the node, compared with imTable, imView and the like. A
// node without one gives 0. `node` must not be null: the callers check it first.
int NodeKind(const QTreeWidgetItem* node)
{
    return node->data(0, Qt::UserRole).toInt();
}

// The order matters: CreateMenus places the actions CreateActions made, and SetLoggedIn changes
// the actions, the tree and the read-only label, so all of them must exist by then. The first
// argument, where there is one, is used as the connection string in place of the stored one.
TfTabrix::TfTabrix(Tdm& dataModule, platform::RegistryStore& settings, const QStringList& arguments)
    : dm(dataModule)
    , settings_(settings)
{
    setObjectName(QStringLiteral("fTabrix"));
    setWindowTitle(QStringLiteral("Tabrix"));
    // Every connection that opens waits for its server with a box to cancel.
    platform::SetConnectWaiter([this](const platform::ConnectWait& wait) { return TfConnectWait::Wait(this, wait); });
    resize(925, 562);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    tvDetails = new QTreeWidget(this);
    tvDetails->setObjectName(QStringLiteral("tvDetails"));
    tvDetails->setHeaderHidden(true);
    // Long names scroll rather than being cut short.
    tvDetails->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The tree's only column is also its last; stretched, it would be fitted to the view instead
    // of to its names, and long ones could not be scrolled to.
    tvDetails->header()->setStretchLastSection(false);
    tvDetails->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvDetails->setDragEnabled(true);
    // The tree's context menu is made of the actions added to the tree itself, which CreateMenus
    // does at its end.
    tvDetails->setContextMenuPolicy(Qt::ActionsContextMenu);
    tvDetails->setMinimumWidth(100);
    mdi = new QMdiArea(this);
    mdi->setObjectName(QStringLiteral("mdi"));
    mdi->setMinimumWidth(100);
    split = new QSplitter(this);
    split->setObjectName(QStringLiteral("split"));
    // With the minimum widths of 100 set on both panes, neither can be dragged away altogether.
    split->setChildrenCollapsible(false);
    split->addWidget(tvDetails);
    split->addWidget(mdi);
    // Index 1 is the MDI area: it takes the room gained when the window grows, and the tree keeps
    // its width.
    split->setStretchFactor(1, 1);
    setCentralWidget(split);
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    // Says why the database is open read-only, when it is.
    labReadOnly = new QLabel(this);
    labReadOnly->setObjectName(QStringLiteral("labReadOnly"));
    statusBar()->addWidget(labReadOnly);

    CreateActions();
    CreateMenus();

    connect(tvDetails, &QTreeWidget::itemExpanded, this, &TfTabrix::tvDetailsExpanding);
    // The width is kept while the handle moves, because a hidden tree has no width to ask for
    // later. SetLoggedIn and the destructor use the kept value.
    connect(split, &QSplitter::splitterMoved, this, [this] { FTreeWidth = split->sizes().value(0, FTreeWidth); });
    connect(qApp, &QApplication::focusChanged, this, &TfTabrix::UpdateEditActions);
    connect(mdi, &QMdiArea::subWindowActivated, this, &TfTabrix::SubWindowActivated);
    connect(tvDetails, &QTreeWidget::currentItemChanged, this, &TfTabrix::tvDetailsChange);

    // FormCreate.
    const QString connection = arguments.isEmpty() ? settings_.ReadString(SectionADO, ConnectionStringName, QString()) : arguments.first();
    tvDetails->clear();
    SetLoggedIn(false);
    fLogin = new TfLogin(this);
    fLogin->SetConnectionString(connection);
    // Makes the first showEvent, and only that one, start the login.
    FStarting = true;
    const int count = settings_.ReadInteger(SectionQuery, MruCountName, 0);
    // A missing or negative count reads nothing. Empty entries are left out, so a place in
    // `FQueryList` need not match the number in the store.
    for (int i = 0; i < std::min(count, MruLoaded); ++i) {
        const QString entry = settings_.ReadString(SectionQuery, MruName(i), QString());
        if (!entry.isEmpty())
            FQueryList << entry;
    }
    FTreeWidth = settings_.ReadInteger(SectionStartup, SplitterName, FTreeWidth);
    // The data windows' sessions and the exports take the same limit.
    dm.ado.SetStepTimeLimit(std::max(0, settings_.ReadInteger(SectionADO, CommandTimeoutName, DefaultCommandTimeoutSeconds)) * 1000);
    split->setSizes({FTreeWidth, width() - FTreeWidth});
    UpdateEditActions();
    UpdateWindowActions();
}

TfTabrix::~TfTabrix()
{
    // Focus moves and windows go while the controls go; this window no
    // longer follows them. The data windows go first, while all they use is there.
    disconnect(qApp, nullptr, this, nullptr);
    // The waiter set by the constructor holds `this`; left in place, a later connection would call
    // into a destroyed window.
    platform::SetConnectWaiter({});
    mdi->disconnect(this);
    tvDetails->disconnect(this);
    // subWindowList() returns a list of its own, so the windows can leave the area while this one
    // is walked.
    qDeleteAll(mdi->subWindowList());
    // The login form is a child of this window and is destroyed only by the base class's
    // destructor, so its string can still be read here.
    settings_.WriteString(SectionADO, ConnectionStringName, fLogin->StorableConnectionString());
    // The count is what bounds the reading at the next start: entries of a longer history stored
    // earlier may remain under higher numbers, but lie beyond it.
    settings_.WriteInteger(SectionQuery, MruCountName, static_cast<int>(FQueryList.size()));
    for (int i = 0; i < FQueryList.size(); ++i)
        settings_.WriteString(SectionQuery, MruName(i), FQueryList[i]);
    settings_.WriteInteger(SectionStartup, SplitterName, FTreeWidth);
}

// Makes the actions and the refresh timer, and connects them. It runs once, before CreateMenus;
// the timer stands still until chRefreshClick starts it.
void TfTabrix::CreateActions()
{
    actConnect = MakeAction(this, "actConnect", QStringLiteral("&Connect..."), QStringLiteral("Connect to an ADO Database"), imConnect);
    actDisconnect = MakeAction(this, "actDisconnect", QStringLiteral("&Disconnect"), QStringLiteral("Disconnect"), imDisconnect);
    actRefresh = MakeAction(this, "actRefresh", QStringLiteral("&Refresh"), QStringLiteral("Refresh view"), -1);
    actOpen = MakeAction(this, "actOpen", QStringLiteral("&Open"), QStringLiteral("Open table/procedure"), imFolderOpen);
    actNewQuery = MakeAction(this, "actNewQuery", QStringLiteral("New Query"), QStringLiteral("New Query"), imNewQuery);
    actRunQuery = MakeAction(this, "actRunQuery", QStringLiteral("Run Query"), QStringLiteral("Execute or Refresh"), imExecute);
    actExportToExcel = MakeAction(this, "actExportToExcel", QStringLiteral("Export To &Excel"), QString(), imExportExcel);
    actExportToCSV = MakeAction(this, "actExportToCSV", QStringLiteral("Export To &CSV"), QString(), imExportCSV);
    // There is nothing to act on yet. SetLoggedIn enables the new query, and SetEnableQuery the
    // running of one.
    for (QAction* action : {actNewQuery, actRunQuery, actExportToExcel, actExportToCSV})
        action->setEnabled(false);
    connect(actConnect, &QAction::triggered, this, &TfTabrix::actConnectExecute);
    connect(actDisconnect, &QAction::triggered, this, &TfTabrix::actDisconnectExecute);
    connect(actRefresh, &QAction::triggered, this, &TfTabrix::actRefreshExecute);
    connect(actOpen, &QAction::triggered, this, &TfTabrix::actOpenExecute);
    connect(actNewQuery, &QAction::triggered, this, &TfTabrix::actNewQueryExecute);
    connect(actRunQuery, &QAction::triggered, this, &TfTabrix::actRunQueryExecute);
    connect(actExportToExcel, &QAction::triggered, this, &TfTabrix::actExportToExcelExecute);
    connect(actExportToCSV, &QAction::triggered, this, &TfTabrix::actExportToCSVExecute);

    timerRefresh = new QTimer(this);
    timerRefresh->setObjectName(QStringLiteral("timerRefresh"));
    timerRefresh->setInterval(AutoRefreshMs);
    connect(timerRefresh, &QTimer::timeout, this, &TfTabrix::timerRefreshTimer);

    actEditCut = MakeAction(this, "actEditCut", QStringLiteral("Cu&t"), QStringLiteral("Cut|Cuts the selection and puts it on the Clipboard"), imCut);
    actEditCut->setShortcut(QKeySequence(QStringLiteral("Ctrl+X")));
    actEditCopy = MakeAction(this, "actEditCopy", QStringLiteral("&Copy"), QStringLiteral("Copy|Copies the selection and puts it on the Clipboard"), imCopy);
    actEditCopy->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
    actEditPaste = MakeAction(this, "actEditPaste", QStringLiteral("&Paste"), QStringLiteral("Paste|Inserts Clipboard contents"), imPaste);
    actEditPaste->setShortcut(QKeySequence(QStringLiteral("Ctrl+V")));
    actEditSelectAll = MakeAction(this, "actEditSelectAll", QStringLiteral("Select &All"), QStringLiteral("Select All|Selects the entire document"), -1);
    actEditSelectAll->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
    actEditUndo = MakeAction(this, "actEditUndo", QStringLiteral("&Undo"), QStringLiteral("Undo|Reverts the last action"), imUndo);
    actEditUndo->setShortcut(QKeySequence(QStringLiteral("Ctrl+Z")));
    actEditDelete = MakeAction(this, "actEditDelete", QStringLiteral("&Delete"), QStringLiteral("Delete|Erases the selection"), imDelete);
    for (const auto& edit : EditActions) {
        // The edit controls keep their own keys; the shortcuts serve the menu.
        (this->*edit.action)->setShortcutContext(Qt::WidgetShortcut);
        // The focused control is looked up when the action fires, not when it is connected, so one
        // action serves whichever text control the user is in. The command is copied into the
        // lambda.
        connect(this->*edit.action, &QAction::triggered, this, [command = edit.command] { RunEditCommand(command, QApplication::focusWidget()); });
    }

    actWindowClose = MakeAction(this, "actWindowClose", QStringLiteral("C&lose"), QStringLiteral("Close"), -1);
    actWindowCascade = MakeAction(this, "actWindowCascade", QStringLiteral("&Cascade"), QStringLiteral("Cascade"), imCascade);
    actWindowTileHorizontal = MakeAction(this, "actWindowTileHorizontal", QStringLiteral("Tile &Horizontally"), QStringLiteral("Tile Horizontal"), imTileHorizontal);
    actWindowTileVertical = MakeAction(this, "actWindowTileVertical", QStringLiteral("&Tile Vertically"), QStringLiteral("Tile Vertical"), imTileVertical);
    actWindowMinimizeAll = MakeAction(this, "actWindowMinimizeAll", QStringLiteral("&Minimize All"), QStringLiteral("Minimize All"), -1);
    actWindowArrange = MakeAction(this, "actWindowArrange", QStringLiteral("&Arrange"), QString(), -1);
    connect(actWindowClose, &QAction::triggered, mdi, &QMdiArea::closeActiveSubWindow);
    connect(actWindowCascade, &QAction::triggered, mdi, &QMdiArea::cascadeSubWindows);
    // The orientation is the direction the windows follow one another in: tiling horizontally
    // gives full-width windows one below the other, hence Qt::Vertical, and tiling vertically the
    // reverse.
    connect(actWindowTileHorizontal, &QAction::triggered, this, [this] { TileSubWindows(Qt::Vertical); });
    connect(actWindowTileVertical, &QAction::triggered, this, [this] { TileSubWindows(Qt::Horizontal); });
    connect(actWindowMinimizeAll, &QAction::triggered, this, [this] {
        for (QMdiSubWindow* window : mdi->subWindowList())
            window->showMinimized();
    });
    connect(actWindowArrange, &QAction::triggered, this, &TfTabrix::ArrangeIcons);
}

// Places the same action objects in the menus, the toolbar and the tree's context menu, so that
// enabling or disabling one shows in all its places at once.
void TfTabrix::CreateMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(actConnect);
    file->addAction(actDisconnect);
    file->addSeparator();
    QAction* exit = file->addAction(QStringLiteral("E&xit"));
    exit->setObjectName(QStringLiteral("miExit"));
    // Leaving goes through close(), and so through closeEvent, where a data window can still
    // refuse.
    connect(exit, &QAction::triggered, this, &QWidget::close);
    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->addActions({actEditCut, actEditCopy, actEditPaste, actEditSelectAll, actEditDelete});
    // The focus signal alone would miss a control that turned read-only while it kept the focus,
    // so the state is worked out again as the menu opens.
    connect(edit, &QMenu::aboutToShow, this, &TfTabrix::UpdateEditActions);
    QMenu* exports = menuBar()->addMenu(QStringLiteral("Ex&port"));
    exports->addActions({actExportToExcel, actExportToCSV});
    QMenu* window = menuBar()->addMenu(QStringLiteral("&Window"));
    window->addActions({actWindowArrange, actWindowCascade, actWindowClose, actWindowMinimizeAll, actWindowTileHorizontal, actWindowTileVertical});
    QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
    help->addAction(QStringLiteral("&About..."));

    auto* tb = addToolBar(QStringLiteral("tb"));
    tb->setObjectName(QStringLiteral("tb"));
    tb->setMovable(false);
    tb->addActions({actConnect, actDisconnect});
    tb->addSeparator();
    tb->addActions({actEditCut, actEditCopy, actEditPaste, actEditUndo});
    tb->addSeparator();
    tb->addActions({actNewQuery, actRunQuery});
    tb->addSeparator();
    chRefresh = new QCheckBox(QStringLiteral("Auto Refresh every 5 seconds"), tb);
    chRefresh->setObjectName(QStringLiteral("chRefresh"));
    tb->addWidget(chRefresh);
    connect(chRefresh, &QCheckBox::toggled, this, &TfTabrix::chRefreshClick);

    // Shown on a right click in the order added: open, a line, refresh.
    tvDetails->addAction(actOpen);
    auto* separator = new QAction(tvDetails);
    separator->setSeparator(true);
    tvDetails->addAction(separator);
    tvDetails->addAction(actRefresh);
}

// Called at the start, at each change of focus and as the Edit menu opens; the test is the one
// RunEditCommand applies.
void TfTabrix::UpdateEditActions()
{
    QWidget* focus = QApplication::focusWidget();
    for (const auto& edit : EditActions)
        (this->*edit.action)->setEnabled(EditAllowed(edit.command, focus));
}

// Minimized windows count too, so the arranging of icons stays available when every window is
// minimized.
void TfTabrix::UpdateWindowActions()
{
    const bool children = !mdi->subWindowList().isEmpty();
    for (QAction* action : {actWindowClose, actWindowCascade, actWindowTileHorizontal, actWindowTileVertical, actWindowMinimizeAll, actWindowArrange})
        action->setEnabled(children);
}

// Shares the area evenly among the windows that are not minimized. In an area of 900 by 600, three
// windows tiled with Qt::Vertical are each 900 by 200, at y 0, 200 and 400; with Qt::Horizontal
// each is 300 by 600, at x 0, 300 and 600.
void TfTabrix::TileSubWindows(Qt::Orientation orientation)
{
    QList<QMdiSubWindow*> windows;
    for (QMdiSubWindow* window : mdi->subWindowList()) {
        if (!window->isMinimized())
            windows << window;
    }
    if (windows.isEmpty())
        return;
    const QRect area = mdi->viewport()->rect();
    const int count = static_cast<int>(windows.size());
    for (int i = 0; i < count; ++i) {
        // A maximized window must go back to its normal state first, or it would go on covering
        // the area instead of taking its tile.
        windows[i]->showNormal();
        if (orientation == Qt::Vertical) {
            const int height = area.height() / count;
            windows[i]->setGeometry(0, i * height, area.width(), height);
        } else {
            const int width = area.width() / count;
            windows[i]->setGeometry(i * width, 0, width, area.height());
        }
    }
}

void TfTabrix::ArrangeIcons()
{
    // The minimized windows in a row along the bottom of the frame.
    int x = 0;
    for (QMdiSubWindow* window : mdi->subWindowList()) {
        if (!window->isMinimized())
            continue;
        // The bottom edges meet the frame's: in a frame 600 high, a window 30 high goes to y 570.
        // Each window starts where the one before ended, so widths of 160 give x 0, 160 and so on.
        window->move(x, mdi->viewport()->height() - window->height());
        x += window->width();
    }
}

// Queues the login at the first show. The login is modal and would hold up the showing if it ran
// here; a timer of 0 runs it from the event loop instead. The flag is cleared first, so showing
// the window again does not ask again.
void TfTabrix::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!FStarting)
        return;
    FStarting = false;
    // Once the window is on screen.
    QTimer::singleShot(0, this, &TfTabrix::actConnectExecute);
}

// Fits the window to the state of the connection. Call it with true only once `dm.ado` is open, as
// the read-only reason is asked of that connection.
void TfTabrix::SetLoggedIn(bool loggedIn)
{
    FLoggedIn = loggedIn;
    tvDetails->setVisible(loggedIn);
    const QString readOnly = loggedIn ? dm.ado.ReadOnlyReason() : QString();
    // The reason starts in lower case: "the file is locked" would be shown as "The file is locked:
    // it is open read-only." The check for empty also guards at(0).
    if (!readOnly.isEmpty())
        labReadOnly->setText(readOnly.at(0).toUpper() + readOnly.mid(1) + QStringLiteral(": it is open read-only."));
    labReadOnly->setVisible(!readOnly.isEmpty());
    // The tree was hidden and has to be given its width again. A splitter 925 wide with a tree of
    // 200 leaves 725 for the windows; one 250 wide would leave 50, so the minimum of 100 is asked
    // for.
    if (loggedIn)
        split->setSizes({FTreeWidth, std::max(split->width() - FTreeWidth, 100)});
    actNewQuery->setEnabled(loggedIn);
    actDisconnect->setEnabled(loggedIn);
    actRunQuery->setEnabled(false);
}

void TfTabrix::SetEnableQuery(bool enable)
{
    if (enable == FEnableQuery)
        return;
    FEnableQuery = enable;
    actRunQuery->setEnabled(enable);
}

// The current window stays known while the application is in the background, where Qt reports no
// active one. Null when no window is open or the current one is no TfBaseMDI; callers must check.
TfBaseMDI* TfTabrix::ActiveChild() const
{
    return qobject_cast<TfBaseMDI*>(mdi->currentSubWindow());
}

void TfTabrix::SubWindowActivated()
{
    UpdateWindowActions();
    if (TfBaseMDI* child = ActiveChild())
        child->FormActivate();
}

// Opening applies only to tables, views and procedures. Without a current node the kind is -1,
// which is none of these.
void TfTabrix::tvDetailsChange()
{
    const QTreeWidgetItem* node = tvDetails->currentItem();
    const int kind = node ? NodeKind(node) : -1;
    actOpen->setEnabled(kind == imTable || kind == imView || kind == imProcedure);
}

// Keeps the newest text last. A text already there in any letter case is taken out first, so
// adding "SELECT 1" to "select 1", "select 2" leaves "select 2", "SELECT 1": the place and the
// spelling of the latest use.
void TfTabrix::AddQueryToMRU(const QString& text)
{
    for (qsizetype i = 0; i < FQueryList.size(); ++i) {
        if (FQueryList[i].compare(text, Qt::CaseInsensitive) == 0) {
            FQueryList.removeAt(i);
            break;
        }
    }
    FQueryList << text;
}

// Asks each window to close and stops at the first that refuses; those before it are closed by
// then, those after it stay open. Callers must give up on false, before they touch the connection.
// With no windows it returns true.
bool TfTabrix::CloseChildren()
{
    for (QMdiSubWindow* window : mdi->subWindowList()) {
        if (!window->close())
            return false;
    }
    return true;
}

// The main window stays open as long as one data window refuses to close.
void TfTabrix::closeEvent(QCloseEvent* event)
{
    if (!CloseChildren()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void TfTabrix::actConnectExecute()
{
    // Nothing is closed before this point: a cancelled login leaves the present connection and its
    // windows as they are.
    if (ShowModal(*fLogin) != QDialog::Accepted)
        return;
    // The windows of the connection that closes now go with it: a table
    // window would write into the next database.
    if (!CloseChildren())
        return;
    dm.ado.Close();
    try {
        dm.ado.SetConnectionString(fLogin->ConnectionString());
        dm.ado.Open();
    } catch (const std::exception& error) {
        ReportError(error);
        return;
    }
    CreateDefaultItems();
    // Comes after Open(), since it asks the connection whether it is read-only.
    SetLoggedIn(true);
    actNewQueryExecute();
}

// The windows go first because they work on the connection; one that refuses keeps it open and the
// tree filled.
void TfTabrix::actDisconnectExecute()
{
    if (!CloseChildren())
        return;
    dm.ado.Close();
    SetLoggedIn(false);
    tvDetails->clear();
}

void TfTabrix::actRefreshExecute()
{
    // The tables opened since are looked up again, as the tree is.
    platform::AdoSchema(dm.ado).Forget();
    tvDetails->clear();
    CreateDefaultItems();
}

// A procedure is run from its own form and its report shown only when that form returns true; no
// data window opens for it. What remains is a table or a view, as tvDetailsChange enables the
// action for no other kind, and both open in the same sort of window.
void TfTabrix::actOpenExecute()
{
    const QTreeWidgetItem* node = tvDetails->currentItem();
    if (!node)
        return;
    if (NodeKind(node) == imProcedure) {
        if (TfProcExec::Execute(*this, node->text(0)))
            platform::MessageDlg(ExecuteProcedureReport(dm.sp).join(QStringLiteral("\r\n")), platform::DialogType::Information, platform::mbOK);
        return;
    }
    auto* window = new TfMDITable(*this);
    window->SetTableName(node->text(0));
    window->show();
}

// Returns the window so that a caller can go on working with it; as the slot of the action and
// after a login the result is ignored.
TfBaseMDI* TfTabrix::actNewQueryExecute()
{
    auto* window = new TfMDIQuery(*this, settings_);
    window->show();
    return window;
}

void TfTabrix::actRunQueryExecute()
{
    TfBaseMDI* child = ActiveChild();
    if (!child)
        return;
    try {
        // Passes false where the timer passes true, which is how a window can tell the user's own
        // request from an automatic one. Failures are caught here because an exception must not
        // pass from a slot into Qt's event loop.
        child->Refresh(false);
    } catch (const std::exception& error) {
        ReportError(error);
    }
}

// Starting the timer begins a whole interval, so the first refresh comes five seconds after the
// box is ticked, not at once.
void TfTabrix::chRefreshClick()
{
    if (chRefresh->isChecked())
        timerRefresh->start();
    else
        timerRefresh->stop();
}

void TfTabrix::timerRefreshTimer()
{
    // A refresh whose wait or error box is still up is not run again over
    // it, nor one while any statement waits: it would run in the middle of it.
    if (FExporting || refreshing_ || platform::WaitingForServer())
        return;
    refreshing_ = true;
    // Clears the flag on every way out, exceptions included; left set, it would stop the auto
    // refresh for good.
    const auto done = qScopeGuard([this] { refreshing_ = false; });
    QStringList failures;
    {
        // The inner block ends the wait cursor before any error box is shown.
        WaitCursor wait;
        for (const QPointer<QMdiSubWindow> window : mdi->subWindowList()) {
            auto* child = qobject_cast<TfBaseMDI*>(window.data());
            if (!child)
                continue;
            // One window's failure does not keep the others from their
            // refresh, and each is told once they are all through.
            try {
                // A connection the user cancelled is passed over in silence, as the user knows of
                // it; other failures are gathered for one box.
                child->Refresh(true);
            } catch (const platform::EOpenCancelled&) {
            } catch (const std::exception& error) {
                failures << ErrorText(error);
            }
        }
    }
    // `refreshing_` is still set while this box is open, so a tick of the timer under it returns
    // at once.
    if (!failures.isEmpty())
        ReportError(platform::EDatabaseError(failures.join(QStringLiteral("\n\n"))));
}

void TfTabrix::actExportToCSVExecute()
{
    Export(QStringLiteral("Export to CSV as..."), QStringLiteral("Comma Separated Variable (*.csv)"), QStringLiteral("csv"), false);
}

void TfTabrix::actExportToExcelExecute()
{
    Export(QStringLiteral("Export to Excel as..."), QStringLiteral("Excel Workbook (*.xlsx)"), QStringLiteral("xlsx"), true);
}

// Exports the current window's rows to a file the user picks; `workbook` chooses between the Excel
// and the CSV writer. Does nothing without a window whose data set is open.
void TfTabrix::Export(const QString& title, const QString& filter, const QString& suffix, bool workbook)
{
    TfBaseMDI* child = ActiveChild();
    if (!child || !child->DataSet->Active())
        return;
    const QString file = PromptSaveFile(this, title, filter, suffix);
    // Edits are posted only once a file is chosen, so that cancelling the prompt leaves them
    // pending. Where posting does not succeed, no file is written.
    if (file.isEmpty() || !child->PostEdits())
        return;
    // The progress dialog lets events through while rows are written, the refresh timer's among
    // them; this flag makes timerRefreshTimer leave the windows alone until the export ends.
    FExporting = true;
    const auto done = qScopeGuard([this] { FExporting = false; });
    // The number of rows is not known beforehand: the range 0 to 0 shows a busy bar, and the null
    // button text leaves out the cancel button.
    QProgressDialog progress(QString(), QString(), 0, 0, this);
    progress.setWindowTitle(title);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    // Called by the writers with the rows written so far. Since the dialog is modal, setValue also
    // handles waiting events, which keeps the window painted. It refers to `progress`, so it must
    // not outlive this call.
    const ExportProgress shown = [&progress](int rows) {
        progress.setLabelText(QStringLiteral("%1 rows written").arg(rows));
        progress.setValue(rows);
    };
    try {
        WaitCursor wait;
        const std::unique_ptr<ExportRows> rows = child->ExportSource();
        const ExportResult result = workbook ? DataSetToExcel(*rows, file, true, shown) : DataSetToCSV(*rows, file, true, shown);
        // Takes the dialog down before the result is shown; the failure path does the same before
        // its error box.
        progress.reset();
        QString text = QStringLiteral("%1 row(s) exported to %2.").arg(result.rows).arg(file);
        if (result.cutValues > 0)
            text += QStringLiteral("\n%1 value(s) were longer than a cell holds (32767 characters) and were cut there.").arg(result.cutValues);
        // Names each column whose values the driver could not give exactly, with the reason, so
        // that the file is not taken for a faithful copy.
        for (const platform::ResultColumn& column : result.inexact)
            text += QStringLiteral("\nThe values of '%1' are not exact: %2.").arg(column.name, column.inexact);
        platform::MessageDlg(text, platform::DialogType::Information, platform::mbOK);
    } catch (const std::exception& error) {
        progress.reset();
        ReportError(error);
    }
}
