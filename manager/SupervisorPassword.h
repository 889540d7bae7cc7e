#pragma once
// The supervisor password, kept in the user's settings (key
// Software\Corvane\ZorqMon, value "Password") as a salted Argon2id hash. Without a stored password
// the hash held in "Default Password" applies, whose own default is the
// hash of the password the product ships with. A password stored in clear
// by an older release is checked once and then replaced by its hash.
#include <QString>

namespace SupervisorPassword {

// Whether `typed` is the supervisor password.
bool Check(const QString& typed);

// Stores the hash of `password`; false when it could not be stored.
bool Store(const QString& password);

}  // namespace SupervisorPassword
