#pragma once
// The query window: a coloured SQL editor, batches separated by "GO"
// lines, a grid page for the rows of the last batch that gave rows and a
// messages page, the query history of the main window, drops of schema
// names from the tree, and remembered sizes.
//
// Every batch runs once, on the window's own session. An automatic
// refresh runs the SQL with the session held to reading only, so a
// statement that would change data is refused by the database and
// reported on the messages page instead.
#include "TabxBase.h"

#include <QStringList>
#include <QTextEdit>

class QMenu;
class QPlainTextEdit;
class QSplitter;
class QTabWidget;
class QToolBar;
class QToolButton;
class SqlHighlighter;
class TfMDIQuery;

namespace platform {
class RegistryStore;
}

// The SQL editor: takes schema names dragged from the tree.
class TSqlEdit : public QTextEdit {
    Q_OBJECT
public:
    TSqlEdit(TfMDIQuery& window, QWidget* parent);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    TfMDIQuery& window_;
};

class TfMDIQuery : public TfBaseMDI {
    Q_OBJECT
public:
    TfMDIQuery(TfTabrix& owner, platform::RegistryStore& settings);

    void Refresh(bool automatic) override;
    void FormActivate() override;
    // Colours the editor from the RTF document of its text.
    void UpdateSyntax();
    void RefreshMRUButtons();
    // The editor's lines; none for an empty editor.
    QStringList EditorLines() const;

    void tbLastClick();
    void tbNextClick();
    void pmMRUPopup();
    // A drag from a tree view: accepted, the caret follows the mouse.
    bool memSQLDragOver(QObject* source, const QPoint& position);
    // The tree's selected node's text goes in at the caret.
    void memSQLDragDrop(QObject* source);

    // The position of the editor in the query history: -1 at creation,
    // the history's count after a run.
    int QueryIndex = -1;

    QWidget* panTop;
    TSqlEdit* memSQL;
    QToolBar* tb;
    QToolButton* tbRefresh;
    QToolButton* tbLast;
    QToolButton* tbNext;
    QSplitter* split;
    QTabWidget* pc;
    QWidget* tsGrid;
    QWidget* tsMessages;
    QPlainTextEdit* memResults;
    QMenu* pmMRU;
    QMenu* pmQuery;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void memSQLChange();
    void LoadEntry(int index);
    // A batch's failure goes to the Messages page, and the run goes on; a
    // batch the user cancelled ends the run (EStatementCancelled).
    void RunBatch(platform::AdoConnection& session, const QStringList& lines);
    void AddResult(const QString& line);
    // The session as a manual run (read and write) or an automatic one
    // (reading only) needs it, opened first or again after a loss.
    platform::AdoConnection& HeldSession(bool readOnly);

    platform::RegistryStore& settings_;
    SqlHighlighter* highlighter_;
    bool colouring_ = false;
    bool sessionReadOnly_ = false;
};
