#pragma once
// The explorer's data module: the one connection that the schema tree and
// the data windows work on, and the stored procedure that lists and runs
// procedures. Made before the main window, it lives until the program ends.
// The connection is closed until the first connect; other programs (the
// manager) keep the same database open meanwhile.
#include "AdoConnection.h"
#include "AdoStoredProc.h"

class Tdm {
public:
    platform::AdoConnection ado;
    platform::AdoStoredProc sp {ado};
};
