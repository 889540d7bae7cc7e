#include "ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zip.h>

namespace {

struct ArchiveEntry {
    const char* name;
    QByteArray data;
};

// A zip file of the entries, each encrypted with the password when one is given.
QString makeArchive(const QString& path, const std::vector<ArchiveEntry>& entries, const char* password = nullptr)
{
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(zip, nullptr);
    for (const ArchiveEntry& entry : entries) {
        zip_source_t* source = zip_source_buffer(zip, entry.data.constData(), zip_uint64_t(entry.data.size()), 0);
        const zip_int64_t index = zip_file_add(zip, entry.name, source, ZIP_FL_ENC_UTF_8);
        EXPECT_GE(index, 0) << entry.name;
        if (password) {
            EXPECT_EQ(zip_file_set_encryption(zip, zip_uint64_t(index), ZIP_EM_AES_256, password), 0);
        }
    }
    EXPECT_EQ(zip_close(zip), 0);
    return path;
}

QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class ZipArchiveTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString scripts() const { return dir.filePath(QStringLiteral("Scripts")); }
    void SetUp() override
    {
        QDir(dir.path()).mkpath(QStringLiteral("Scripts"));
        QFile old(scripts() + QStringLiteral("/LINE1.QSF"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old script");
    }
};

TEST_F(ZipArchiveTest, UnpacksEveryFileWithThePassword)
{
    const QString archive = makeArchive(dir.filePath(QStringLiteral("scripts.zip")),
                                        {{"LINE1.QSF", "new script\r\n"}, {"sub/LINE2.QSF", QByteArray("\x00\xff\x1b", 3)}}, "s3cret");
    QString error;
    ASSERT_TRUE(platform::ExtractArchive(archive, "s3cret", scripts(), error)) << error.toStdString();
    EXPECT_EQ(read(scripts() + QStringLiteral("/LINE1.QSF")), "new script\r\n");
    EXPECT_EQ(read(scripts() + QStringLiteral("/sub/LINE2.QSF")), QByteArray("\x00\xff\x1b", 3));

    const QString plain = makeArchive(dir.filePath(QStringLiteral("plain.zip")), {{"LINE1.QSF", "plain"}});
    ASSERT_TRUE(platform::ExtractArchive(plain, QByteArray(), scripts(), error)) << error.toStdString();
    EXPECT_EQ(read(scripts() + QStringLiteral("/LINE1.QSF")), "plain");
}

TEST_F(ZipArchiveTest, AFailureLeavesTheFolderAsItWas)
{
    struct Case {
        const char* what;
        std::vector<ArchiveEntry> entries;
        const char* password;
        QByteArray given;
    } cases[] = {
        {"wrong password", {{"LINE1.QSF", "new"}}, "s3cret", "guess"},
        {"no password given", {{"LINE1.QSF", "new"}}, "s3cret", ""},
        {"parent folder", {{"LINE1.QSF", "new"}, {"../escape.txt", "x"}}, nullptr, ""},
        {"absolute path", {{"LINE1.QSF", "new"}, {"/tmp/escape.txt", "x"}}, nullptr, ""},
        {"drive name", {{"LINE1.QSF", "new"}, {"C:\\escape.txt", "x"}}, nullptr, ""},
        {"backslash parent", {{"LINE1.QSF", "new"}, {"sub\\..\\..\\escape.txt", "x"}}, nullptr, ""},
    };
    for (const auto& c : cases) {
        const QString archive = makeArchive(dir.filePath(QStringLiteral("bad.zip")), c.entries, c.password);
        QString error;
        EXPECT_FALSE(platform::ExtractArchive(archive, c.given, scripts(), error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
        EXPECT_EQ(read(scripts() + QStringLiteral("/LINE1.QSF")), "old script") << c.what;
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("escape.txt")))) << c.what;
    }

    QFile damaged(dir.filePath(QStringLiteral("damaged.zip")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("PK\x03\x04 not really a zip file");
    damaged.close();
    QString error;
    EXPECT_FALSE(platform::ExtractArchive(damaged.fileName(), QByteArray(), scripts(), error));
    EXPECT_FALSE(platform::ExtractArchive(dir.filePath(QStringLiteral("missing.zip")), QByteArray(), scripts(), error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
