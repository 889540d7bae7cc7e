#pragma once
// The explorer's main window: a frame of data windows with the schema tree
// of the connected database on its left, filled lazily (the four folders
// first, a folder's objects when it is expanded, a table's columns,
// indexes and constraints or a procedure's parameters when that object is
// expanded). It owns the connection dialog, the connect and disconnect
// actions and the query history that all query windows share.
//
// A node's kind is its image index (TabxImages.h); an unexpanded folder,
// table, view or procedure carries one child with empty text, whose
// presence makes it expandable and tells the expansion to fill it.
#include <QMainWindow>
#include <QStringList>

class QAction;
class QCheckBox;
class QLabel;
class QMdiArea;
class QSplitter;
class QTreeWidget;
class QTimer;
class QTreeWidgetItem;
class TfBaseMDI;
class Tdm;
class TfLogin;

namespace platform {
class RegistryStore;
}

class TfTabrix : public QMainWindow {
    Q_OBJECT
public:
    // `arguments` are the program's arguments without the program path: the
    // first one, when given, is the connection string; otherwise the
    // stored one is used.
    TfTabrix(Tdm& dm, platform::RegistryStore& settings, const QStringList& arguments);
    // Stores the connection string (without its password), the query
    // history and the tree's width.
    ~TfTabrix() override;

    bool LoggedIn() const { return FLoggedIn; }
    void SetLoggedIn(bool loggedIn);
    // The enabled state of the run action, as the active data window wants it.
    bool EnableQuery() const { return FEnableQuery; }
    void SetEnableQuery(bool enable);
    // The data window the run and export actions act on; null when none.
    TfBaseMDI* ActiveChild() const;

    // The query history: each entry the comma text of one query's lines,
    // oldest first. An entry added replaces one equal to it ignoring case.
    const QStringList& QueryList() const { return FQueryList; }
    void AddQueryToMRU(const QString& text);

    // "TABLE", "SYSTEM TABLE" or "VIEW".
    QStringList GetTableNames(const QString& tableType);
    QStringList GetProcedureNames();

    void actConnectExecute();
    void actDisconnectExecute();
    void actRefreshExecute();
    // A procedure node runs the procedure; any other opens a table window.
    void actOpenExecute();
    TfBaseMDI* actNewQueryExecute();
    void actRunQueryExecute();
    void chRefreshClick();
    // Refreshes every data window (automatically: nothing that changes data).
    void timerRefreshTimer();
    void actExportToCSVExecute();
    void actExportToExcelExecute();
    // The tree's root, catalog and folders, from the connection dialog's fields.
    void CreateDefaultItems();

    Tdm& dm;
    TfLogin* fLogin;
    QTreeWidget* tvDetails;
    QSplitter* split;
    QMdiArea* mdi;

    QAction* actConnect;
    QAction* actDisconnect;
    QAction* actOpen;
    QAction* actNewQuery;
    QAction* actRunQuery;
    QAction* actRefresh;
    QAction* actExportToExcel;
    QAction* actExportToCSV;
    QAction* actEditCut;
    QAction* actEditCopy;
    QAction* actEditPaste;
    QAction* actEditSelectAll;
    QAction* actEditUndo;
    QAction* actEditDelete;
    QAction* actWindowClose;
    QAction* actWindowCascade;
    QAction* actWindowTileHorizontal;
    QAction* actWindowTileVertical;
    QAction* actWindowMinimizeAll;
    QAction* actWindowArrange;
    QCheckBox* chRefresh;
    QTimer* timerRefresh;
    // Says so while the connected database can only be read.
    QLabel* labReadOnly;

protected:
    // The first showing of the window runs the connect action.
    void showEvent(QShowEvent* event) override;
    // The data windows close first; one that keeps an edit keeps this one open.
    void closeEvent(QCloseEvent* event) override;

private:
    // Closes every data window: each writes its edit or drops it when the
    // user says so. False when one keeps its edit and stays open, with the
    // windows after it.
    bool CloseChildren();
    void CreateActions();
    void CreateMenus();
    void UpdateEditActions();
    void UpdateWindowActions();
    void TileSubWindows(Qt::Orientation orientation);
    void ArrangeIcons();
    void SubWindowActivated();
    void tvDetailsChange();
    // Writes every row of the active window's result to a file the user
    // names, under a progress window, and says how many rows it wrote.
    void Export(const QString& title, const QString& filter, const QString& suffix, bool workbook);

    // Schema tree, in TabxTree.cpp.
    void tvDetailsExpanding(QTreeWidgetItem* node);
    void GetFolderInfo(QTreeWidgetItem* node);
    void GetTableInfo(QTreeWidgetItem* node);
    void GetStoredProcedureInfo(QTreeWidgetItem* node);
    // Opens the main connection when it is closed, and afresh when it was lost.
    void OpenConnectionWhenClosed();

    platform::RegistryStore& settings_;
    bool FLoggedIn = false;
    bool FStarting = true;
    bool FEnableQuery = false;
    // An export is running: the auto refresh waits.
    bool FExporting = false;
    // An automatic refresh is running (its wait or its error box may be up).
    bool refreshing_ = false;
    QStringList FQueryList;
    int FTreeWidth = 225;
};

// The kind (image index) of a schema tree node.
int NodeKind(const QTreeWidgetItem* node);
