// Script arguments as numbers and as file names.
#include "engine/EngineFixture.h"
#include "IntConvert.h"

#include <QDir>
#include <QFile>

namespace {

// Pins down how text from a script becomes a number or a path. The parsers are checked as plain
// functions, first the strict platform conversions and then the script helpers that fall back to
// -1 or to a given default. The file lookup needs the engine fixture and real files in a temporary
// script folder, since its answer depends on the spelling on disk.
TEST(IntConvert, FollowsThePlatformRules)
{
    // An empty optional means the text is refused. Hexadecimal may fill all bits of the type, so
    // $FFFFFFFF is -1 in 32 bits and 4294967295 in 64, while decimal must stay in the signed
    // range. Leading blanks pass, trailing ones do not.
    struct Case {
        const char* text;
        std::optional<int64_t> value64;
        std::optional<int32_t> value32;
    } cases[] = {
        {"31", 31, 31},
        {"$1F", 31, 31},
        {"0x1F", 31, 31},
        {"0X1f", 31, 31},
        {"x1F", 31, 31},
        {"X1F", 31, 31},
        {"-12", -12, -12},
        {"+7", 7, 7},
        {"  42", 42, 42},
        {"$FFFFFFFF", 0xFFFFFFFFll, -1},
        {"2147483647", 2147483647, 2147483647},
        {"2147483648", 2147483648ll, std::nullopt},
        {"-2147483648", -2147483648ll, INT32_MIN},
        {"9223372036854775807", INT64_MAX, std::nullopt},
        {"9223372036854775808", std::nullopt, std::nullopt},
        {"$FFFFFFFFFFFFFFFF", -1, std::nullopt},
        {"$10000000000000000", std::nullopt, std::nullopt},
        {"12AB", std::nullopt, std::nullopt},
        {"42 ", std::nullopt, std::nullopt},
        {"0x", std::nullopt, std::nullopt},
        {"$", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {"1.5", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::TryStrToInt64(c.text), c.value64) << c.text;
        EXPECT_EQ(platform::TryStrToInt(c.text), c.value32) << c.text;
    }
}

TEST(EngineConversions, HexStringToIntAndHexToInt)
{
    // Hexadecimal needs its prefix here: "31" stays decimal 31. Text that is no number gives -1.
    EXPECT_EQ(TQVRScript::HexStringToInt("$1F"), 31);
    EXPECT_EQ(TQVRScript::HexStringToInt("0x1F"), 31);
    EXPECT_EQ(TQVRScript::HexStringToInt("31"), 31);
    EXPECT_EQ(TQVRScript::HexStringToInt("SN1"), -1);

    // Everything up to the first "0x" is dropped, the rest is hexadecimal.
    EXPECT_EQ(TQVRScript::HexToInt("ADDR=0x1F", 5), 31);
    // The last argument is the default for unreadable text. Without "0x" the text is read as it
    // stands, so "10" is ten. "0x0x1F" loses only its first prefix, and the remaining "0x1F" is no
    // plain run of hexadecimal digits, so 5 comes back.
    EXPECT_EQ(TQVRScript::HexToInt("0x10", 5), 16);
    EXPECT_EQ(TQVRScript::HexToInt("10", 5), 10);
    EXPECT_EQ(TQVRScript::HexToInt("$10", 5), 16);
    EXPECT_EQ(TQVRScript::HexToInt("0xG", 5), 5);
    EXPECT_EQ(TQVRScript::HexToInt("0x0x1F", 5), 5);
    EXPECT_EQ(TQVRScript::HexToInt("none", 5), 5);
}

TEST_F(EngineTest, GetFileNameFindsUpperCasedNamesInTheScriptFolder)
{
    const QString scripts = home.filePath(QStringLiteral("Scripts"));
    QDir(home.path()).mkpath(QStringLiteral("Scripts/Projects/Line 2"));
    for (const char* name : {"Base.qvc", "Projects/Line 2/Widget.Hex"}) {
        QFile file(scripts + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(engine->ScriptPath, scripts);

    // A match returns the spelling on disk, with backslashes taken as separators. Without a match
    // the name comes back exactly as given, backslashes included.
    struct Case {
        const char* name;
        QString resolved;
    } cases[] = {
        {"BASE.QVC", scripts + QStringLiteral("/Base.qvc")},
        {"Base.qvc", scripts + QStringLiteral("/Base.qvc")},
        {"PROJECTS\\LINE 2\\WIDGET.HEX", scripts + QStringLiteral("/Projects/Line 2/Widget.Hex")},
        {"projects/line 2/widget.hex", scripts + QStringLiteral("/Projects/Line 2/Widget.Hex")},
        {"MISSING.QVC", QStringLiteral("MISSING.QVC")},
        {"PROJECTS\\MISSING\\WIDGET.HEX", QStringLiteral("PROJECTS\\MISSING\\WIDGET.HEX")},
        // Folders are no files, whatever the case of their name.
        {"PROJECTS", QStringLiteral("PROJECTS")},
        {"Projects\\Line 2", QStringLiteral("Projects\\Line 2")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(engine->GetFileName(QString::fromLatin1(c.name)), c.resolved) << c.name;
    // The script folder is also the current folder by now. The canonical path is compared because
    // the system reports the current folder with links resolved, and the temporary folder may lie
    // behind one.
    EXPECT_EQ(QDir::currentPath(), QDir(scripts).canonicalPath());

    // An absolute name is looked for where it points.
    EXPECT_EQ(engine->GetFileName(scripts + QStringLiteral("/projects/line 2/widget.hex")),
              scripts + QStringLiteral("/Projects/Line 2/Widget.Hex"));
}

}  // namespace
