#pragma once
// The one exception of the data-access layer: every failure of a connection,
// a statement, a conversion or a dataset operation raises it with a text
// fit to show the operator (the driver's own reason where there is one).
#include <QString>
#include <stdexcept>

class QSqlError;

namespace platform {

class EDatabaseError : public std::runtime_error {
public:
    explicit EDatabaseError(const QString& message);
    QString Message() const;
};

// The database ended the connection, or the connection broke: every step on
// it fails until it is opened again.
class EConnectionLost : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

// Another session held a lock on what the statement reads or writes for
// longer than the connection lets a statement wait for one
// (AdoConnection::SetLockWait): the database ended the statement, which
// changed nothing, and the connection stays open. Asked again later, the
// statement may get through.
class EStatementLocked : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

// The user cancelled the wait for a server while a connection opened.
class EOpenCancelled : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

// The user cancelled the wait for a statement, which the database ended.
class EStatementCancelled : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

// A write whose commit was sent and not answered (the connection went, or
// the wait was cancelled, as the database was keeping it): the database
// may have kept it, or may still. The message says so.
class EWriteInDoubt : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

// The reason for a failure: the database's own text where it gave one
// (the driver's words beside it, such as "QPSQL: Unable to create query",
// tell the operator nothing more), else the driver's. The text of the
// driver's own statement, which PostgreSQL quotes to show where it went
// wrong, is left out.
QString DriverMessage(const QSqlError& error);

// The text of any error a database step may throw: a database error's own
// message, else what() of the exception.
QString ErrorMessage(const std::exception& error);

}  // namespace platform
