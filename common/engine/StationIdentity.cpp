#include "engine/StationIdentity.h"

#include "RegistryStore.h"

#include <QSysInfo>
#include <QUuid>

namespace {

const QString StationKey = QStringLiteral("Software\\Corvane\\Station");
constexpr QChar RunSeparator = QLatin1Char('#');

}  // namespace

QString StationIdentityFile()
{
    return platform::RegistryStore(StationKey).fileName();
}

QString StationIdentity()
{
    platform::RegistryStore store(StationKey);
    const QString kept = store.ReadString(QString(), QStringLiteral("Identity"), QString()).trimmed();
    if (!kept.isEmpty())
        return kept;
    // The name says which computer it is; the random part keeps apart
    // computers that were set up from one image and share a name.
    QString host = QSysInfo::machineHostName().trimmed();
    if (host.isEmpty())
        host = QStringLiteral("station");
    const QString identity = host + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::Id128).left(8).toUpper();
    store.WriteString(QString(), QStringLiteral("Identity"), identity);
    return identity;
}

QString NewRunToken()
{
    return QUuid::createUuid().toString(QUuid::Id128).left(RunTokenLength).toUpper();
}

QString StationRunValue(const QString& identity, const QString& run)
{
    return run.isEmpty() ? identity : identity + RunSeparator + run;
}

QString SameIdentityCondition(const QString& column, const QString& identityMark, const QString& runsMark)
{
    return QStringLiteral("(%1 = :%2 OR %1 LIKE :%3 ESCAPE '!')").arg(column, identityMark, runsMark);
}

QString SameIdentityPattern(const QString& identity)
{
    QString pattern;
    for (const QChar c : identity) {
        if (c == QLatin1Char('!') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            pattern += QLatin1Char('!');
        pattern += c;
    }
    // The run's fixed length keeps an identity from matching a longer one
    // that begins with it and the separator.
    return pattern + RunSeparator + QString(RunTokenLength, QLatin1Char('_'));
}
