/*
 * A check looks at the stored value first, as a hash or as clear text, and turns to the default
 * hash only when nothing is stored. Clear text that matches is passed to Store, which hashes it,
 * writes it and reads it back, so that later checks can take the hash path.
 */
#include "SupervisorPassword.h"

#include "RegistryStore.h"

#include <sodium.h>

namespace {

const QString Key = QStringLiteral("Software\\Corvane\\ZorqMon");
const QString Password = QStringLiteral("Password");
const QString DefaultPassword = QStringLiteral("Default Password");
// The hash of the password the product ships with.
const QString ShippedDefault =
    QStringLiteral("$argon2id$v=19$m=65536,t=2,p=1$5xSVdg4bH6cm6zo24TvMtw$tnxdUs45SbYeXvN8KSlOBO93GGI1n2O4eC9LN1Oczpc");

bool isHash(const QString& stored)
{
    return stored.startsWith(QLatin1String(crypto_pwhash_STRPREFIX));
}

bool matches(const QString& hash, const QByteArray& typed)
{
    const QByteArray text = hash.toLatin1();
    // sodium_init gives 0 on the first call and 1 once the library is ready, so repeated calls
    // pass; -1 counts as no match.
    return sodium_init() >= 0
        && crypto_pwhash_str_verify(text.constData(), typed.constData(), static_cast<unsigned long long>(typed.size())) == 0;
}

}  // namespace

namespace SupervisorPassword {

bool Check(const QString& typed)
{
    const QByteArray entered = typed.toUtf8();
    QString stored;
    {
        const platform::RegistryStore store(Key);
        stored = store.ReadString(QString(), Password, QString());
        // An empty value counts as none stored.
        if (stored.isEmpty())
            return matches(store.ReadString(QString(), DefaultPassword, ShippedDefault), entered);
    }
    if (isHash(stored))
        return matches(stored, entered);
    // Clear text from an older release: checked as it was, then hashed.
    if (stored != typed)
        return false;
    // The password has already matched, so the answer stays true even if Store returns false.
    Store(typed);
    return true;
}

bool Store(const QString& password)
{
    const QByteArray text = password.toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    if (sodium_init() < 0
        || crypto_pwhash_str(hash, text.constData(), static_cast<unsigned long long>(text.size()),
                             crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE)
            != 0)
        return false;
    // The hash is zero-terminated ASCII within its fixed buffer, so no length is needed.
    const QString written = QString::fromLatin1(hash);
    {
        platform::RegistryStore store(Key);
        store.WriteString(QString(), Password, written);
    }
    // Read back from the file: a store that could not be written says so.
    return platform::RegistryStore(Key).ReadString(QString(), Password, QString()) == written;
}

}  // namespace SupervisorPassword
