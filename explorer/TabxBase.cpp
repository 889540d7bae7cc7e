/*
 * Shows a dataset in a grid inside an MDI child window and ties together editing, the status bar,
 * the popup menu, blob views and export. Grid and dataset signals drive most of the work: moving
 * off an edited row writes it, and model changes update the record position. Closing the window
 * and leaving a row both go through PostRow, which commits the open cell editor before the dataset
 * posts. Derived windows reach the server through Session, which connects on demand with the
 * settings of the main connection. The dataset reads through that session, so it must let go
 * before the session is destroyed.
 */
#include "TabxBase.h"

#include "AdoCursor.h"
#include "DatabaseError.h"
#include "Dialogs.h"
#include "GridCellEditor.h"
#include "GridExport.h"
#include "ReadOnlySession.h"
#include "Tabx.h"
#include "TabxDataModule.h"
#include "TabxDataSet.h"
#include "TabxImages.h"
#include "TabxLogin.h"
#include "TabxShared.h"
#include "TabxViewBlob.h"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace {

// The widest a column is laid out, in characters.
constexpr int MaxColumnChars = 50;

}  // namespace

// The owner's export actions, connection dialog and MDI area are used here, so they must exist
// before a data window is created. The window adds itself to the MDI area last, when its content
// is complete.
TfBaseMDI::TfBaseMDI(TfTabrix& owner)
    : fTabrix(owner)
{
    // An accepted close deletes the object, so no pointer to the window may be used afterwards. An
    // ignored close event leaves it alive.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Tables"));
    resize(597, 445);

    content = new QWidget(this);
    DataSet = new TabxDataSet(this);
    DataSet->setObjectName(QStringLiteral("DataSet"));
    grid = new QTableView(content);
    grid->setObjectName(QStringLiteral("grid"));
    grid->setModel(DataSet);
    grid->setItemDelegate(new GridCellEditor(grid));
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    grid->installEventFilter(this);
    grid->horizontalHeader()->setSectionsMovable(false);
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 4);
    sb = new QStatusBar(content);
    sb->setObjectName(QStringLiteral("sb"));
    sb->setSizeGripEnabled(false);
    const int widths[] = {250, 120, 50};
    // Only the last panel gets a stretch factor, so the record position takes the spare width.
    for (int i = 0; i < 3; ++i) {
        panels_[i] = new QLabel(sb);
        panels_[i]->setMinimumWidth(widths[i]);
        sb->addWidget(panels_[i], i == 2 ? 1 : 0);
    }
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(grid);
    layout->addWidget(sb);
    setWidget(content);

    actAdd = new QAction(QStringLiteral("&Add"), this);
    actAdd->setObjectName(QStringLiteral("actAdd"));
    actRefresh = new QAction(QStringLiteral("&Refresh"), this);
    actRefresh->setObjectName(QStringLiteral("actRefresh"));
    actRefresh->setShortcut(QKeySequence(Qt::Key_F5));
    // The shortcut works only while the focus is in this window or its children, so the F5 actions
    // of several open data windows do not clash. It also needs the action added to the window
    // itself; being in the popup menu is not enough.
    actRefresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(actRefresh);
    actDelete = new QAction(QStringLiteral("&Delete"), this);
    actDelete->setObjectName(QStringLiteral("actDelete"));
    // Both stay off until a model reset finds the dataset active and editable.
    actAdd->setEnabled(false);
    actDelete->setEnabled(false);

    pm = new QMenu(this);
    pm->setObjectName(QStringLiteral("pm"));
    pm->addAction(actRefresh);
    pm->addSeparator();
    miViewMemo = pm->addAction(QStringLiteral("View &Memo"));
    miViewMemo->setObjectName(QStringLiteral("miViewMemo"));
    miViewMemo->setVisible(false);
    QMenu* binary = pm->addMenu(QStringLiteral("View Binary Data"));
    // The submenu's own action is kept, so hiding it takes both binary views out of the popup at
    // once.
    miViewBlob = binary->menuAction();
    miViewBlob->setObjectName(QStringLiteral("miViewBlob"));
    miData = binary->addAction(QStringLiteral("&Hex View"));
    miData->setObjectName(QStringLiteral("miData"));
    miAsImage = binary->addAction(QStringLiteral("As &Image"));
    miAsImage->setObjectName(QStringLiteral("miAsImage"));
    pm->addAction(actAdd);
    pm->addAction(actDelete);
    pm->addSeparator();
    QMenu* exports = pm->addMenu(QStringLiteral("&Export"));
    exports->addActions({fTabrix.actExportToExcel, fTabrix.actExportToCSV});

    // A scroll area reports the menu position in viewport coordinates, so the viewport does the
    // mapping; mapping from the grid would be off by the size of its headers.
    connect(grid, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { pm->popup(grid->viewport()->mapToGlobal(at)); });
    connect(pm, &QMenu::aboutToShow, this, &TfBaseMDI::pmPopup);
    // Errors are caught inside the slot because an exception must not travel back through Qt's
    // signal delivery.
    connect(actRefresh, &QAction::triggered, this, [this] {
        try {
            Refresh(false);
        } catch (const std::exception& error) {
            ReportError(error);
        }
    });
    connect(actAdd, &QAction::triggered, this, [this] {
        try {
            DataSet->Append();
            grid->setCurrentIndex(DataSet->index(DataSet->rowCount() - 1, 0));
        } catch (const std::exception& error) {
            ReportError(error);
        }
    });
    connect(actDelete, &QAction::triggered, this, [this] {
        try {
            DataSet->Delete(grid->currentIndex().row());
        } catch (const std::exception& error) {
            ReportError(error);
        }
    });
    connect(miData, &QAction::triggered, this, [this] { ViewBlob(voText | voBinary); });
    connect(miAsImage, &QAction::triggered, this, [this] { ViewBlob(voImage); });
    connect(miViewMemo, &QAction::triggered, this, [this] { ViewBlob(voText); });
    // Connected after setModel, which gives the grid a new selection model; a connection made to
    // the earlier one would never fire.
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) { CurrentRowChanged(current.row(), previous.row()); });
    connect(DataSet, &TabxDataSet::RowsFetched, this, [this] {
        // A dataset that opens stands on its first row.
        if (!grid->currentIndex().isValid() && DataSet->rowCount() > 0)
            grid->setCurrentIndex(DataSet->index(0, 0));
        UpdatePosition();
    });
    connect(DataSet, &QAbstractItemModel::modelReset, this, [this] {
        const bool editable = DataSet->Active() && DataSet->Editable();
        actAdd->setEnabled(editable);
        actDelete->setEnabled(editable);
        UpdatePosition();
    });
    // Rows appended, dropped or deleted change the count.
    connect(DataSet, &QAbstractItemModel::rowsInserted, this, &TfBaseMDI::UpdatePosition);
    connect(DataSet, &QAbstractItemModel::rowsRemoved, this, &TfBaseMDI::UpdatePosition);
    // The message is wrapped in an exception so that it goes through the same ReportError as
    // errors caught here.
    connect(DataSet, &TabxDataSet::PostFailed, this, [](const QString& message) { ReportError(platform::EDatabaseError(message)); });
    connect(DataSet, &TabxDataSet::StoredOtherwise, this,
            [](const QString& message) { platform::MessageDlg(message, platform::DialogType::Warning, platform::mbOK); });

    // The connection as the connection dialog names it.
    panels_[0]->setText(fTabrix.fLogin->edSource->text());
    panels_[1]->setText(fTabrix.fLogin->edUserName->text());
    fTabrix.mdi->addSubWindow(this);
}

