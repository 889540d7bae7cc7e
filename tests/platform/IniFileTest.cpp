/*
 * Runs IniFile against a private copy of an irregular ini file and compares both the values read
 * and the exact bytes left on disk. The fixture keeps the original bytes, and the expected files
 * are built by replacing snippets in them, so a change anywhere else in the file fails the
 * comparison. Small files written by the tests themselves cover line ends, failed saves and the
 * parsing of numbers.
 */
#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A file that cannot be opened gives a marker text, so it never compares equal to an empty file.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A copy of the odd fixture (duplicates, blanks, comments, mixed line ends,
// Latin-1 text, no line end at the end) to read and change.
class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = dir_.filePath(QStringLiteral("Odd.ini"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANE_TEST_DATA "/Odd.ini"), path_));
        // QFile::copy takes over the permissions of its source, so a read-only fixture would give
        // a copy that cannot be written. The write test also checks that this owner-only mode is
        // kept.
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner);
        original_ = fileBytes(path_);
    }

    // The original file with the given texts replaced.
    QByteArray originalWith(const std::initializer_list<std::pair<QByteArray, QByteArray>>& changes) const
    {
        QByteArray bytes = original_;
        for (const auto& [from, to] : changes) {
            // The replacement below changes each occurrence, so a snippet must be unique or the
            // expected bytes would differ in more places than meant. The changes apply in order,
            // each to the result of the one before.
            EXPECT_EQ(bytes.count(from), 1) << from.toStdString();
            bytes.replace(from, to);
        }
        return bytes;
    }

    QTemporaryDir dir_;
    QString path_;
    QByteArray original_;
};

TEST_F(IniFileTest, ReadsByTheProfileRules)
{
    const platform::IniFile ini(path_);
    EXPECT_EQ(ini.FileName(), path_);
    struct Case {
        const char* section;
        const char* key;
        const char* value;  // nullptr: not there
    } cases[] = {
        {"Startup", "DataPath", "/srv/data"},
        {"STARTUP", "datapath", "/srv/data"},   // the first section wins
        {"startup", "Retries", "3"},            // the first key wins
        {"Startup", "Hidden", nullptr},         // only in the duplicate section
        {"Ports", "HexValue", "$1F"},          // "  [ Ports ]  "
        {"Ports", "Empty", ""},
        {"Ports", "NoEquals", nullptr},
        {"Ports", ";Commented", nullptr},
        {"Ports", "Commented", nullptr},
        {"Ports", "spaced key", "spaced value"},  // a line ended by LF alone
        {"Ports", "Latin", "Gr\xFC\xDF" "e"},
        {"Ports", "Retries", nullptr},
        {"Tail", "Last", "1"},
        {"Missing", "Last", nullptr},
        {"", "Last", nullptr},
    };
    // The default differs from each stored value in the table, which tells an empty value from a
    // missing one: Ports/Empty reads as "", while NoEquals, a line without an equals sign, reads
    // as "default".
    for (const Case& c : cases) {
        // The table holds Latin-1 bytes. The literal for Latin is split before its last letter
        // because \xDFe would be taken as one hex escape.
        const QString section = QString::fromLatin1(c.section);
        const QString key = QString::fromLatin1(c.key);
        EXPECT_EQ(ini.ReadString(section, key, QStringLiteral("default")), c.value ? QString::fromLatin1(c.value) : QStringLiteral("default"))
            << c.section << "/" << c.key;
        EXPECT_EQ(ini.ValueExists(section, key), c.value != nullptr) << c.section << "/" << c.key;
    }

    // "$1F" is hexadecimal, 1 * 16 + 15 = 31. Text that is no integer and an empty value both give
    // the caller's default.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Ports"), QStringLiteral("HexValue"), -1), 31);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Ports"), QStringLiteral("CValue"), -1), 16);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Ports"), QStringLiteral("Negative"), -1), -42);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Ports"), QStringLiteral("Bad"), -1), -1);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Ports"), QStringLiteral("Empty"), -1), -1);
    EXPECT_EQ(ini.ReadFloat(QStringLiteral("Ports"), QStringLiteral("Ratio"), -1), 2.5);
    // Retries holds 3, so true is not limited to 1. Bad is no number and falls back to the
    // default.
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("Startup"), QStringLiteral("Retries"), false));
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("Ports"), QStringLiteral("Bad"), true));

    EXPECT_TRUE(ini.SectionExists(QStringLiteral("PORTS")));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("Empty Section")));  // no keys
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("Missing")));
    // The second [startup] is merged into the first name, and a section without keys is listed
    // here although SectionExists denies it.
    EXPECT_EQ(ini.ReadSections(), (QStringList{"Startup", "Ports", "Empty Section", "Tail"}));
    // The repeated retries key is listed once, in its first spelling, and Hidden from the second
    // [startup] does not appear.
    EXPECT_EQ(ini.ReadSection(QStringLiteral("startup")), (QStringList{"DataPath", "UseData", "Retries"}));
    EXPECT_EQ(ini.ReadSectionValues(QStringLiteral("Startup")), (QStringList{"DataPath=/srv/data", "UseData=Line4", "Retries=3"}));
    EXPECT_TRUE(ini.ReadSection(QStringLiteral("Missing")).isEmpty());
    EXPECT_EQ(fileBytes(path_), original_);
}

