/*
 * Runs the SQL typed in an editor and shows what comes back, as rows in a grid or as lines of
 * text. Refresh takes the editor's lines, splits them into batches and hands them one by one to
 * RunBatch, which passes a cursor with rows on to DataSet and reports the rest through AddResult.
 * An edit goes through memSQLChange, which switches the run actions and recolours the text.
 * QueryIndex ties the editor to the main window's query list: a run sets it past the last entry,
 * and the two history buttons step it from there.
 */
#include "TabxQuery.h"

#include "AdoCursor.h"
#include "DatabaseError.h"
#include "QueryText.h"
#include "ReadOnlySession.h"
#include "RegistryStore.h"
#include "RtfReader.h"
#include "SqlHighlighter.h"
#include "Tabx.h"
#include "TabxDataSet.h"
#include "TabxImages.h"
#include "TabxShared.h"
#include "kvlSQL.h"

#include <QAction>
#include <QDragMoveEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextBlock>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString SectionStartup = QStringLiteral("Startup");
const QString QueryWidthName = QStringLiteral("QueryWidth");
const QString QueryHeightName = QStringLiteral("QueryHeight");
const QString QuerySplitterName = QStringLiteral("QuerySplitter");

QFont EditorFont()
{
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(13);
    return font;
}

QToolButton* ToolButton(QToolBar* bar, const char* name, const QString& hint, int image)
{
    auto* button = new QToolButton(bar);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(hint);
    button->setIcon(TabxIcon(image));
    bar->addWidget(button);
    return button;
}

}  // namespace

TSqlEdit::TSqlEdit(TfMDIQuery& window, QWidget* parent)
    : QTextEdit(parent)
    , window_(window)
{
}

void TSqlEdit::dragEnterEvent(QDragEnterEvent* event)
{
    if (window_.memSQLDragOver(event->source(), event->position().toPoint()))
        event->acceptProposedAction();
    else
        QTextEdit::dragEnterEvent(event);
}

void TSqlEdit::dragMoveEvent(QDragMoveEvent* event)
{
    if (window_.memSQLDragOver(event->source(), event->position().toPoint()))
        event->acceptProposedAction();
    else
        QTextEdit::dragMoveEvent(event);
}

// A tree drop must not reach QTextEdit, which would insert the drag's own data; the window inserts
// the node's text instead. Other drops, such as plain text, keep the standard handling.
void TSqlEdit::dropEvent(QDropEvent* event)
{
    if (qobject_cast<QTreeView*>(event->source())) {
        window_.memSQLDragDrop(event->source());
        event->acceptProposedAction();
    } else {
        QTextEdit::dropEvent(event);
    }
}