// Members such as session_ are destroyed before the QObject base deletes its children, so without
// this explicit close the dataset would outlive the connection it reads on.
TfBaseMDI::~TfBaseMDI()
{
    // The rows let go of the session before it closes (a row count still
    // waiting has no one to tell).
    DataSet->Close(false);
}

platform::AdoConnection& TfBaseMDI::Session()
{
    // The string and time limit are taken from the main connection at the moment of connecting, so
    // a session closed by ReleaseSession picks up their current values on its next use.
    if (!session_.Connected()) {
        session_.SetConnectionString(fTabrix.dm.ado.ConnectionString());
        session_.SetStepTimeLimit(fTabrix.dm.ado.TimeLimit());
    }
    if (!SessionOpen()) {
        session_.Open();
        // Set only once Open has returned; when it throws, the flag keeps its earlier value.
        sessionOpenedAfresh_ = true;
    }
    return session_;
}

void TfBaseMDI::ReachServer()
{
    if (session_.Connected())
        return;
    WaitCursor wait;
    Session();
}

bool TfBaseMDI::SessionOpenedAfresh()
{
    // Reading the flag clears it. It starts out true, so the first call answers true.
    return std::exchange(sessionOpenedAfresh_, false);
}

void TfBaseMDI::showEvent(QShowEvent* event)
{
    QMdiSubWindow::showEvent(event);
    // A window first shown maximized or minimized is not marked as placed, so the fitting waits
    // for a later showing in normal state.
    if (placed_ || !mdiArea() || isMaximized() || isMinimized())
        return;
    placed_ = true;
    // Whole inside the frame, so the status bar with the record count is in
    // sight: no larger than the frame, and moved in where it would run out.
    const QRect area = mdiArea()->viewport()->rect();
    // With an 800 by 600 area, a 597 by 445 window at (300, 200) would end at x 896 and y 644; it
    // is moved back to end at 799 and 599, which puts its corner at (203, 155). The top left is
    // corrected last, so that corner has priority.
    QRect frame(geometry().topLeft(), size().boundedTo(area.size()));
    frame.moveRight(std::min(frame.right(), area.right()));
    frame.moveBottom(std::min(frame.bottom(), area.bottom()));
    frame.moveTopLeft(QPoint(std::max(frame.left(), area.left()), std::max(frame.top(), area.top())));
    setGeometry(frame);
}