TEST_F(IniFileTest, WritesChangeOnlyTheirLine)
{
    platform::IniFile ini(path_);
    // Taken before the first write, because saving through a newly created file could lose the
    // mode.
    const QFile::Permissions ownerOnly = QFile::permissions(path_);
    // Names match without regard to case, but the line keeps the spelling it has in the file. Of
    // Retries=3 and retries=9 only the first changes, the one that reads use.
    ASSERT_TRUE(ini.WriteString(QStringLiteral("STARTUP"), QStringLiteral("retries"), QStringLiteral("5")));
    EXPECT_EQ(fileBytes(path_), originalWith({{"Retries=3\r\n", "Retries=5\r\n"}}));
    EXPECT_EQ(QFile::permissions(path_), ownerOnly);

    ASSERT_TRUE(ini.WriteString(QStringLiteral("ports"), QStringLiteral("SPACED KEY"), QStringLiteral("new value")));
    ASSERT_TRUE(ini.WriteInteger(QStringLiteral("Ports"), QStringLiteral("Empty"), -7));
    // The file stays Latin-1: the umlaut must be written as the single byte C4, not as the two
    // bytes of UTF-8.
    ASSERT_TRUE(ini.WriteString(QStringLiteral("Ports"), QStringLiteral("Latin"), QStringLiteral("\u00C4rger")));
    // A value never spreads over more lines.
    ASSERT_TRUE(ini.WriteString(QStringLiteral("Startup"), QStringLiteral("DataPath"), QStringLiteral("a\r\nb")));
    // The list starts from the original bytes, so it repeats the change of Retries made above.
    // Blanks before the value survive and those after it go, each line keeps its own line end, and
    // CR and LF inside a value become one space each, so "a\r\nb" is stored as "a  b".
    EXPECT_EQ(fileBytes(path_), originalWith({{"Retries=3\r\n", "Retries=5\r\n"},
                                              {"  Spaced Key  =  spaced value  \n", "  Spaced Key  =  new value\n"},
                                              {"Empty=\r\n", "Empty=-7\r\n"},
                                              {"Latin=Gr\xFC\xDF" "e\r\n", "Latin=\xC4rger\r\n"},
                                              {"DataPath = /srv/data \r\n", "DataPath = a  b\r\n"}}));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Ports"), QStringLiteral("Latin"), QString()), QStringLiteral("\u00C4rger"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Ports"), QStringLiteral("Empty"), 0), -7);
}

TEST_F(IniFileTest, AddsMissingKeysAndSections)
{
    platform::IniFile ini(path_);
    // The new line goes after the last key of the first matching section and before the blank line
    // that closes it, not into the later [startup].
    ASSERT_TRUE(ini.WriteString(QStringLiteral("startup"), QStringLiteral("NewKey"), QStringLiteral("x")));
    ASSERT_TRUE(ini.WriteString(QStringLiteral("Empty Section"), QStringLiteral("K"), QStringLiteral("v")));
    ASSERT_TRUE(ini.WriteBool(QStringLiteral("TAIL"), QStringLiteral("Flag"), false));
    ASSERT_TRUE(ini.WriteFloat(QStringLiteral("New Section"), QStringLiteral("Ratio"), 2.5));
    // The original ends in Last=1 without a line end, so one has to be added before Flag=0, or the
    // two would run together. A new section is set off by a blank line.
    EXPECT_EQ(fileBytes(path_), originalWith({{"retries=9\r\n\r\n", "retries=9\r\nNewKey=x\r\n\r\n"},
                                              {"[Empty Section]\r\n", "[Empty Section]\r\nK=v\r\n"},
                                              {"Last=1", "Last=1\r\nFlag=0\r\n\r\n[New Section]\r\nRatio=2.5\r\n"}}));
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("Tail"), QStringLiteral("Flag"), true));
    // The section counts as existing now that it holds a key.
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("Empty Section")));

    // A file of LF line ends gets LF lines; a new file gets CR LF.
    const QString unixFile = dir_.filePath(QStringLiteral("unix.ini"));
    QFile file(unixFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[A]\nx=1\n");
    file.close();
    ASSERT_TRUE(platform::IniFile(unixFile).WriteInteger(QStringLiteral("a"), QStringLiteral("y"), 2));
    EXPECT_EQ(fileBytes(unixFile), "[A]\nx=1\ny=2\n");
    const QString newFile = dir_.filePath(QStringLiteral("new.ini"));
    ASSERT_TRUE(platform::IniFile(newFile).WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("V")));
    EXPECT_EQ(fileBytes(newFile), "[S]\r\nK=V\r\n");
}