TfMDIQuery::TfMDIQuery(TfTabrix& owner, platform::RegistryStore& settings)
    : TfBaseMDI(owner)
    , settings_(settings)
{
    setObjectName(QStringLiteral("fMDIQuery"));
    setWindowIcon(TabxIcon(imNewQuery));
    setWindowTitle(QStringLiteral("Query"));
    // This size is also the fallback: the reads at the end of the constructor pass width() and
    // height() as defaults, so without stored values the window keeps it.
    resize(645, 511);

    panTop = new QWidget(content);
    panTop->setObjectName(QStringLiteral("panTop"));
    memSQL = new TSqlEdit(*this, panTop);
    memSQL->setObjectName(QStringLiteral("memSQL"));
    // Pasted text comes in without its formatting, which leaves the colours to the highlighter.
    memSQL->setAcceptRichText(false);
    memSQL->setFont(EditorFont());
    memSQL->setLineWrapMode(QTextEdit::NoWrap);
    memSQL->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memSQL->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memSQL->setContextMenuPolicy(Qt::CustomContextMenu);
    highlighter_ = new SqlHighlighter(memSQL->document());
    tb = new QToolBar(panTop);
    tb->setObjectName(QStringLiteral("tb"));
    tb->setOrientation(Qt::Vertical);
    tb->setFixedWidth(40);
    tbRefresh = ToolButton(tb, "tbRefresh", QStringLiteral("Execute"), imExecute);
    tbRefresh->setDefaultAction(actRefresh);
    tbRefresh->setToolTip(QStringLiteral("Execute"));
    tbLast = ToolButton(tb, "tbLast", QStringLiteral("Last Query"), imLastQuery);
    tbNext = ToolButton(tb, "tbNext", QStringLiteral("Next Query"), imNextQuery);
    pmMRU = new QMenu(this);
    pmMRU->setObjectName(QStringLiteral("pmMRU"));
    tbNext->setMenu(pmMRU);
    tbNext->setPopupMode(QToolButton::MenuButtonPopup);
    auto* top = new QHBoxLayout(panTop);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addWidget(memSQL);
    top->addWidget(tb);

    pc = new QTabWidget(content);
    pc->setObjectName(QStringLiteral("pc"));
    pc->setTabPosition(QTabWidget::South);
    tsGrid = new QWidget(pc);
    tsGrid->setObjectName(QStringLiteral("tsGrid"));
    auto* gridPage = new QVBoxLayout(tsGrid);
    gridPage->setContentsMargins(0, 0, 0, 0);
    // Adding the grid to this layout also makes tsGrid its parent, so it is shown and hidden with
    // the page.
    gridPage->addWidget(grid);
    tsMessages = new QWidget(pc);
    tsMessages->setObjectName(QStringLiteral("tsMessages"));
    memResults = new QPlainTextEdit(tsMessages);
    memResults->setObjectName(QStringLiteral("memResults"));
    memResults->setReadOnly(true);
    memResults->setFont(EditorFont());
    auto* messagesPage = new QVBoxLayout(tsMessages);
    messagesPage->setContentsMargins(0, 0, 0, 0);
    messagesPage->addWidget(memResults);
    pc->addTab(tsGrid, TabxIcon(imGrid), QStringLiteral("Grid"));
    pc->addTab(tsMessages, TabxIcon(imMessages), QStringLiteral("Messages"));

    split = new QSplitter(Qt::Vertical, content);
    split->setObjectName(QStringLiteral("split"));
    split->setChildrenCollapsible(false);
    split->addWidget(panTop);
    split->addWidget(pc);
    // Only the lower pane has a stretch factor, so a taller window gives its extra height to the
    // results and not to the editor.
    split->setStretchFactor(1, 1);
    // The cast relies on the base class having given content a QVBoxLayout. Index 0 puts the
    // splitter above whatever that layout already holds.
    auto* layout = static_cast<QVBoxLayout*>(content->layout());
    layout->insertWidget(0, split);

    pmQuery = new QMenu(this);
    pmQuery->setObjectName(QStringLiteral("pmQuery"));
    pmQuery->addAction(actRefresh);
    pmQuery->addSeparator();
    pmQuery->addActions({fTabrix.actEditCut, fTabrix.actEditCopy, fTabrix.actEditPaste, fTabrix.actEditSelectAll, fTabrix.actEditDelete});

    // In this window the grid holds a query's rows: no blob views, and
    // refresh means running the SQL.
    miViewBlob->setVisible(false);
    actRefresh->setText(QStringLiteral("&Execute"));
    actRefresh->setIcon(TabxIcon(imExecute));

    connect(memSQL, &QTextEdit::textChanged, this, &TfMDIQuery::memSQLChange);
    // A scroll area reports this position in the coordinates of its viewport, so the viewport has
    // to do the mapping.
    connect(memSQL, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { pmQuery->popup(memSQL->viewport()->mapToGlobal(at)); });
    connect(tbLast, &QToolButton::clicked, this, &TfMDIQuery::tbLastClick);
    connect(tbNext, &QToolButton::clicked, this, &TfMDIQuery::tbNextClick);
    connect(pmMRU, &QMenu::aboutToShow, this, &TfMDIQuery::pmMRUPopup);
    connect(split, &QSplitter::splitterMoved, this, [this] { settings_.WriteInteger(SectionStartup, QuerySplitterName, panTop->height()); });
    connect(DataSet, &TabxDataSet::FetchFailed, this, [this](const QString& message) {
        AddResult(message);
        AddResult(QString());
    });

    // FormCreate: the remembered sizes.
    resize(settings_.ReadInteger(SectionStartup, QueryWidthName, width()), settings_.ReadInteger(SectionStartup, QueryHeightName, height()));
    const int editorHeight = settings_.ReadInteger(SectionStartup, QuerySplitterName, 164);
    // With 164 for the editor and a splitter of 400, the panes are asked to take 164 and 236. A
    // remembered 500 would leave -100 for the lower pane, hence the minimum of 1.
    split->setSizes({editorHeight, std::max(split->height() - editorHeight, 1)});
    RefreshMRUButtons();
}

