#pragma once
// What every database behind an ODBC driver shares: writes are begun and
// undone through the driver, the catalog is asked of the driver's
// catalogue functions (OdbcCatalog.h), and whether the driver hands back
// the rows an INSERT ... RETURNING writes is asked of the connection. On
// its own it describes a database the layer knows nothing more of, as
// the driver names it: names quoted with the driver's quote character, a
// new row's key returned where the driver can, else found by the values
// written.
#include "SqlDialect.h"

namespace platform {

class OdbcDialect : public SqlDialect {
public:
    // `databaseName` as the driver names it; `quote` the driver's quote
    // character for names (a blank where it has none).
    OdbcDialect(QString databaseName, QChar quote) : databaseName_(std::move(databaseName)), quote_(quote) {}

    QString Name() const override;
    ClientLibrary Client() const override { return ClientLibrary::Odbc; }
    DatabaseProduct Product() const override { return DatabaseProduct::Other; }
    bool ServedByServer() const override { return true; }

    // SQLCancel, which MariaDB's and SQLite's drivers take for whatever
    // their connection runs.
    std::unique_ptr<StatementCancel> StatementCanceller(const AdoConnection& connection) const override;
    void BeginWrite(const AdoConnection& connection) const override;
    void CommitWrite(const AdoConnection& connection) const override;
    void RollbackWrite(const AdoConnection& connection) const override;

    QString QuoteIdentifier(const QString& name) const override;
    NewRowKey NewRowKeyOf(const AdoConnection& connection, const TableName& table, const QStringList& key) const override;

    QList<TableName> Tables(const AdoConnection& connection, TableKind kind) const override;
    QList<ColumnInfo> Columns(const AdoConnection& connection, const TableName& table) const override;
    QStringList PrimaryKey(const AdoConnection& connection, const TableName& table) const override;

protected:
    // Whether the driver hands back the rows an INSERT ... RETURNING
    // writes: asked with an INSERT that writes no row.
    bool HandsWrittenRowsBack(const AdoConnection& connection, const TableName& table, const QStringList& key) const;

    QString databaseName_;

private:
    QChar quote_;
};

}  // namespace platform
