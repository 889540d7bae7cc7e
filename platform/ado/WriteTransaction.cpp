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
    try {
        connection_.Run([&] { connection_.Dialect().CommitWrite(connection_); });
    } catch (const EConnectionLost& lost) {
        open_ = false;
        throw EWriteInDoubt(InDoubt(lost.Message()));
    } catch (const EStatementCancelled& cancelled) {
        // Still undone as the transaction ends, where the commit did not
        // take: the session is left as it was before the write.
        throw EWriteInDoubt(InDoubt(cancelled.Message()));
    }
    open_ = false;
    --connection_.writesOpen_;
}

QString WriteTransaction::InDoubt(const QString& reason)
{
    return reason + QStringLiteral(" The write was being kept as that happened: it may still reach the database.");
}

}  // namespace platform
