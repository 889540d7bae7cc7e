/*
 * Hands a statement's values to ODBC as input parameters. ODBC keeps only the addresses it is
 * given and reads them when the statement executes, so each value's bytes and length are held in
 * this object. It must therefore outlive the execution, and a further Bind replaces the buffers of
 * the one before.
 */
#include "OdbcParameters.h"

#include "DatabaseError.h"
#include "OdbcStatement.h"

#include <QDateTime>
#include <algorithm>
#include <sql.h>
#include <sqlext.h>
#include <type_traits>

// BindOne passes the address of a kept length as an SQLLEN pointer, so where SQLLEN is another
// type the build stops here.
static_assert(std::is_same_v<SQLLEN, long>, "the lengths of bound parameters are kept as SQLLEN");

namespace platform {

namespace {

// A text as a bound parameter takes it, without a terminating zero.
QByteArray TextBytes(const QString& text, OdbcText form)
{
    if (form == OdbcText::Utf8)
        return text.toUtf8();
    // Copies the UTF-16 units, so the bytes do not depend on `text` once it is gone.
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * qsizetype(sizeof(SQLWCHAR)));
}

// Fills `bytes` and `length`, then binds their addresses; both must stay in place afterwards.
// `position` counts from 0, ODBC's parameters from 1.
void BindOne(SQLHSTMT statement, int position, const QVariant& value, OdbcText form, QByteArray& bytes, SQLLEN& length)
{
    const bool narrow = form == OdbcText::Utf8;
    SQLSMALLINT valueType = narrow ? SQL_C_CHAR : SQL_C_WCHAR;
    SQLSMALLINT parameterType = narrow ? SQL_VARCHAR : SQL_WVARCHAR;
    SQLULEN size = 0;
    const auto holding = [&](const auto& number) { bytes = QByteArray(reinterpret_cast<const char*>(&number), sizeof(number)); };
    // A null text is a null, as Qt's binding takes it for the other backends.
    const bool nullText = value.typeId() == QMetaType::QString && value.toString().isNull();
    if (value.isNull() || !value.isValid() || nullText) {
        // This length alone marks the null; `bytes` stays empty and the types say nothing of the
        // value.
        length = SQL_NULL_DATA;
        parameterType = SQL_VARCHAR;
    } else {
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
            holding(SQLBIGINT(value.toLongLong()));
            valueType = SQL_C_SBIGINT;
            parameterType = SQL_BIGINT;
            break;
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            holding(SQLUBIGINT(value.toULongLong()));
            valueType = SQL_C_UBIGINT;
            parameterType = SQL_BIGINT;
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            holding(value.toDouble());
            valueType = SQL_C_DOUBLE;
            parameterType = SQL_DOUBLE;
            break;
        case QMetaType::Bool:
            holding(static_cast<unsigned char>(value.toBool() ? 1 : 0));
            valueType = SQL_C_BIT;
            parameterType = SQL_BIT;
            break;
        case QMetaType::QByteArray:
            bytes = value.toByteArray();
            valueType = SQL_C_BINARY;
            parameterType = SQL_LONGVARBINARY;
            // An empty value declares size 1, as a driver may refuse 0, but its length stays 0, so
            // it is written as empty and not as null.
            size = SQLULEN(std::max<qsizetype>(bytes.size(), 1));
            break;
        case QMetaType::QDateTime:
            // Goes as text in local time, to the millisecond and without its zone: 12:00 UTC on a
            // machine two hours ahead is written as 14:00:00.000.
            bytes = TextBytes(value.toDateTime().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), form);
            break;
        default:
            bytes = TextBytes(value.toString(), form);
            break;
        }
        length = bytes.size();
        if (valueType == SQL_C_WCHAR || valueType == SQL_C_CHAR) {
            // `length` counts bytes, `size` characters for wide text: "abc" has length 6 and size
            // 3. In UTF-8 both count bytes.
            size = SQLULEN(std::max<qsizetype>(narrow ? bytes.size() : bytes.size() / qsizetype(sizeof(SQLWCHAR)), 1));
            // Long texts as long ones, as the drivers expect them.
            if (size > 4000)
                parameterType = narrow ? SQL_LONGVARCHAR : SQL_WLONGVARCHAR;
        }
    }
    if (!SQL_SUCCEEDED(SQLBindParameter(statement, static_cast<SQLUSMALLINT>(position + 1), SQL_PARAM_INPUT, valueType, parameterType, size,
                                        0, bytes.data(), bytes.size(), &length)))
        throw EDatabaseError(OdbcDiagnostics(statement));
}

}  // namespace

void OdbcParameters::Bind(void* statement, const QList<QVariant>& values, OdbcText texts)
{
    // Both lists get their full size before the first value is bound; growing them in the loop
    // could move the elements and leave ODBC with stale addresses.
    values_.assign(values.size(), QByteArray());
    lengths_.assign(values.size(), 0);
    for (int i = 0; i < values.size(); ++i)
        BindOne(statement, i, values[i], texts, values_[i], lengths_[i]);
}

}  // namespace platform
