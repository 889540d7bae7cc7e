#pragma once
// The manager's data module: the one connection to the results database and
// the three work queries that the engine, the batch report and the set-up
// window share. Created first at start-up, it lives until the program ends.
#include "engine/DataModule.h"

#include <QString>

class Tdm : public TDataModule {
public:
    // Not connected: the configuration load puts the configured connection
    // string in place before the first connection.
    Tdm();
};

// The results database when the configuration names none: ac_mirelo.db in
// the "DB" folder of the base folder.
QString DefaultDatabasePath();
// The embedded SQLite provider on the default database.
QString DefaultConnectionString();

// A new station starts with an empty results database: when the connection
// string names the default database and that file does not exist yet, it
// is created with the results schema. Any other missing file is left for
// the connection to report, so that a mistyped path never leads production
// into a new, empty database.
void CreateDefaultResultsDatabase(const QString& connection);