// The run action and its enabled state belong to the main window and are shared: the table window
// turns the same action into a refresh. They are therefore set again at each activation, with
// memSQLChange working out the enabled state from this editor's text.
void TfMDIQuery::FormActivate()
{
    TfBaseMDI::FormActivate();
    memSQLChange();
    fTabrix.actRunQuery->setIcon(TabxIcon(imExecute));
    fTabrix.actRunQuery->setText(QStringLiteral("Exceute"));
    fTabrix.actRunQuery->setToolTip(QStringLiteral("Execute"));
    RefreshMRUButtons();
}

QStringList TfMDIQuery::EditorLines() const
{
    QStringList lines;
    // Even an empty document has one block. Without this test the result would be a single empty
    // line, and isEmpty() on it would be false.
    if (memSQL->document()->isEmpty())
        return lines;
    for (QTextBlock block = memSQL->document()->begin(); block.isValid(); block = block.next())
        lines << block.text();
    return lines;
}

void TfMDIQuery::memSQLChange()
{
    // New colours change the document's formats, which can raise textChanged again; without the
    // flag UpdateSyntax would be entered again from its own work.
    if (colouring_)
        return;
    // Text of nothing but spaces and line breaks counts as empty, so it cannot be run.
    fTabrix.SetEnableQuery(!memSQL->toPlainText().trimmed().isEmpty());
    actRefresh->setEnabled(fTabrix.EnableQuery());
    UpdateSyntax();
}

void TfMDIQuery::UpdateSyntax()
{
    const QStringList lines = EditorLines();
    if (lines.isEmpty())
        return;
    // The editor's text goes out as the system's lines (CR LF) and comes
    // back with "\n" between its lines, as the editor keeps them.
    TkvlSQLRTF converter;
    converter.SetText(lines.join(QStringLiteral("\r\n")));
    const RtfText coloured = ReadRtf(converter.ConvertToRTFString());
    // The runs describe the text that came back, so they fit the editor only when both are equal,
    // character for character. Otherwise the earlier colouring stays.
    if (coloured.text != lines.join(QLatin1Char('\n')))
        return;
    colouring_ = true;
    highlighter_->SetRuns(coloured.runs);
    colouring_ = false;
}

void TfMDIQuery::RefreshMRUButtons()
{
    tbLast->setEnabled(!fTabrix.QueryList().isEmpty() && QueryIndex > 0);
    tbNext->setEnabled(true);
}

void TfMDIQuery::LoadEntry(int index)
{
    // An index outside the list yields an empty string from value(), not a failure. Setting the
    // text raises textChanged, so the run actions and the colours follow without a further call.
    memSQL->setPlainText(HistoryLines(fTabrix.QueryList().value(index)).join(QLatin1Char('\n')));
}

// With three entries a run leaves QueryIndex at 3; the clicks then load entries 2, 1 and 0, after
// which RefreshMRUButtons disables the button.
void TfMDIQuery::tbLastClick()
{
    if (QueryIndex > 0) {
        --QueryIndex;
        LoadEntry(QueryIndex);
    }
    RefreshMRUButtons();
}

// From 0 in a list of three this loads entry 1, then entry 2. The next click finds no later entry,
// sets the index to 3 and empties the editor for a new query.
void TfMDIQuery::tbNextClick()
{
    const int count = static_cast<int>(fTabrix.QueryList().size());
    if (QueryIndex < count - 1) {
        ++QueryIndex;
        LoadEntry(QueryIndex);
    } else {
        QueryIndex = count;
        memSQL->clear();
    }
    RefreshMRUButtons();
}

void TfMDIQuery::pmMRUPopup()
{
    pmMRU->clear();
    const QStringList& history = fTabrix.QueryList();
    for (int i = 0; i < history.size(); ++i) {
        QAction* item = pmMRU->addAction(HistoryCaption(history[i]));
        item->setData(i);
        connect(item, &QAction::triggered, this, [this, i] {
            // The index was taken when the menu was built, so it is checked against the list as it
            // stands at the click.
            if (i < fTabrix.QueryList().size())
                LoadEntry(i);
        });
    }
}

bool TfMDIQuery::memSQLDragOver(QObject* source, const QPoint& position)
{
    if (!qobject_cast<QTreeView*>(source))
        return false;
    // Moving the caret during the drag is what fixes the place of the insertion: memSQLDragDrop
    // gets no position and inserts at the caret.
    memSQL->setTextCursor(memSQL->cursorForPosition(position));
    memSQL->ensureCursorVisible();
    return true;
}

void TfMDIQuery::memSQLDragDrop(QObject* source)
{
    const auto* tree = qobject_cast<QTreeWidget*>(source);
    if (!tree || !tree->currentItem())
        return;
    memSQL->textCursor().insertText(tree->currentItem()->text(0));
}

