/*
 * Builds zip files with libzip, unpacks them with ExtractArchive into a Scripts folder that
 * already holds a file, and compares the folder before and after. A successful run must replace
 * and add files and leave no working files behind; a failed one must report an error and leave the
 * old content. The failures covered are name clashes, oversized entries, wrong passwords, paths
 * leading out of the folder and damaged or missing archives.
 */
#include "ZipArchive.h"

#include <QDir>
#include <QDirIterator>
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
        // The final 0 means libzip neither copies nor frees the bytes. It reads them only in
        // zip_close, so entries must stay alive until then.
        zip_source_t* source = zip_source_buffer(zip, entry.data.constData(), zip_uint64_t(entry.data.size()), 0);
        const zip_int64_t index = zip_file_add(zip, entry.name, source, ZIP_FL_ENC_UTF_8);
        EXPECT_GE(index, 0) << entry.name;
        // Level 1 is the fastest deflate setting, which helps with the entries of 60 MiB and more
        // below.
        EXPECT_EQ(zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 1), 0);
        if (password) {
            EXPECT_EQ(zip_file_set_encryption(zip, zip_uint64_t(index), ZIP_EM_AES_256, password), 0);
        }
    }
    // The archive is compressed, encrypted and written here; the calls before only queue the work.
    EXPECT_EQ(zip_close(zip), 0);
    return path;
}

// The marker for an unreadable file also shows up in contents(), where a dangling link appears as
// its name followed by "=<missing>".
QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every file and folder below `folder`, hidden ones included, with each
// file's content: the folder's whole state.
QStringList contents(const QString& folder)
{
    QStringList result;
    // The System filter is needed for links whose target does not exist; without it the iterator
    // would skip them and a lost link would go unnoticed.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(folder).relativeFilePath(path);
        result << (it.fileInfo().isDir() ? name + QLatin1Char('/') : name + QLatin1Char('=') + QString::fromLatin1(read(path)));
    }
    // The iterator promises no order, so the lists are sorted to be comparable.
    result.sort();
    return result;
}

class ZipArchiveTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Scripts lies one level below the temporary folder, so an entry that climbs out with ".."
    // lands in dir, where the tests can look for it.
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
    // The second entry holds a zero byte, so its length is given explicitly; it shows that binary
    // data comes through unchanged.
    const QString archive = makeArchive(dir.filePath(QStringLiteral("scripts.zip")),
                                        {{"LINE1.QSF", "new script\r\n"}, {"sub/LINE2.QSF", QByteArray("\x00\xff\x1b", 3)}}, "s3cret");
    QString error;
    ASSERT_TRUE(platform::ExtractArchive(archive, "s3cret", scripts(), error)) << error.toStdString();
    EXPECT_EQ(read(scripts() + QStringLiteral("/LINE1.QSF")), "new script\r\n");
    EXPECT_EQ(read(scripts() + QStringLiteral("/sub/LINE2.QSF")), QByteArray("\x00\xff\x1b", 3));

    // An archive without encryption unpacks with an empty password. It replaces LINE1.QSF but
    // leaves sub/LINE2.QSF from the first archive, since unpacking does not clear the folder.
    const QString plain = makeArchive(dir.filePath(QStringLiteral("plain.zip")), {{"LINE1.QSF", "plain"}});
    ASSERT_TRUE(platform::ExtractArchive(plain, QByteArray(), scripts(), error)) << error.toStdString();
    EXPECT_EQ(read(scripts() + QStringLiteral("/LINE1.QSF")), "plain");
    // Nothing of the unpacking is left beside the scripts.
    EXPECT_EQ(contents(scripts()), QStringList({QStringLiteral("LINE1.QSF=plain"), QStringLiteral("sub/"),
                                                QStringLiteral("sub/LINE2.QSF=") + QString::fromLatin1("\x00\xff\x1b", 3)}));
}