void TfBaseMDI::FormActivate()
{
    fTabrix.actExportToExcel->setEnabled(true);
    fTabrix.actExportToCSV->setEnabled(true);
}

void TfBaseMDI::closeEvent(QCloseEvent* event)
{
    // What was typed is written, or dropped only when the user says so.
    if (!PostOrDropEdits()) {
        event->ignore();
        return;
    }
    // The shared actions go off before the base class closes the window, so that a window
    // activated in its place can turn the exports on again in FormActivate.
    fTabrix.SetEnableQuery(false);
    fTabrix.actExportToExcel->setEnabled(false);
    fTabrix.actExportToCSV->setEnabled(false);
    QMdiSubWindow::closeEvent(event);
}

bool TfBaseMDI::eventFilter(QObject* watched, QEvent* event)
{
    // An open cell editor takes its own Esc (it drops what was typed in
    // it); the grid gets the next one. A row whose changes cannot be
    // written is thus always left by Esc, back to what the table holds.
    if (watched == grid && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape
        && DataSet->EditedRow() >= 0) {
        DataSet->Cancel();
        // Returning true consumes the key. With no edited row, Esc goes on to the grid as usual.
        return true;
    }
    return QMdiSubWindow::eventFilter(watched, event);
}

void TfBaseMDI::PostRow()
{
    // Must come before Post, or text still in the cell editor would be missing from the written
    // row.
    CommitOpenEditor();
    DataSet->Post();
}

bool TfBaseMDI::PostEdits()
{
    try {
        PostRow();
        return true;
    } catch (const std::exception& error) {
        ReportError(error);
        return false;
    }
}

bool TfBaseMDI::PostOrDropEdits()
{
    try {
        PostRow();
        return true;
    } catch (const std::exception& error) {
        const QString question = ErrorText(error) + QStringLiteral("\n\nThe changes to this row cannot be written. Close the window and drop them?");
        // Any answer but Yes keeps the edit. Yes only lets the caller go on; nothing is cancelled
        // here.
        return platform::MessageDlg(question, platform::DialogType::Confirmation, platform::mbYes | platform::mbNo) == platform::mbYes;
    }
}

