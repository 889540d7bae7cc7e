#pragma once
// The base of the explorer's data windows (the table window and the query
// window): a grid over the window's dataset, a status bar with the data
// source, the user name and the record position, the add, refresh and
// delete actions and the grid's popup menu with the blob views and the
// exports.
//
// Each window reads on a connection of its own (its session, opened with
// the main connection's string on first use), so its rows can come in the
// background while the schema tree and the other windows use theirs.
#include "AdoConnection.h"

#include <QMdiSubWindow>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QStatusBar;
class QTableView;
class ExportRows;
class TabxDataSet;
class TfTabrix;

class TfBaseMDI : public QMdiSubWindow {
    Q_OBJECT
public:
    explicit TfBaseMDI(TfTabrix& owner);
    ~TfBaseMDI() override;

    // Table window: reopens the table. Query window: runs the SQL. An
    // automatic refresh (the main window's timer) never changes data.
    virtual void Refresh(bool automatic) = 0;
    // Called when the window becomes the active one.
    virtual void FormActivate();

    // "Record n of m" in the status bar (m once every row is read).
    void UpdatePosition();
    // No column wider than 50 characters.
    void AutoSizeCols();
    // Writes back an edited row, what is typed in the grid's open cell
    // editor included; false (after an error box) when that fails.
    bool PostEdits();
    // As PostEdits, but when the row cannot be written the user is asked
    // whether to drop its changes: false when the user keeps them.
    bool PostOrDropEdits();
    // Every row of the dataset's result for an export, in the grid's order:
    // a statement whose rows come in an order of their own (a table read
    // by its key) runs again on a connection of its own held to reading
    // only, the rows streamed from there; any other result (a query, a
    // table without key, a statement that cannot run again so) is the
    // dataset's own rows, the rest of them read first.
    std::unique_ptr<ExportRows> ExportSource();

    TabxDataSet* DataSet;
    QTableView* grid;
    QStatusBar* sb;
    QAction* actAdd;
    QAction* actRefresh;
    QAction* actDelete;
    QMenu* pm;
    QAction* miViewMemo;
    QAction* miViewBlob;
    QAction* miData;
    QAction* miAsImage;

protected:
    // Whether the dataset's statement gives its rows in one order each time
    // it runs (as SQL promises only for an order by a unique key).
    virtual bool StatementOrdersRows() const { return false; }
    // The window's own connection: opened on first use, and opened afresh
    // when it was lost, so the step after a loss connects again.
    platform::AdoConnection& Session();
    // Closes it until its next use.
    void ReleaseSession() { session_.Close(); }
    // Opens the session where it is closed, before the rows shown go: a
    // server that cannot be reached leaves them in the grid, and the user
    // is told why. (A session still open holds the rows' statement, which
    // goes first.)
    void ReachServer();
    // Whether the session was opened (first, or after a loss) since this was last asked.
    bool SessionOpenedAfresh();
    // A window shown the first time is fitted inside the frame.
    void showEvent(QShowEvent* event) override;
    // The session is open and not lost.
    bool SessionOpen() const { return session_.Connected() && !session_.Lost(); }
    void closeEvent(QCloseEvent* event) override;
    // Esc in the grid, with no cell editor open, cancels the edited row's changes.
    bool eventFilter(QObject* watched, QEvent* event) override;

    TfTabrix& fTabrix;
    QWidget* content;

private:
    // Puts the text of the grid's open cell editor into the row, as leaving the cell would.
    void CommitOpenEditor();
    // Writes the edited row, the open editor's text included; throws the reason.
    void PostRow();
    void pmPopup();
    void ViewBlob(int options);
    void CurrentRowChanged(int current, int previous);

    platform::AdoConnection session_;
    bool sessionOpenedAfresh_ = true;
    QLabel* panels_[3];
    bool placed_ = false;
    bool returningToEdit_ = false;
};
