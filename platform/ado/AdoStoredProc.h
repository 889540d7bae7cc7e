#pragma once
// A stored procedure in the manner of an ADO stored procedure: a name, the
// parameter list the database reports for it, values set on the input
// parameters, and a run that fills in the output parameters and the
// return value.
//
// Only PostgreSQL keeps procedures here (functions and procedures alike):
// a function with a plain result reports it as the parameter
// "RETURN_VALUE" (first in the list), a function's or procedure's OUT and
// INOUT arguments as output and input/output parameters. Of overloaded
// names the oldest one is taken. Unnamed arguments are named by position
// ("$1"). Values are never part of the call's text: a function's travel as
// bound parameters, each cast to its argument's type so the database picks
// the right function; a procedure's (PostgreSQL prepares no CALL) go first,
// bound, into settings of the session that the call reads and that are
// cleared afterwards.
//
// RefreshParameters and ExecProc are a step each on the connection
// (AdoConnection::Run). Every failure throws EDatabaseError.
#include "AdoConnection.h"
#include "FieldType.h"

#include <QList>
#include <QString>
#include <QVariant>

namespace platform {

enum class ParameterDirection { Unknown, Input, Output, InputOutput, ReturnValue };

struct AdoParameter {
    QString Name;
    FieldType DataType = FieldType::Unknown;
    ParameterDirection Direction = ParameterDirection::Input;
    int Size = 0;
    int NumericScale = 0;
    // Null stands for NULL.
    QVariant Value;
    // The database's own name of the type, for the call.
    QString TypeName;
};

class AdoStoredProc {
public:
    explicit AdoStoredProc(AdoConnection& connection) : connection_(connection) {}

    QString ProcedureName() const { return name_; }
    // Forgets the parameters of the previous procedure.
    void SetProcedureName(const QString& name);

    // Asks the database for the procedure's parameters; the procedure must exist.
    void RefreshParameters();
    QList<AdoParameter>& Parameters() { return parameters_; }
    const QList<AdoParameter>& Parameters() const { return parameters_; }

    // Runs the procedure with the values of its input parameters and puts
    // the return value and the output values into their parameters.
    void ExecProc();

private:
    // RefreshParameters and ExecProc, each a step on the connection.
    void ListParameters();
    void Call();

    AdoConnection& connection_;
    QString name_;
    QList<AdoParameter> parameters_;
    // What RefreshParameters found: a procedure (run by CALL) or a function.
    bool isProcedure_ = false;
};

}  // namespace platform
