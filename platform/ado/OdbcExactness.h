#pragma once
// In what form an ODBC driver gives the values of a column type exactly,
// found by asking the database for a value of that type that needs every
// digit: a double whose shortest text has 17 significant digits (a
// single-precision number 9), read as the driver's text and as its binary
// double; for a type read as text, whether the database keeps the value as
// a number that the driver then gives rounded (SQLite keeps a number in a
// column of any type). Never assumed from the driver's name: one driver
// may give one type exactly and round another.
//
// The database is asked on a connection of its own (a type that takes no
// such value fails the question, which must not end a transaction on the
// connection that reads), and the answer is kept for the source (its
// connection string) while the program runs.
#include "AdoConnection.h"

#include <QString>
#include <vector>

namespace platform {

enum class OdbcExactForm {
    Text,       // the driver's text keeps every digit
    Binary,     // its text rounds, its binary double does not
    Rounded,    // it gives the type's values rounded in either form
    Unchecked,  // the database took no value of the type to check with
};

class OdbcExactness {
public:
    enum class Kind { Double, Single, Text };
    struct Question {
        Kind kind;
        QString typeName;  // as the driver names the type
    };

    // Asks the database what is not yet known of `questions`, all on one
    // connection of its own.
    static void Ask(const AdoConnection& connection, const std::vector<Question>& questions);
    // What the database answered; Unchecked where it was not asked or
    // could not answer.
    static OdbcExactForm Answer(const AdoConnection& connection, const Question& question);
};

}  // namespace platform
