/*
 * Checks what is known of each programmer type: its description, its family, its minimum version
 * and the way back from description to type. Minimum versions come from an ini file located
 * through CORVANE_HOME, with built-in defaults behind it, so the tests point that variable at
 * temporary folders. Two scope objects change the environment and the number format and put them
 * back on leaving, which keeps the tests independent of each other.
 */
#include "record/QVRInfo.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <string>

namespace {

// Sets an environment variable for the life of the object.
class EnvironmentValue {
public:
    // The old value is read before the new one is set. qgetenv returns an empty array both for an
    // unset variable and for an empty one, so had_ records which it was.
    EnvironmentValue(const char* name, const QByteArray& value) : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name))
    {
        qputenv(name_, value);
    }
    ~EnvironmentValue()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* name_;
    QByteArray old_;
    bool had_;
};

// German number formats for Qt and the C library while the object lives.
// Without a German C locale on the machine one is built for the test.
class DecimalCommaLocale {
public:
    // setlocale with a null pointer only asks for the current name. The answer is copied, since
    // later setlocale calls may overwrite the buffer it points to.
    DecimalCommaLocale() : oldQt_(QLocale()), oldC_(std::setlocale(LC_ALL, nullptr))
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        if (std::setlocale(LC_ALL, "de_DE.UTF-8"))
            return;
        // localedef compiles the locale into the temporary folder, and LOCPATH then makes the C
        // library look there. If this fails, the second setlocale changes nothing, which
        // cLibraryUsesComma lets a test find out.
        QProcess localedef;
        localedef.start(QStringLiteral("localedef"),
                        {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"), QStringLiteral("UTF-8"),
                         dir_.filePath(QStringLiteral("de_DE.UTF-8"))});
        localedef.waitForFinished(60000);
        locPath_ = std::make_unique<EnvironmentValue>("LOCPATH", dir_.path().toLocal8Bit());
        std::setlocale(LC_ALL, "de_DE.UTF-8");
    }
    ~DecimalCommaLocale()
    {
        // LOCPATH goes back first, so that the old C locale is looked up in its usual place.
        locPath_.reset();
        std::setlocale(LC_ALL, oldC_.c_str());
        QLocale::setDefault(oldQt_);
    }

    static bool cLibraryUsesComma()
    {
        char text[16];
        // Formats a number instead of asking for the locale's name, so the answer reflects what
        // printf and its relatives really do.
        std::snprintf(text, sizeof text, "%.1f", 2.5);
        return std::strcmp(text, "2,5") == 0;
    }

private:
    QLocale oldQt_;
    std::string oldC_;
    QTemporaryDir dir_;
    std::unique_ptr<EnvironmentValue> locPath_;
};

// A failed ASSERT leaves only this helper, not the calling test. The file is closed, and so
// written out, when the QFile goes out of scope.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

struct Model {
    TProgTypes type;
    const char* description;
    bool qvr3Family;
    double defaultMinVersion;
};

// The last two rows are numbers cast to the type, to show that such values get the unknown name
// and a minimum of 0 as well.
const Model Models[] = {
    {ptRQ2000A, "RQ2000A", false, 2.36},
    {ptQVR3, "QVR3 TAV1", true, 2.28},
    {ptVANTOR5, "VANTOR5", false, 2.36},
    {ptRQ2003, "RQ2003", true, 1.0},
    {ptQVR3TAV2, "QVR3 TAV2", true, 2.36},
    {ptPindle, "Pindle", false, 1.0},
    {ptRQ2009, "RQ2009", true, 1.0},
    {ptQVR4TAV1, "QVR4 TAV1", true, 1.0},
    {ptVANTOR5TAV3, "VANTOR5 TAV3", false, 2.36},
    {ptKestro, "Kestro Series I/II", true, 1.0},
    {ptKestro3, "Kestro Series III", true, 4.0},
    {ptBarcode, "Unknown Programmer", false, 0.0},
    {ptQVR, "QVR", false, 4.0},
    {ptNotKnown, "Unknown Programmer", false, 0.0},
    {TProgTypes(14), "Unknown Programmer", false, 0.0},
    {TProgTypes(200), "Unknown Programmer", false, 0.0},
};

