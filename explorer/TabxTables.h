#pragma once
// The table window: one table or view of the schema tree, all its rows,
// editable where the table has a primary key.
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

private:
    void OpenTable();

    QString FTableName;
};
