// The station's identity: made once, then kept in the registry store.
#include "RegistryFolder.h"
#include "RegistryStore.h"
#include "engine/StationIdentity.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

TEST(StationIdentity, IsMadeOnceAndKept)
{
    RegistryFolder folder;
    const QString made = StationIdentity();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^.+-[0-9A-F]{8}$")).match(made).hasMatch()) << made.toStdString();
    EXPECT_EQ(StationIdentity(), made);
    const platform::RegistryStore store(QStringLiteral("Software\\Corvane\\Station"));
    EXPECT_EQ(store.ReadString(QString(), QStringLiteral("Identity"), QString()), made);

    // One set by hand (two stations cloned from one image) counts as it is.
    platform::RegistryStore(QStringLiteral("Software\\Corvane\\Station"))
        .WriteString(QString(), QStringLiteral("Identity"), QStringLiteral(" LINE-7 "));
    EXPECT_EQ(StationIdentity(), "LINE-7");
}
