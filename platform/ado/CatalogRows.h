#pragma once
// The rows of a catalog query read into the catalog's entries, for the
// databases whose catalog is asked in their own SQL.
#include "AdoStatement.h"
#include "CatalogEntries.h"

#include <QList>
#include <QStringList>

namespace platform {

// The first value of every row.
QStringList FirstColumn(const Statement& query);
// Rows of a column's name, its declared type and whether it takes nulls,
// and where a fourth value follows, whether its type is a composite one.
QList<ColumnInfo> DeclaredColumns(const Statement& query);
// Rows of an index's name, whether it is unique and one of its columns, in
// key order, an index's rows together.
QList<IndexInfo> IndexColumns(const Statement& query);

}  // namespace platform
