#pragma once
// The results database as the engine reaches it: one connection and the
// three work queries shared by every channel. The manager creates it before
// its main window and hands it to the engine; the uploader has none, and
// the engine then skips every database step.
#include "AdoConnection.h"
#include "AdoQuery.h"

class TDataModule {
public:
    TDataModule()
    {
        // The results database is the programs' own: stations write it while
        // others read it.
        ado.SetSqliteAccess(platform::SqliteAccess::OwnDatabase);
        sqlMainTable.SetSQL(QStringLiteral("SELECT * from progstatus"));
        sqlReadData.SetSQL(QStringLiteral("SELECT * from readdata"));
        sqlWriteData.SetSQL(QStringLiteral("SELECT * from writedata"));
    }
    TDataModule(const TDataModule&) = delete;
    TDataModule& operator=(const TDataModule&) = delete;

    platform::AdoConnection ado;
    // The main, diagnostics and projects tables.
    platform::AdoQuery sqlMainTable{ado};
    // Values stored and verified in user tables; the version table.
    platform::AdoQuery sqlReadData{ado};
    // Values fetched from user tables.
    platform::AdoQuery sqlWriteData{ado};
};
