/*
 * Turns field types, columns and procedure parameters into the short texts shown for them. Columns
 * and parameters take the same path: FieldTypeToADOType maps the field type to a numeric code, and
 * GetFieldDesc maps that code to a type word. The functions keep no state, so they can be called
 * in any order.
 */
#include "FieldDesc.h"

using platform::FieldType;
using platform::ParameterDirection;

QString GetFieldDesc(int dataType, int size, int scale)
{
    // Only the character types append this size; binary types are named without one.
    const QString sized = QStringLiteral("(%1)").arg(size);
    switch (dataType) {
    case 0: return QStringLiteral("empty");
    case 2: return QStringLiteral("smallint");
    case 3: return QStringLiteral("int");
    case 4: return QStringLiteral("single");
    case 5: return QStringLiteral("numeric");
    case 6: return QStringLiteral("currency");
    case 7: return QStringLiteral("date");
    case 8: return QStringLiteral("varchar") + sized;
    case 9: return QStringLiteral("Dispatch");
    case 10: return QStringLiteral("error");
    case 11: return QStringLiteral("Boolean");
    case 12: return QStringLiteral("variant");
    case 13: return QStringLiteral("IUnknown");
    case 14: return QStringLiteral("decimal");
    case 16: case 17: return QStringLiteral("tinyint");
    case 18: return QStringLiteral("smallint");
    case 19: case 20: case 21: return QStringLiteral("int");
    case 72: return QStringLiteral("GUID");
    case 128: return QStringLiteral("varbinary");
    case 129: return QStringLiteral("varchar") + sized;
    case 130: return QStringLiteral("nvarchar") + sized;
    // The scale alone decides here: 131 with scale 2 gives "numeric", with scale 0 "int". Code 5
    // gives "numeric" whatever the scale.
    case 131: case 139: return scale != 0 ? QStringLiteral("numeric") : QStringLiteral("int");
    case 132: return QStringLiteral("User Defined");
    case 133: return QStringLiteral("date");
    case 134: return QStringLiteral("time");
    case 135: return QStringLiteral("timestamp");
    case 200: return QStringLiteral("varchar") + sized;
    case 201: case 202: case 203: return QStringLiteral("nvarchar") + sized;
    case 204: case 205: return QStringLiteral("varbinary");
    // A code without a word of its own stays visible as its number: 15 gives "OLEDataType 15".
    default: return QStringLiteral("OLEDataType %1").arg(dataType);
    }
}

// Each code returned here has its own case in GetFieldDesc, so a new field type needs an entry in
// both. Unknown gives 0, which reads "empty".
int FieldTypeToADOType(FieldType type)
{
    switch (type) {
    case FieldType::Unknown: return 0;
    case FieldType::String: return 200;
    case FieldType::SmallInt: return 2;
    case FieldType::Integer: return 3;
    case FieldType::LargeInt: return 20;
    case FieldType::Boolean: return 11;
    case FieldType::Float: return 5;
    // Exact numbers are numeric: their scale tells "numeric" from "int".
    case FieldType::Numeric: return 131;
    case FieldType::Date: return 133;
    case FieldType::Time: return 134;
    case FieldType::DateTime: return 135;
    case FieldType::Blob: return 205;
    }
    return 0;
}

// A nullable Numeric column "Price" with scale 2 becomes code 131 and reads "Price (numeric ,
// Null)"; with no declared scale it reads "Price (int , Null)".
QString ColumnDesc(const platform::ColumnInfo& column)
{
    const int code = FieldTypeToADOType(column.dataType);
    // A size or scale the column does not declare reads as 0.
    const int size = column.length > 0 ? column.length : 0;
    const int scale = column.scale > 0 ? column.scale : 0;
    return column.name + QStringLiteral(" (") + GetFieldDesc(code, size, scale)
        + (column.nullable ? QStringLiteral(" , Null)") : QStringLiteral(" , Not Null)"));
}

QString DirectionText(ParameterDirection direction)
{
    switch (direction) {
    case ParameterDirection::Input: return QStringLiteral("Input");
    case ParameterDirection::Output: return QStringLiteral("Output");
    case ParameterDirection::InputOutput: return QStringLiteral("Input/Output");
    case ParameterDirection::ReturnValue: return QStringLiteral("Return Value");
    case ParameterDirection::Unknown: break;
    }
    // Serves the Unknown direction and also a value outside the enumeration.
    return QStringLiteral("Unknown");
}

QString GetParamDesc(const platform::AdoParameter& parameter)
{
    return parameter.Name + QStringLiteral(" (") + GetFieldDesc(FieldTypeToADOType(parameter.DataType), parameter.Size, 0)
        + QStringLiteral(", ") + DirectionText(parameter.Direction) + QLatin1Char(')');
}