TEST(QVRInfo, NamesFamiliesAndDefaults)
{
    QTemporaryDir dir;
    // A/B is never created, so no ini file can be found from here.
    EnvironmentValue home("CORVANE_HOME", dir.filePath(QStringLiteral("A/B")).toLocal8Bit());
    for (const Model& m : Models) {
        EXPECT_EQ(GetProgDescription(m.type), QString::fromLatin1(m.description)) << int(m.type);
        EXPECT_EQ(IsQVR3Family(m.type), m.qvr3Family) << int(m.type);
        // No Corvane.ini: the built-in minimum.
        EXPECT_EQ(GetMinVersion(m.type), m.defaultMinVersion) << int(m.type);
    }
}

TEST(QVRInfo, MinimumVersionsComeFromTheFolderAboveWithAPoint)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("A/B")));
    EnvironmentValue home("CORVANE_HOME", dir.filePath(QStringLiteral("A/B")).toLocal8Bit());
    // The file lies in A while CORVANE_HOME names A/B. Its lines vary on purpose: a lower-case key
    // with blanks around the value, a decimal comma and an empty value.
    writeFile(dir.filePath(QStringLiteral("A/Corvane.ini")),
              "[Versions]\r\n"
              "MIN_QVR3_VER=2.50\r\n"
              "min_kestro3_ver = 5.125 \r\n"
              "MIN_QVR_VER=4,5\r\n"
              "MIN_RQ2009_VER=\r\n");
    // The program's own folder is not where the file is looked for.
    writeFile(dir.filePath(QStringLiteral("A/B/Corvane.ini")), "[Versions]\r\nMIN_RQ2003_VER=9.9\r\n");

    DecimalCommaLocale german;
    if (!DecimalCommaLocale::cLibraryUsesComma())
        std::cout << "note: no German C locale could be had; only Qt's default locale uses a decimal comma\n";
    // Taken after the switch to German, to compare with the name once the versions have been read.
    const std::string cLocale = std::setlocale(LC_ALL, nullptr);

    // 2.50 from the file replaces the built-in 2.28. 2.5 and 5.125 are exact in binary, so
    // comparing for equality is sound.
    EXPECT_EQ(GetMinVersion(ptQVR3), 2.5);
    EXPECT_EQ(GetMinVersion(ptKestro3), 5.125);
    EXPECT_EQ(GetMinVersion(ptQVR), 4.0);  // "4,5" is not a version
    // An empty value falls back to the built-in minimum, as a missing key does for ptRQ2000A
    // below.
    EXPECT_EQ(GetMinVersion(ptRQ2009), 1.0);
    EXPECT_EQ(GetMinVersion(ptRQ2003), 1.0);
    EXPECT_EQ(GetMinVersion(ptRQ2000A), 2.36);
    EXPECT_EQ(GetMinVersion(ptBarcode), 0.0);
    EXPECT_EQ(GetMinVersion(ptNotKnown), 0.0);
    // The process's number format is left as it was.
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), cLocale);
    EXPECT_EQ(QLocale().decimalPoint(), QStringLiteral(","));
}

TEST(QVRInfo, DescriptionsToTypes)
{
    // Matching is exact, including case. The way back is therefore not an inverse of
    // GetProgDescription: ptPindle is described as "Pindle", which turns into ptVANTOR5, while
    // "PINDLE" gives ptPindle.
    struct Case {
        const char* description;
        TProgTypes type;
    } cases[] = {
        {"RQ2000A", ptRQ2000A}, {"RQ2000B", ptRQ2000A}, {"QVR3 TAV1", ptQVR3}, {"QVR3 TAV2", ptQVR3TAV2},
        {"VANTOR5", ptVANTOR5}, {"RQ2003", ptRQ2003}, {"PINDLE", ptPindle}, {"RQ2009", ptRQ2009},
        {"QVR4 TAV1", ptQVR4TAV1}, {"VANTOR5 TAV3", ptVANTOR5TAV3}, {"Kestro", ptKestro},
        {"Kestro Series I/II", ptKestro}, {"Kestro Series III", ptKestro3},
        // Unknown names, the display name "Pindle" and "QVR" among them.
        {"Pindle", ptVANTOR5}, {"QVR", ptVANTOR5}, {"rq2009", ptVANTOR5}, {"Unknown Programmer", ptVANTOR5},
        {"", ptVANTOR5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgDescToType(QString::fromLatin1(c.description)), c.type) << c.description;
}

}  // namespace
