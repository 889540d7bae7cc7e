#pragma once
// Values bound to the parameters of an ODBC statement through the driver
// manager, each with its own type and length: a whole number as one
// (unsigned past the signed range), a double, a flag, bytes, a text (a
// date and time as the station's wall-clock text), a null as null. Qt's
// ODBC driver counts a text's terminating zero into the length it binds,
// which a driver that reads to the length it is given (MariaDB's) keeps
// as part of the value. A text goes in the form the connection's dialect
// names: through MariaDB's wide interface a UTF-16 unit whose low byte is
// 0xD8 to 0xDB would take the unit after it along (past the value's end,
// a character from memory), so there it goes as UTF-8.
#include "SqlDialect.h"

#include <QByteArray>
#include <QList>
#include <QVariant>
#include <vector>

namespace platform {

class OdbcParameters {
public:
    // Binds `values` to the parameters 1, 2, ... of the statement (its
    // handle). What they point at lives until the next Bind or the end of
    // this object. Throws EDatabaseError with the driver's reason.
    void Bind(void* statement, const QList<QVariant>& values, OdbcText texts);

private:
    std::vector<QByteArray> values_;
    std::vector<long> lengths_;
};

}  // namespace platform