void TfBaseMDI::CommitOpenEditor()
{
    const QModelIndex cell = grid->currentIndex();
    // For a cell being edited, indexWidget returns its editor; it is null when none is open.
    QWidget* editor = cell.isValid() ? grid->indexWidget(cell) : nullptr;
    QAbstractItemDelegate* delegate = cell.isValid() ? grid->itemDelegateForIndex(cell) : nullptr;
    if (!editor || !delegate)
        return;
    // What the delegate itself does when its editor loses the focus.
    emit delegate->commitData(editor);
    // Closing follows the commit because it disposes of the editor and the text in it.
    emit delegate->closeEditor(editor);
}

std::unique_ptr<ExportRows> TfBaseMDI::ExportSource()
{
    if (!StatementOrdersRows())
        return std::make_unique<DataSetRows>(*DataSet);
    // A database error at any step, from connecting to running the statement, falls through to the
    // dataset's own rows without a message.
    try {
        auto connection = std::make_unique<platform::AdoConnection>();
        connection->SetConnectionString(fTabrix.dm.ado.ConnectionString());
        connection->SetStepTimeLimit(fTabrix.dm.ado.TimeLimit());
        connection->Open();
        // Set before the statement runs, so that running it again cannot change data.
        platform::SetReadOnly(*connection, true);
        auto cursor = std::make_unique<platform::AdoCursor>(*connection);
        cursor->Execute(DataSet->Statement());
        // The cursor runs on the new connection, so ownership of both passes to the row source
        // together.
        if (cursor->ReturnsRows())
            return std::make_unique<CursorRows>(std::move(connection), std::move(cursor));
    } catch (const platform::EDatabaseError&) {
    }
    return std::make_unique<DataSetRows>(*DataSet);
}

void TfBaseMDI::CurrentRowChanged(int current, int previous)
{
    const int edited = DataSet->EditedRow();
    // PostEdits is tested last, so it runs only when the row being left is the edited one. If row
    // 3 is edited, the user clicks row 5 and the write fails, the grid goes back to row 3 in the
    // clicked column; the flag keeps the nested call from posting again.
    if (!returningToEdit_ && edited >= 0 && edited == previous && current != previous && !PostEdits()) {
        // Back to the row whose changes could not be written.
        returningToEdit_ = true;
        grid->setCurrentIndex(DataSet->index(edited, grid->currentIndex().column()));
        returningToEdit_ = false;
    }
    UpdatePosition();
}

void TfBaseMDI::UpdatePosition()
{
    // Rows count from 1 for the user, and 0 stands for no current row: index 4 of 20 known rows
    // shows "Record 5 of 20", or just "Record 5" while the total is unknown.
    const int row = grid->currentIndex().isValid() ? grid->currentIndex().row() + 1 : 0;
    // The count is known once every row is read; a row being appended is one of them.
    const int count = DataSet->RecordCount() < 0 ? -1 : DataSet->rowCount();
    panels_[2]->setText(count < 0 ? QStringLiteral("Record %1").arg(row) : QStringLiteral("Record %1 of %2").arg(row).arg(count));
}

void TfBaseMDI::AutoSizeCols()
{
    // An average character width of 7 pixels gives a limit of 350; narrower columns keep the width
    // of their contents.
    const int widest = MaxColumnChars * grid->fontMetrics().averageCharWidth();
    grid->resizeColumnsToContents();
    for (int column = 0; column < DataSet->columnCount(); ++column) {
        if (grid->columnWidth(column) > widest)
            grid->setColumnWidth(column, widest);
    }
}

void TfBaseMDI::pmPopup()
{
    // Runs just before the menu shows, so the binary views follow the type of the current cell's
    // column.
    const QModelIndex field = grid->currentIndex();
    if (field.isValid())
        miViewBlob->setVisible(DataSet->Columns()[field.column()].type == platform::FieldType::Blob);
}

void TfBaseMDI::ViewBlob(int options)
{
    const QModelIndex field = grid->currentIndex();
    if (!field.isValid())
        return;
    try {
        TfViewBlob::Display(DataSet->Value(field.row(), field.column()), options);
    } catch (const std::exception& error) {
        ReportError(error);
    }
}