TEST_F(IniFileTest, DeletesKeysAndSectionsForGood)
{
    platform::IniFile ini(path_);
    // Both Retries=3 and retries=9 have to go; removing only the first would bring the 9 to light
    // as the new value.
    ASSERT_TRUE(ini.DeleteKey(QStringLiteral("startup"), QStringLiteral("RETRIES")));
    EXPECT_EQ(fileBytes(path_), originalWith({{"Retries=3\r\nretries=9\r\n", ""}}));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Startup"), QStringLiteral("Retries")));

    const QByteArray before = fileBytes(path_);
    // Deleting what is not there succeeds and leaves the bytes alone.
    ASSERT_TRUE(ini.DeleteKey(QStringLiteral("Startup"), QStringLiteral("Missing")));
    ASSERT_TRUE(ini.EraseSection(QStringLiteral("Missing")));
    EXPECT_EQ(fileBytes(path_), before);

    // Both sections of that name are removed, otherwise the second would take the place of the
    // first and Hidden would become readable.
    ASSERT_TRUE(ini.EraseSection(QStringLiteral("STARTUP")));
    EXPECT_EQ(fileBytes(path_), originalWith({{"[Startup]\r\nDataPath = /srv/data \r\nUseData=Line4\r\nRetries=3\r\nretries=9\r\n\r\n", ""},
                                              {"[startup]\r\nDataPath=second\r\nHidden=1\r\n", ""}}));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Startup"), QStringLiteral("Hidden")));
    EXPECT_EQ(ini.ReadSections(), (QStringList{"Ports", "Empty Section", "Tail"}));
}

TEST_F(IniFileTest, EveryObjectSeesTheFileAsItIsNow)
{
    // Created before the write, so it must not answer from values it loaded at construction.
    const platform::IniFile reader(path_);
    platform::IniFile writer(path_);
    ASSERT_TRUE(writer.WriteString(QStringLiteral("Tail"), QStringLiteral("Last"), QStringLiteral("2")));
    EXPECT_EQ(reader.ReadInteger(QStringLiteral("Tail"), QStringLiteral("Last"), 0), 2);

    // A file that cannot be saved is reported, not pretended.
    EXPECT_FALSE(platform::IniFile(dir_.filePath(QStringLiteral("no/such/folder.ini")))
                     .WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("V")));
    // A folder stands where the file should be: the write must fail without replacing it.
    const QString folder = dir_.filePath(QStringLiteral("folder.ini"));
    ASSERT_TRUE(QDir().mkdir(folder));
    EXPECT_FALSE(platform::IniFile(folder).WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("V")));
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST(IniFileNumbers, IntegersAndFloatsOfThePlatform)
{
    QTemporaryDir dir;
    platform::IniFile ini(dir.filePath(QStringLiteral("numbers.ini")));
    const QString section = QStringLiteral("N");
    const QString key = QStringLiteral("V");

    // -99 is also the default passed to ReadInteger, so a rejected text shows up as -99. Decimal
    // text must fit the signed 32-bit range, so 2147483648 is refused, while hexadecimal text may
    // fill 32 bits, so $FFFFFFFF reads as -1 and $100000000, one digit longer, is refused.
    struct IntegerCase {
        const char* text;
        int value;  // -99: not an integer
    } integers[] = {
        {"0", 0}, {"+7", 7}, {"-2147483648", INT32_MIN}, {"2147483647", INT32_MAX}, {"2147483648", -99},
        {"$FFFFFFFF", -1}, {"0x7fffffff", INT32_MAX}, {"0XaB", 0xAB}, {"-$10", -16}, {"$100000000", -99},
        {"$", -99}, {"0x", -99}, {"", -99}, {"1.5", -99}, {"12 3", -99}, {"x10", 16}, {"--1", -99}, {"0b1", -99},
    };
    for (const IntegerCase& c : integers) {
        ASSERT_TRUE(ini.WriteString(section, key, QString::fromLatin1(c.text)));
        EXPECT_EQ(ini.ReadInteger(section, key, -99), c.value) << c.text;
    }

    // Only a dot separates decimals, and the special names and hexadecimal forms that C parsers
    // accept are refused.
    struct FloatCase {
        const char* text;
        double value;  // -99: not a number
    } floats[] = {
        {"2.36", 2.36}, {"+1.5", 1.5}, {".5", 0.5}, {"-0.25", -0.25}, {"1e3", 1000}, {"7", 7},
        {"2,36", -99}, {"nan", -99}, {"inf", -99}, {"", -99}, {"1.2.3", -99}, {"0x10", -99}, {"+-1", -99},
    };
    for (const FloatCase& c : floats) {
        ASSERT_TRUE(ini.WriteString(section, key, QString::fromLatin1(c.text)));
        EXPECT_EQ(ini.ReadFloat(section, key, -99), c.value) << c.text;
    }
    // The comparison is exact, so WriteFloat must write enough digits to get the same double back;
    // six significant digits would turn 123456789.125 into 123457000.
    for (const double value : {2.36, 0.1, -1e-9, 123456789.125}) {
        ASSERT_TRUE(ini.WriteFloat(section, key, value));
        EXPECT_EQ(ini.ReadFloat(section, key, 0), value);
    }
}

}  // namespace
