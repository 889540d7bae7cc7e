#pragma once
// How the explorer names data types: by the ADO data type codes that its
// schema tree and procedure dialog were designed around, written as SQL
// type words ("varchar(20)", "int", "timestamp").
#include "AdoSchema.h"
#include "AdoStoredProc.h"
#include "FieldType.h"

#include <QString>

// The text of an ADO data type code; "(n)" is the size, the scale tells a
// numeric type with decimals from a whole one.
QString GetFieldDesc(int dataType, int size, int scale);

// The ADO data type code of a field type.
int FieldTypeToADOType(platform::FieldType type);

// A column of the schema tree: "Serial (varchar(20) , Not Null)".
QString ColumnDesc(const platform::ColumnInfo& column);

// "Input", "Output", "Input/Output", "Return Value" or "Unknown".
QString DirectionText(platform::ParameterDirection direction);

// A procedure parameter of the schema tree: "Serial (varchar(20), Input)".
// The scale is left out, so a numeric parameter reads "int" here.
QString GetParamDesc(const platform::AdoParameter& parameter);
