#include "WriteTransaction.h"

#include "DatabaseError.h"

namespace platform {

WriteTransaction::WriteTransaction(const AdoConnection& connection)
    : connection_(connection)
{
    connection_.Run([&] { connection_.Dialect().BeginWrite(connection_); });
    open_ = true;
    ++connection_.writesOpen_;
}

WriteTransaction::~WriteTransaction()
{
    if (!open_)
        return;
    --connection_.writesOpen_;
    if (!connection_.Connected() || connection_.Lost())
        return;
    try {
        connection_.Run([&] { connection_.Dialect().RollbackWrite(connection_); });
    } catch (const EDatabaseError&) {
        // A connection that failed here undoes the transaction by ending.
    }
}

void WriteTransaction::Commit()
{
    connection_.Run([&] { connection_.Dialect().CommitWrite(connection_); });
    open_ = false;
    --connection_.writesOpen_;
}

}  // namespace platform
