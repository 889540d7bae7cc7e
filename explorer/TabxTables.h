#pragma once
// The table window: one table or view of the schema tree, all its rows,
// editable where the table has a primary key that its rows are found by
// exactly (see TableRowWriter::ReadOnlyReason). A table with a key shows
// its rows in the key's order, so that they come in the same order each
// time they are read (an export reads them again).
#include "TabxBase.h"

#include <QString>

class TfMDITable : public TfBaseMDI {
    Q_OBJECT
public:
    explicit TfMDITable(TfTabrix& owner);

    // Opens the table of that real name (as the schema tree gives it);
    // nothing when it is already open. A failure is reported and leaves
    // the window open with an empty grid.
    void SetTableName(const QString& name);

    // Reopens the table and goes back to the row that was current. An
    // automatic refresh leaves a window alone while one of its rows has
    // changes not yet written.
    void Refresh(bool automatic) override;
    void FormActivate() override;

protected:
    bool StatementOrdersRows() const override { return orderedByKey_; }

private:
    void OpenTable();

    QString FTableName;
    // The rows are read in the order of the table's primary key.
    bool orderedByKey_ = false;
};
