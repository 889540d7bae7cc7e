#include "TabxTables.h"

#include "AdoSchema.h"
#include "TableStatements.h"
#include "Tabx.h"
#include "TabxDataModule.h"
#include "TabxDataSet.h"
#include "TabxImages.h"
#include "TabxShared.h"

#include <QAction>
#include <QTableView>

TfMDITable::TfMDITable(TfTabrix& owner)
    : TfBaseMDI(owner)
{
    setObjectName(QStringLiteral("fMDITable"));
    setWindowIcon(TabxIcon(imTable));
    resize(width(), 550);
    // Once every row is in, the session is closed until the next refresh:
    // an idle window holds no server connection, nor the buffers its
    // client library grew for the largest row it read.
    connect(DataSet, &TabxDataSet::RowsFetched, this, [this] {
        if (DataSet->Complete())
            ReleaseSession();
    });
    // A row that cannot be read ends the reading: the rows before it stay, and the user is told why.
    connect(DataSet, &TabxDataSet::FetchFailed, this, [](const QString& message) { ReportError(platform::EDatabaseError(message)); });
}

void TfMDITable::SetTableName(const QString& name)
{
    if (name == FTableName)
        return;
    FTableName = name;
    setWindowTitle(QStringLiteral("Open Table - ") + name);
    DataSet->Close();
    try {
        OpenTable();
        AutoSizeCols();
    } catch (const std::exception& error) {
        ReportError(error);
    }
}

void TfMDITable::OpenTable()
{
    WaitCursor wait;
    platform::AdoConnection& session = Session();
    // What the table is made of is asked of the main connection, which
    // keeps it: the window's session is new at every open, and each
    // question is a round trip to the server.
    platform::AdoConnection& main = fTabrix.dm.ado;
    main.OpenAgainWhenLost();
    const QStringList key = platform::AdoSchema(main).KnownPrimaryKey(FTableName);
    auto cursor = std::make_unique<platform::AdoCursor>(session);
    cursor->Execute(platform::TableRowsStatement(main, FTableName, key));
    orderedByKey_ = !key.isEmpty();
    // Asked before the rows come: a table read whole lets its session go.
    QString readOnly = session.ReadOnlyReason();
    DataSet->Open(std::move(cursor));
    // A table that cannot be written takes no typing at all: the caption says why.
    std::unique_ptr<TableRowWriter> writer;
    if (readOnly.isEmpty()) {
        // Rows are written through the main connection: the session is busy reading.
        writer = std::make_unique<TableRowWriter>(main, FTableName, DataSet->Columns());
        readOnly = writer->ReadOnlyReason();
        if (!readOnly.isEmpty())
            writer.reset();
    }
    DataSet->SetWriter(std::move(writer));
    setWindowTitle(QStringLiteral("Open Table - ") + FTableName + (readOnly.isEmpty() ? QString() : QStringLiteral(" (read-only: %1)").arg(readOnly)));
    actAdd->setEnabled(DataSet->Editable());
    actDelete->setEnabled(DataSet->Editable());
}

void TfMDITable::Refresh(bool automatic)
{
    if (automatic ? DataSet->EditedRow() >= 0 : !PostEdits())
        return;
    ReachServer();
    // Refreshed by the user, the table is looked up again: another
    // program may have changed it.
    if (!automatic)
        platform::AdoSchema(fTabrix.dm.ado).Forget(FTableName);
    const QModelIndex current = grid->currentIndex();
    grid->setUpdatesEnabled(false);
    // Rows all read are shown until the table's statement got through (a
    // refresh that waits, is cancelled or fails leaves them); rows still
    // coming hold the session the statement runs on.
    if (!DataSet->Complete())
        DataSet->Close();
    try {
        OpenTable();
    } catch (...) {
        grid->setUpdatesEnabled(true);
        throw;
    }
    AutoSizeCols();
    if (current.isValid() && current.row() < DataSet->rowCount())
        grid->setCurrentIndex(DataSet->index(current.row(), current.column()));
    grid->setUpdatesEnabled(true);
}

void TfMDITable::FormActivate()
{
    TfBaseMDI::FormActivate();
    fTabrix.SetEnableQuery(true);
    fTabrix.actRunQuery->setIcon(TabxIcon(imRefresh));
    fTabrix.actRunQuery->setText(QStringLiteral("Refresh"));
    fTabrix.actRunQuery->setToolTip(QStringLiteral("Refresh"));
}