// Entries that cannot all be written, in the archive itself or against what
// the folder holds: the folder keeps exactly what it had.
TEST_F(ZipArchiveTest, AnArchiveFailingPartWayLeavesTheFolderAsItWas)
{
    QDir(scripts()).mkpath(QStringLiteral("kept"));
    QFile blocker(scripts() + QStringLiteral("/plainfile"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A folder name that points nowhere: it passes for free, and only
    // moving a file into it fails, after other files were moved into place.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nowhere")), scripts() + QStringLiteral("/dangling")));
    // Taken after the obstacles are in place, so they belong to the state that must be kept.
    const QStringList before = contents(scripts());

    // In the first case the archive contradicts itself: "a" would have to be a file and also the
    // folder of "a/b". The next two clash with plainfile and kept. In the last, three good files
    // come before dangling/x, so undoing it means restoring the old LINE1.QSF and removing new.QSF
    // and the new folders fresh/deep.
    struct Case {
        const char* what;
        std::vector<ArchiveEntry> entries;
        const char* message;
    } cases[] = {
        {"a file and a folder of one name", {{"good.txt", "g"}, {"a", "file"}, {"a/b", "x"}}, "Cannot create the folder of "},
        {"a folder where a file stands", {{"LINE1.QSF", "new"}, {"plainfile/x", "x"}}, "Cannot create the folder of "},
        {"a file where a folder stands", {{"LINE1.QSF", "new"}, {"kept", "x"}}, "Cannot write "},
        {"a move failing part-way", {{"LINE1.QSF", "new"}, {"fresh/deep/n.QSF", "n"}, {"new.QSF", "n"}, {"dangling/x", "x"}},
         "Cannot create the folder of "},
    };
    // The folder is not rebuilt between cases, so each one relies on the case before having been
    // undone completely.
    for (const auto& c : cases) {
        const QString archive = makeArchive(dir.filePath(QStringLiteral("partial.zip")), c.entries);
        QString error;
        EXPECT_FALSE(platform::ExtractArchive(archive, QByteArray(), scripts(), error)) << c.what;
        // The message must go on with the path of the destination folder, not with that of a
        // temporary place.
        EXPECT_TRUE(error.startsWith(QLatin1String(c.message) + scripts())) << c.what << ": " << error.toStdString();
        EXPECT_EQ(contents(scripts()), before) << c.what;
    }
}

// The caps hold before anything is written or even read: one entry over
// 64 MiB, or entries that are each allowed but together pass 256 MiB.
TEST_F(ZipArchiveTest, AnOversizedArchiveIsRefusedWithNothingWritten)
{
    // 60 MiB is below the limit for one entry, and five of them make 300 MiB, above the 256 MiB
    // total, where four would make only 240. Zeros compress to very little, so the archive on disk
    // stays small.
    const QByteArray zeros(60 * 1024 * 1024, '\0');
    const QByteArray big(65 * 1024 * 1024, '\0');
    const QStringList before = contents(scripts());
    // LINE1.QSF comes first in both archives, so checking sizes only while writing would already
    // have replaced it.
    struct Case {
        const char* what;
        std::vector<ArchiveEntry> entries;
        const char* message;
    } cases[] = {
        {"one entry too large", {{"LINE1.QSF", "new"}, {"big.bin", big}}, "Entry \"big.bin\" is too large"},
        {"too much together", {{"LINE1.QSF", "new"}, {"z1", zeros}, {"z2", zeros}, {"z3", zeros}, {"z4", zeros}, {"z5", zeros}},
         "unpacks to more than 256 MiB"},
    };
    for (const auto& c : cases) {
        const QString archive = makeArchive(dir.filePath(QStringLiteral("big.zip")), c.entries);
        QString error;
        EXPECT_FALSE(platform::ExtractArchive(archive, QByteArray(), scripts(), error)) << c.what;
        EXPECT_TRUE(error.contains(QLatin1String(c.message))) << c.what << ": " << error.toStdString();
        EXPECT_EQ(contents(scripts()), before) << c.what;
    }
}

TEST_F(ZipArchiveTest, AFailureLeavesTheFolderAsItWas)
{
    // The field password encrypts the archive, with nullptr leaving it plain, and given is what
    // the extraction gets. The path cases put a good entry first, so it must not be written
    // either. In "backslash parent" the name leads into sub and up twice, ending beside Scripts if
    // backslashes count as separators.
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
    // The data begins with the signature of a zip entry header but has no valid structure after
    // it, so looking at the first bytes would not be enough to refuse it.
    damaged.write("PK\x03\x04 not really a zip file");
    damaged.close();
    QString error;
    EXPECT_FALSE(platform::ExtractArchive(damaged.fileName(), QByteArray(), scripts(), error));
    EXPECT_FALSE(platform::ExtractArchive(dir.filePath(QStringLiteral("missing.zip")), QByteArray(), scripts(), error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
