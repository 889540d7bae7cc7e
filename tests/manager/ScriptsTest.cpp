// The channels' script files and the script archive: each channel's file
// is unscrambled and checked when the configuration loads, and the archive
// is unpacked into the script folder before, all or nothing.
#include "ManagerFixture.h"

#include "files/UtilsVCL.h"

#include <zip.h>

namespace {

const QList<QByteArray> GoodScript = {";QSFHeader|demo", "RESETQVR", "DELAY 10"};

// The checksum line is added by ScrambleScript, so callers pass only the header and the commands.
// A failure is recorded without stopping, because gtest's ASSERT macros can't be used in a
// function that returns a value.
QByteArray scriptFile(const QList<QByteArray>& lines)
{
    QByteArray file;
    QString message;
    EXPECT_TRUE(ScrambleScript(lines, file, message)) << message.toStdString();
    return file;
}

// Each byte is scrambled on its own, whatever its position, so a scrambled fragment can be
// searched for inside a whole scrambled file.
QByteArray scrambled(QByteArray text)
{
    for (char& c : text)
        c = char(uint8_t(c) ^ ScrambleKey);
    return text;
}

// A zip file of the entries, encrypted with the password when one is given.
void makeArchive(const QString& path, const std::vector<std::pair<const char*, QByteArray>>& entries, const char* password)
{
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // An ASSERT in this helper returns from the helper alone; the calling test carries on.
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, data] : entries) {
        // With the last argument 0, libzip neither copies nor frees the bytes. It reads them in
        // zip_close, so the entries must stay alive and unchanged until then.
        zip_source_t* source = zip_source_buffer(zip, data.constData(), zip_uint64_t(data.size()), 0);
        const zip_int64_t index = zip_file_add(zip, name, source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0);
        if (password) {
            ASSERT_EQ(zip_file_set_encryption(zip, zip_uint64_t(index), ZIP_EM_AES_256, password), 0);
        }
    }
    ASSERT_EQ(zip_close(zip), 0);
}

class ScriptsTest : public ManagerTest {
protected:
    // One channel whose script is LINE.QSF, the archive (if any) embedded.
    void loadWithArchive(const QByteArray& password)
    {
        // Written anew before every load: "DELAY 1" afterwards means the archive changed nothing,
        // "DELAY 2" that its script was unpacked.
        writeFile(QStringLiteral("Scripts/LINE.QSF"), scriptFile({";QSFHeader", "DELAY 1"}));
        writeFile(QStringLiteral("DEFAULT.ZQC"), "[General]\nCOM Port=%PORT%\n[Zorq Module 0]\nScript File=LINE.QSF\n[Zip]\nEmbedded=1\nFile="
                                                     + inHome(QStringLiteral("scripts.zip")).toUtf8() + "\nPassword=" + password + "\n");
        load();
    }
    QList<QByteArray> lines(int ch) { return zorq().QVRScript->ScriptLines[ch]; }
};

