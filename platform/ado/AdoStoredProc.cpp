/*
 * Calls PostgreSQL functions and procedures by name and reads their results back. Listing the
 * parameters comes first: it looks the name up in pg_proc, reads the arguments in a second query,
 * and leaves the list in parameters_ and the kind in isProcedure_ for the later call. The call
 * builds its text from that list, sends the values apart from it, and copies the first result row
 * into the parameters that receive something. The order of parameters_ matters twice, as the order
 * of the arguments and as that of the result columns.
 */
#include "AdoStoredProc.h"

#include "AdoSchema.h"
#include "AdoStatement.h"
#include "DatabaseError.h"

#include <QScopeGuard>
#include <QSqlRecord>

namespace platform {

namespace {

// The procedure a name stands for: the oldest visible one of that name.
const char* const PostgresProcedure =
    "SELECT p.oid, p.prokind = 'p', p.prorettype = 'void'::regtype, p.prorettype, format_type(p.prorettype, NULL) "
    "FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
    "WHERE p.proname = :name AND n.nspname NOT IN ('pg_catalog', 'information_schema') "
    "AND pg_function_is_visible(p.oid) ORDER BY p.oid LIMIT 1";
// Its arguments in order: name, mode (i, o, b, v, t), type oid and type name.
const char* const PostgresArguments =
    "SELECT coalesce(p.proargnames[a.ord], ''), coalesce(p.proargmodes[a.ord]::text, 'i'), a.typ, format_type(a.typ, NULL) "
    "FROM pg_proc p CROSS JOIN LATERAL unnest(coalesce(p.proallargtypes, p.proargtypes::oid[])) WITH ORDINALITY AS a(typ, ord) "
    "WHERE p.oid = :oid ORDER BY a.ord";

// A variadic argument (v) is passed like an input, and a column of RETURNS TABLE (t) comes back
// like an output. Any other mode becomes Unknown, which Call still passes as an argument.
ParameterDirection DirectionOfMode(const QString& mode)
{
    if (mode == QLatin1String("i") || mode == QLatin1String("v"))
        return ParameterDirection::Input;
    if (mode == QLatin1String("o") || mode == QLatin1String("t"))
        return ParameterDirection::Output;
    if (mode == QLatin1String("b"))
        return ParameterDirection::InputOutput;
    return ParameterDirection::Unknown;
}

bool IsOutput(ParameterDirection direction)
{
    return direction == ParameterDirection::Output || direction == ParameterDirection::InputOutput;
}

}  // namespace

void AdoStoredProc::SetProcedureName(const QString& name)
{
    name_ = name;
    // With the list empty and the flag false, ExecProc without RefreshParameters before it calls
    // the new name as a function without arguments.
    parameters_.clear();
    isProcedure_ = false;
}

void AdoStoredProc::RefreshParameters()
{
    // ListParameters appends, so the old list has to go first, and the values set in it go too.
    parameters_.clear();
    connection_.Run([&] { ListParameters(); });
}

void AdoStoredProc::ListParameters()
{
    if (!connection_.Dialect().ListsProcedureParameters())
        throw EDatabaseError(QStringLiteral("This database keeps no stored procedures."));
    const Statement found = RunStatement(connection_, QString::fromLatin1(PostgresProcedure), {{QStringLiteral("name"), name_}});
    QSqlQuery& procedure = *found;
    if (!procedure.next()) {
        procedure.finish();
        throw EDatabaseError(QStringLiteral("The database has no procedure '%1'.").arg(name_));
    }
    // What is needed of this row is copied out before finish() and the second query.
    const QVariant oid = procedure.value(0);
    isProcedure_ = procedure.value(1).toBool();
    const bool returnsVoid = procedure.value(2).toBool();
    // Whether this entry joins the list is known only once the arguments have been read.
    AdoParameter result {QStringLiteral("RETURN_VALUE"), FieldTypeFromPostgresOid(procedure.value(3).toInt()),
                         ParameterDirection::ReturnValue, 0, 0, QVariant(), procedure.value(4).toString()};
    procedure.finish();

    const Statement listed = RunStatement(connection_, QString::fromLatin1(PostgresArguments), {{QStringLiteral("oid"), oid}});
    QSqlQuery& arguments = *listed;
    bool hasOutputs = false;
    while (arguments.next()) {
        AdoParameter parameter;
        parameter.Name = arguments.value(0).toString();
        // The return value is not in the list yet, so size plus one is the argument's position: an
        // unnamed third argument becomes "$3".
        if (parameter.Name.isEmpty())
            parameter.Name = QStringLiteral("$%1").arg(parameters_.size() + 1);
        parameter.Direction = DirectionOfMode(arguments.value(1).toString());
        parameter.DataType = FieldTypeFromPostgresOid(arguments.value(2).toInt());
        parameter.TypeName = arguments.value(3).toString();
        hasOutputs = hasOutputs || IsOutput(parameter.Direction);
        parameters_.append(parameter);
    }
    arguments.finish();
    // A function's plain result; with output arguments the result is their row.
    if (!isProcedure_ && !returnsVoid && !hasOutputs)
        parameters_.prepend(result);
}

void AdoStoredProc::ExecProc()
{
    connection_.Run([&] { Call(); });
}

void AdoStoredProc::Call()
{
    const AdoSchema schema(connection_);
    QStringList arguments;
    Bindings bindings;
    // PostgreSQL prepares no CALL: a procedure's values go first into
    // settings of the session, by a prepared statement, and the call reads
    // them from there. Either way no value is ever part of the call's text.
    QStringList settings;
    // The guard holds settings by reference and so sees the names added further down.
    const auto cleared = qScopeGuard([&] {
        for (const QString& setting : settings)
            RunStatement(connection_, QStringLiteral("SELECT set_config(:name, '', false)"), {{QStringLiteral("name"), setting}})->finish();
    });
    for (const AdoParameter& parameter : parameters_) {
        // A function's outputs stay out of its argument list, while CALL wants a place for them
        // too. With one input and one output, a function gets one argument and a procedure two.
        const bool passed = parameter.Direction == ParameterDirection::Input || parameter.Direction == ParameterDirection::InputOutput
            || parameter.Direction == ParameterDirection::Unknown || (isProcedure_ && parameter.Direction == ParameterDirection::Output);
        if (!passed)
            continue;
        // A procedure's output argument is given as NULL.
        const QVariant value = parameter.Direction == ParameterDirection::Output ? QVariant() : parameter.Value;
        // NULL is written into the text with its type, since a setting holds only text.
        if (value.isNull()) {
            arguments << QStringLiteral("CAST(NULL AS %1)").arg(parameter.TypeName);
        } else if (isProcedure_) {
            // PostgreSQL takes a setting of one's own only under a name with a dot in it. The
            // number counts the settings made so far, so a null argument uses none up.
            const QString setting = QStringLiteral("corvane.parameter%1").arg(settings.size());
            // The final false keeps the setting for the session instead of the transaction, so it
            // outlasts this statement and the call can read it.
            RunStatement(connection_, QStringLiteral("SELECT set_config(:name, :value, false)"),
                         {{QStringLiteral("name"), setting}, {QStringLiteral("value"), value.toString()}})->finish();
            settings << setting;
            arguments << QStringLiteral("CAST(current_setting('%1') AS %2)").arg(setting, parameter.TypeName);
        } else {
            // Marks count the bound values: for 5, null and 7 the text holds :p0, a cast NULL and
            // :p1.
            const QString mark = QStringLiteral("p%1").arg(bindings.size());
            arguments << QStringLiteral("CAST(:%1 AS %2)").arg(mark, parameter.TypeName);
            bindings.append({mark, value});
        }
    }
    const QString call = schema.QuoteIdentifier(name_) + QLatin1Char('(') + arguments.join(QStringLiteral(", ")) + QLatin1Char(')');
    const Statement statement = RunStatement(connection_, (isProcedure_ ? QStringLiteral("CALL ") : QStringLiteral("SELECT * FROM ")) + call, bindings);
    QSqlQuery& query = *statement;
    // Without a row the parameters keep the values they had, input/output ones included.
    if (!query.next()) {
        query.finish();
        return;
    }
    // Columns go to the receiving parameters by position, not by name: after an input, an output
    // takes column 0 and an input/output the next. RETURN_VALUE is listed only where there are no
    // outputs, so it takes column 0.
    int column = 0;
    for (AdoParameter& parameter : parameters_) {
        if (parameter.Direction == ParameterDirection::ReturnValue || IsOutput(parameter.Direction)) {
            if (column < query.record().count())
                parameter.Value = query.value(column);
            ++column;
        }
    }
    query.finish();
}

}  // namespace platform
