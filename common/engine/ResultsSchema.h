#pragma once
// The schema of a new results database (main table ProgStatus, diagnostics
// table proginfo, Projects, Version), shipped as SQL for SQLite and for
// PostgreSQL in engine/sql and compiled into the programs.
#include "AdoConnection.h"

#include <QString>
#include <QStringList>

// The schema's statements for a database product, in order; none for a
// product the programs ship no schema for (its administrator creates the
// tables).
QStringList ResultsSchemaStatements(platform::DatabaseProduct product);

// Creates a new SQLite results database at `path` when no file is there
// yet; an existing file is never touched. True when it created the file.
// The file appears whole or not at all. Throws platform::EDatabaseError
// when it cannot be created.
bool CreateResultsDatabase(const QString& path);
