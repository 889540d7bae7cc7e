#include "FileVersion.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(FileVersion, ReadsTheStampOfAProgram)
{
    // Every binary of the suite carries the project's version.
    const auto own = platform::ReadFileVersion(QCoreApplication::applicationFilePath());
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(own->major, 1);
    EXPECT_FALSE(own->preRelease);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tool"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A search key with no version after it comes first, as in the reader's own bytes.
    file.write(QByteArray("CorvaneFileVersion=\0junk", 24) + "CorvaneFileVersion=3.14.0.65535;prerelease=1;");
    file.close();
    const auto version = platform::ReadFileVersion(path);
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->major, 3);
    EXPECT_EQ(version->minor, 14);
    EXPECT_EQ(version->release, 0);
    EXPECT_EQ(version->build, 65535);
    EXPECT_TRUE(version->preRelease);

    EXPECT_FALSE(platform::ReadFileVersion(dir.filePath(QStringLiteral("missing"))).has_value());
    QFile empty(dir.filePath(QStringLiteral("empty")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    EXPECT_FALSE(platform::ReadFileVersion(empty.fileName()).has_value());
}

}  // namespace