TEST_F(ScriptsTest, EachChannelsScriptIsLoadedAndChecked)
{
    QByteArray badChecksum = scriptFile(GoodScript);
    // One letter of a command changes after the checksum was computed. Both texts are eight bytes
    // long, so the line structure holds and only the checksum no longer fits.
    badChecksum.replace(scrambled("RESETQVR"), scrambled("RESETQVX"));
    // The configuration below names this file as SUB\GOOD.QSF, so finding it needs both the letter
    // case and the separator to be bridged.
    writeFile(QStringLiteral("Scripts/Sub/Good.qsf"), scriptFile(GoodScript));
    writeFile(QStringLiteral("Scripts/BADCRC.QSF"), badChecksum);
    // Its checksum is computed over the misspelled header and fits, which leaves the header as the
    // only reason to refuse the file.
    writeFile(QStringLiteral("Scripts/HEADER.QSF"), scriptFile({";QSFHeadr|demo", "RESETQVR"}));
    writeFile(QStringLiteral("DEFAULT.ZQC"), "[General]\nNo of Zorq=4\nCOM Port=%PORT%\n"
                                             "[Zorq Module 0]\nScript File=SUB\\GOOD.QSF\n"
                                             "[Zorq Module 1]\nScript File=BADCRC.QSF\n"
                                             "[Zorq Module 2]\nScript File=HEADER.QSF\n"
                                             "[Zorq Module 3]\nScript File=GONE.QSF\n");
    load();

    // The header line goes, the checksum line stays for the engine.
    // The scrambled line end of the one line read comes last, too short to run.
    ASSERT_EQ(lines(0).size(), 4);
    // Of the three lines given, the header is gone: 0 is RESETQVR, 1 is DELAY 10, 2 the checksum
    // and 3 the leftover line end.
    EXPECT_EQ(lines(0)[0], "RESETQVR");
    EXPECT_TRUE(lines(0)[2].startsWith("CRC "));
    EXPECT_EQ(zorq().QVRScript->LineIndex[0], 0);
    EXPECT_EQ(record(0).GetOverrideError(), oeNone);
    // The name stays as the configuration spells it, not as the disk does.
    EXPECT_EQ(record(0).ScriptName(), "SUB\\GOOD.QSF");

    const struct {
        int channel;
        QString message;
    } failures[] = {
        {1, QStringLiteral("Invalid Script File CRC")},
        {2, QStringLiteral("Invalid Script File")},
        {3, QStringLiteral("Failed to Find Script File ") + inHome(QStringLiteral("Scripts/GONE.QSF"))},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.channel);
        EXPECT_TRUE(lines(failure.channel).isEmpty());
        EXPECT_EQ(record(failure.channel).GetOverrideError(), oeScriptError);
        EXPECT_EQ(record(failure.channel).GetCurrentErrorMessage(), failure.message);
        QString message;
        // Asking for the scripts again fails with the same message that the load left in the
        // channel's record.
        EXPECT_FALSE(zorq().GetScripts(failure.channel, message));
        EXPECT_EQ(message, failure.message);
    }
}

TEST_F(ScriptsTest, ArchiveWithTheRightPasswordReplacesTheScripts)
{
    makeArchive(inHome(QStringLiteral("scripts.zip")), {{"LINE.QSF", scriptFile({";QSFHeader", "DELAY 2"})}}, "s3cret");
    loadWithArchive("s3cret");
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    ASSERT_FALSE(lines(0).isEmpty());
    EXPECT_EQ(lines(0)[0], "DELAY 2");
}

TEST_F(ScriptsTest, ArchiveThatCannotBeUnpackedLeavesTheScriptsAsTheyWere)
{
    // In the escaping case a good LINE.QSF comes before the bad entry, so an unpacking that
    // stopped halfway would show as "DELAY 2".
    const struct {
        const char* name;
        std::vector<std::pair<const char*, QByteArray>> entries;
        const char* archivePassword;
        QByteArray configuredPassword;
        QString message;
    } cases[] = {
        {"wrong password", {{"LINE.QSF", scriptFile({";QSFHeader", "DELAY 2"})}}, "s3cret", "guess",
         QStringLiteral("Failed to extract Zip file: ")},
        {"escaping entry", {{"LINE.QSF", scriptFile({";QSFHeader", "DELAY 2"})}, {"../ESCAPED.QSF", "x"}}, nullptr, "",
         QStringLiteral("Failed to extract Zip file: ")},
        {"no archive", {}, nullptr, "", QStringLiteral("Failed to find Zip file")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one fixture, so the messages and the archive of the case before must go;
        // otherwise "no archive" would still find one.
        messages.clear();
        QFile::remove(inHome(QStringLiteral("scripts.zip")));
        if (!c.entries.empty())
            makeArchive(inHome(QStringLiteral("scripts.zip")), c.entries, c.archivePassword);
        loadWithArchive(c.configuredPassword);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].startsWith(c.message)) << messages[0].toStdString();
        if (!c.entries.empty()) {
            EXPECT_GT(messages[0].size(), c.message.size());  // and the reason
        }
        // The scripts already there are loaded.
        ASSERT_FALSE(lines(0).isEmpty());
        EXPECT_EQ(lines(0)[0], "DELAY 1");
        // Seen from the Scripts folder, "../ESCAPED.QSF" would land here in the home folder.
        EXPECT_FALSE(QFileInfo::exists(inHome(QStringLiteral("ESCAPED.QSF"))));
    }
}

}  // namespace
