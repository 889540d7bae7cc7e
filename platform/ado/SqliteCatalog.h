#pragma once
// SQLite's own catalog, asked in SQLite's SQL, which both ways of reaching
// a SQLite file take: its own library and its ODBC driver (whose catalogue
// functions would take a table's first unique index for its key).
#include "AdoConnection.h"
#include "CatalogEntries.h"
#include "NewRowKey.h"

#include <QList>
#include <QStringList>

namespace platform::sqlite {

QList<TableName> Tables(const AdoConnection& connection, TableKind kind);
QList<ColumnInfo> Columns(const AdoConnection& connection, const QString& table);
QStringList PrimaryKey(const AdoConnection& connection, const QString& table);
QList<IndexInfo> Indexes(const AdoConnection& connection, const QString& table);

// What SQLite does with the key of a new row that gives it no value.
struct KeyFacts {
    // The key is the one column that names the row id (declared INTEGER
    // PRIMARY KEY exactly): SQLite numbers it.
    bool rowIdAlias = false;
    // How a statement reaches the row id; empty for a table without one
    // (WITHOUT ROWID), or one whose columns take every name of it.
    QString rowId;
    // See NewRowKey::nullKey, nullKeyColumns and unnumberedKey.
    QString nullKey;
    QStringList nullKeyColumns;
    QString unnumberedKey;
};
KeyFacts KeyFactsOf(const AdoConnection& connection, const QString& table, const QStringList& key);

// How a new row's key comes back: last_insert_rowid() is its row id, the
// key itself where the key is the row id's alias, else the row by which
// its key is read (so a trigger that changes the key after the INSERT is
// followed); a table without a row id comes back `otherwise`.
NewRowKey NewRowKeyOf(const AdoConnection& connection, const QString& table, const QStringList& key, NewRowKey::Way otherwise);

}  // namespace platform::sqlite
