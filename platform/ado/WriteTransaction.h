#pragma once
// A write that is kept only when it did what it was meant to: its
// statements run between the constructor and Commit, and however else it
// ends (a failure, a check that finds the wrong number of rows written)
// the database is left as it was.
//
// How a write is begun, kept and undone is the database's (SqlDialect.h):
// on PostgreSQL it also sets, for its own length, the session settings that
// reading a value as the server's text relies on, so that a row read back
// by the write comes as the text that finds it again.
//
// Every failure throws EDatabaseError.
#include "AdoConnection.h"

#include <QString>

namespace platform {

class WriteTransaction {
public:
    // Begins the transaction; an ODBC source that cannot undo a write throws.
    explicit WriteTransaction(const AdoConnection& connection);
    // Undoes what was not committed. Never throws.
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    // A commit whose answer does not come (the connection goes, or the
    // user cancels the wait) throws EWriteInDoubt.
    void Commit();

private:
    static QString InDoubt(const QString& reason);

    const AdoConnection& connection_;
    bool open_ = false;
};

}  // namespace platform
