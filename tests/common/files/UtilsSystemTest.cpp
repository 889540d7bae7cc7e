/*
 * Checks two helpers that depend on the program's surroundings: FindSwitch, which looks for a
 * command-line switch, and SetDefaultScanners, which fills the barcode settings. The switch tests
 * pass an argument list directly or let the shorter overload use the running program's own. The
 * scanner tests read the settings back through RegistryStore and compare the bytes of its file
 * before and after a call, so a write that changes the file shows even where no single value is
 * checked.
 */
#include "RegistryFolder.h"
#include "RegistryStore.h"
#include "files/UtilsVCL.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(FindSwitch, MatchesTheNameBeforeTheFirstEquals)
{
    struct Case {
        QStringList arguments;
        // The name must be given in upper case, because only the argument's case is ignored; a
        // lower-case name finds nothing. The first matching argument wins.
        const char* name;
        bool found;
        // The value keeps its own case and ends at a second equals sign, so "a=b" yields "a". A
        // switch without a value gives an empty text, while a switch that is not found leaves the
        // caller's variable alone.
        const char* value;
    } cases[] = {
        {{"/readprojectsto=Db"}, "/READPROJECTSTO", true, "Db"},
        {{"/READPROJECTSTO"}, "/READPROJECTSTO", true, ""},
        {{"/ReadProjectsTo=a=b"}, "/READPROJECTSTO", true, "a"},
        {{"/READPROJECTSTO="}, "/READPROJECTSTO", true, ""},
        {{"other.ZQC", "/GETPROJECTSFROM=File.QVC", "/GETPROJECTSFROM=Second"}, "/GETPROJECTSFROM", true, "File.QVC"},
        {{"/READPROJECTSTOX=Db"}, "/READPROJECTSTO", false, "unchanged"},
        {{"READPROJECTSTO=Db"}, "/READPROJECTSTO", false, "unchanged"},
        {{"/readprojectsto=Db"}, "/readprojectsto", false, "unchanged"},
        {{}, "/READPROJECTSTO", false, "unchanged"},
    };
    for (const Case& c : cases) {
        QString value = QStringLiteral("unchanged");
        EXPECT_EQ(FindSwitch(c.arguments, QString::fromLatin1(c.name), value), c.found) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(value, QString::fromLatin1(c.value)) << c.arguments.join(' ').toStdString();
    }
}

TEST(FindSwitch, LeavesTheProgramPathOut)
{
    // The test binary's own path is argument 0 and never a switch.
    QString value = QStringLiteral("unchanged");
    const QString programPath = QCoreApplication::arguments().first();
    // The path is put into the form a switch name must have, upper case and cut at the first
    // equals sign, so it would match if argument 0 were searched.
    EXPECT_FALSE(FindSwitch(gGetWord(programPath.toUpper(), 1, QStringLiteral("=")), value));
    EXPECT_FALSE(FindSwitch(QStringLiteral("/NO-SUCH-SWITCH"), value));
    EXPECT_EQ(value, QStringLiteral("unchanged"));
}

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(SetDefaultScanners, WritesTheDefaultsOnce)
{
    // Declared before the store, so it is destroyed after it.
    RegistryFolder folder;
    SetDefaultScanners();

    platform::RegistryStore barcode(QStringLiteral("Software\\Corvane\\Barcode"));
    EXPECT_EQ(barcode.ReadInteger(QStringLiteral("Barcode Scanners"), QStringLiteral("Supported"), 0), 3);
    struct Scanner {
        const char* section;
        const char* name;
        bool sendCommand;
        bool ignoreRules;
    } scanners[] = {
        {"Scanner 0", "Welch Allyn Fixed Barcode", true, true},
        {"Scanner 1", "Welch Allyn Hand Held 232", false, true},
        {"Scanner 2", "Custom Scanner", false, false},
    };
    for (const Scanner& s : scanners) {
        const QString section = QString::fromLatin1(s.section);
        EXPECT_EQ(barcode.ReadString(section, QStringLiteral("Name"), QString()), QString::fromLatin1(s.name));
        EXPECT_EQ(barcode.ReadInteger(section, QStringLiteral("Baud"), 0), 4800);
        EXPECT_EQ(barcode.ReadInteger(section, QStringLiteral("DataBits"), 0), 8);
        EXPECT_EQ(barcode.ReadInteger(section, QStringLiteral("StopBits"), 0), 1);
        EXPECT_EQ(barcode.ReadString(section, QStringLiteral("Parity"), QString()), QStringLiteral("None"));
        EXPECT_EQ(barcode.ReadString(section, QStringLiteral("Command"), QString()), QStringLiteral("<1>"));
        EXPECT_EQ(barcode.ReadInteger(section, QStringLiteral("Ack Char"), 0), 13);
        // The fallback is the opposite of the expected value, so a missing entry fails instead of
        // passing by chance. The other reads likewise use fallbacks that differ from what they
        // expect.
        EXPECT_EQ(barcode.ReadBool(section, QStringLiteral("Send Command"), !s.sendCommand), s.sendCommand);
        // Presence is checked on its own because the custom scanner must have neither ignore
        // entry, which reading with a fallback could not prove.
        EXPECT_EQ(barcode.ValueExists(section, QStringLiteral("Ignore Bytes")), s.ignoreRules) << s.section;
        EXPECT_EQ(barcode.ValueExists(section, QStringLiteral("Ignore If")), s.ignoreRules) << s.section;
        if (s.ignoreRules) {
            EXPECT_EQ(barcode.ReadInteger(section, QStringLiteral("Ignore Bytes"), 0), 2);
            EXPECT_EQ(barcode.ReadString(section, QStringLiteral("Ignore If"), QString()), QStringLiteral("1 NR"));
        }
    }

    // The user's own settings survive a second call.
    barcode.WriteString(QStringLiteral("Scanner 2"), QStringLiteral("Name"), QStringLiteral("Line 4 scanner"));
    // Taken after the rename, so the comparison covers the user's change as well as the defaults
    // around it.
    const QByteArray before = fileBytes(barcode.fileName());
    SetDefaultScanners();
    EXPECT_EQ(fileBytes(barcode.fileName()), before);
}

TEST(SetDefaultScanners, LeavesAnExistingSetUpAlone)
{
    RegistryFolder folder;
    platform::RegistryStore barcode(QStringLiteral("Software\\Corvane\\Barcode"));
    // The count alone marks the settings as present. It is 1, not the default 3, so overwriting it
    // would change the file.
    barcode.WriteInteger(QStringLiteral("Barcode Scanners"), QStringLiteral("Supported"), 1);
    const QByteArray before = fileBytes(barcode.fileName());
    SetDefaultScanners();
    EXPECT_EQ(fileBytes(barcode.fileName()), before);
    // A newly constructed store looks for the first default section, so the answer does not rest
    // on the object that wrote the count.
    EXPECT_FALSE(platform::RegistryStore(QStringLiteral("Software\\Corvane\\Barcode")).SectionExists(QStringLiteral("Scanner 0")));
}

}  // namespace