void TfMDIQuery::resizeEvent(QResizeEvent* event)
{
    TfBaseMDI::resizeEvent(event);
    // The size of a maximized window is not stored, so the last normal size is the one remembered.
    if (isMaximized())
        return;
    settings_.WriteInteger(SectionStartup, QueryWidthName, width());
    settings_.WriteInteger(SectionStartup, QueryHeightName, height());
}

void TfMDIQuery::AddResult(const QString& line)
{
    memResults->appendPlainText(line);
}

// sessionReadOnly_ mirrors the mode last set on the session, so two automatic runs in a row switch
// it once. Session() has to come first, since it may open a new session, for which the mirrored
// value no longer holds.
platform::AdoConnection& TfMDIQuery::HeldSession(bool readOnly)
{
    platform::AdoConnection& session = Session();
    // A session opened since it was last held, first or after a loss, can write.
    if (SessionOpenedAfresh())
        sessionReadOnly_ = false;
    if (readOnly != sessionReadOnly_) {
        platform::SetReadOnly(session, readOnly);
        // Noted only after the switch succeeded: if SetReadOnly throws, the old value stays and
        // the next run tries again.
        sessionReadOnly_ = readOnly;
    }
    return session;
}

void TfMDIQuery::Refresh(bool automatic)
{
    WaitCursor wait;
    const QStringList lines = EditorLines();
    // Closing the data set makes this index stale, so later only its row and column numbers are
    // used, to build a new one.
    const QModelIndex current = grid->currentIndex();
    grid->setUpdatesEnabled(false);
    memResults->clear();
    try {
        // A session lost during the run is not opened again before the next
        // one: the rest of the run would not be held to what it needs.
        ReachServer();
        DataSet->Close();
        platform::AdoConnection& session = HeldSession(automatic);
        for (const QStringList& batch : SplitBatches(lines))
            RunBatch(session, batch);
    } catch (const std::exception& error) {
        // The session could not be opened or held to reading only, or the
        // user cancelled a batch, and with it the rest.
        AddResult(ErrorText(error));
        AddResult(QString());
        pc->setCurrentWidget(tsMessages);
    }
    AutoSizeCols();
    // Back to the row that was current, where the new rows have one there.
    if (current.isValid() && current.row() < DataSet->rowCount() && current.column() < DataSet->columnCount())
        grid->setCurrentIndex(DataSet->index(current.row(), current.column()));
    // A run that failed or was cancelled enters the history too, with the lines read at the start.
    fTabrix.AddQueryToMRU(HistoryEntry(lines));
    QueryIndex = static_cast<int>(fTabrix.QueryList().size());
    RefreshMRUButtons();
    grid->setUpdatesEnabled(true);
}

void TfMDIQuery::RunBatch(platform::AdoConnection& session, const QStringList& lines)
{
    // The rows of an earlier batch are counted before this one runs.
    DataSet->Close();
    const QString text = BatchText(lines);
    try {
        auto cursor = std::make_unique<platform::AdoCursor>(session);
        cursor->Execute(text);
        if (cursor->ReturnsRows()) {
            // The statements before the one with rows, each with its count.
            for (const int count : cursor->RowsAffected())
                AddResult(QStringLiteral("%1 row(s) affected").arg(count));
            // The data set takes over the cursor, and the count of its rows arrives later through
            // the callback. The early return keeps the grid page in front; batches without rows
            // and failed ones go on to the Messages page below.
            DataSet->Open(std::move(cursor), [this](int count) { AddResult(QStringLiteral("%1 row(s) affected").arg(count)); });
            pc->setCurrentWidget(tsGrid);
            return;
        }
        // Quotes inside the text are doubled as in an SQL literal: SELECT 'a' is reported as
        // 'SELECT ''a'''. This affects the message only; the batch ran with its text unchanged.
        const QString quoted = QLatin1Char('\'') + text.trimmed().replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
        AddResult(QStringLiteral("Executed query ") + quoted + QStringLiteral(" successfully"));
        // A count for each statement of the batch.
        for (const int count : cursor->RowsAffected())
            AddResult(QStringLiteral("%1 row(s) affected").arg(count));
        AddResult(QString());
    } catch (const platform::EStatementCancelled&) {
        // This handler has to stand before the general one, which would report the cancel as an
        // ordinary failure and let Refresh go on with the next batch.
        throw;
    } catch (const std::exception& error) {
        AddResult(ErrorText(error));
        AddResult(QString());
    }
    pc->setCurrentWidget(tsMessages);
}
