// Incremental values: what a source issues and when it is used up, and that
// channels and programs drawing at the same time never get the same value.
#include "engine/IncrementalStore.h"

#include "RegistryStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

namespace {

// The helpers and the tests share this one key, with the source's name as the section.
// TakeIncrementalValue is given no key, so what define() writes reaches it only if this matches
// the key the engine draws from.
const QString Key = QStringLiteral("Software\\Corvane\\Incremental");
// Set in a child process of DrawingAtOnceNeverSharesAValue: the file it writes its values to.
constexpr const char* ChildOutput = "CORVANE_INCREMENTAL_CHILD";
// Draws made by one child. The parent makes twice as many, so the last test expects 4 * 60 = 240
// values in all.
constexpr int DrawsEach = 60;

// Stores a source, overwriting the values an earlier call left under the same name. A null format
// writes no Format value and removes none, so one already stored under that name stays.
void define(const QString& name, const QString& current, const QString& increment, const QString& max,
            const QString& format = QString())
{
    platform::RegistryStore store(Key);
    store.WriteString(name, QStringLiteral("Current Value"), current);
    store.WriteString(name, QStringLiteral("Increment"), increment);
    store.WriteString(name, QStringLiteral("Max"), max);
    if (!format.isNull())
        store.WriteString(name, QStringLiteral("Format"), format);
}

QString current(const QString& name)
{
    return platform::RegistryStore(Key).ReadString(name, QStringLiteral("Current Value"), QStringLiteral("<none>"));
}

class IncrementalStoreTest : public testing::Test {
protected:
    // Each test gets its own temporary directory, set before a store is opened. Sources defined by
    // one test are therefore absent in the next, and child processes inherit the same location
    // through the environment.
    void SetUp() override
    {
        ASSERT_TRUE(config.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    }
    void TearDown() override { qunsetenv("XDG_CONFIG_HOME"); }
    QTemporaryDir config;
};

TEST_F(IncrementalStoreTest, SourcesIssueUntilTheNextValueWouldPassMax)
{
    const QString top = QString::number(std::numeric_limits<int64_t>::max() - 1);
    // A draw issues the current value only if the step after it stays within Max. With 99996, step
    // 2 and Max 100000, 99998 still goes out because 100000 does not pass Max; then 100000 is
    // stored, and 100002 would pass it. A Max of -1 sets no limit, but the step must still fit in
    // 64 bits: the largest value less one is issued, the largest itself is not.
    struct Case {
        const char* what;
        QString current, increment, max;
        QStringList issued;  // then the source is used up, unless `endless`
        bool endless;
    } cases[] = {
        {"Max itself is never issued", "5", "1", "5", {}, false},
        {"a step of two", "99996", "2", "100000", {"99996", "99998"}, false},
        {"counting down", "10", "-1", "20", {"10", "9", "8"}, true},
        {"no limit", "0", "1", "-1", {"0", "1", "2"}, true},
        {"the end of the 64-bit range", top, "1", "-1", {top}, false},
        {"texts that are no numbers take the defaults", "x", "y", "z", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        define(QStringLiteral("INC1"), c.current, c.increment, c.max);
        for (const QString& expected : c.issued) {
            QString value;
            ASSERT_EQ(TakeIncrementalValue(true, QStringLiteral("INC1"), value), IncrementalOutcome::Issued);
            EXPECT_EQ(value, expected);
        }
        // An endless source has no used-up state to check.
        if (c.endless)
            continue;
        // A refused draw must leave both the caller's string and the stored value as they were.
        const QString stored = current(QStringLiteral("INC1"));
        QString value = QStringLiteral("untouched");
        EXPECT_EQ(TakeIncrementalValue(true, QStringLiteral("INC1"), value), IncrementalOutcome::Exhausted);
        EXPECT_EQ(value, "untouched");
        EXPECT_EQ(current(QStringLiteral("INC1")), stored);
    }

    // A source that was never defined reports the same outcome as one that is used up.
    QString value;
    EXPECT_EQ(TakeIncrementalValue(true, QStringLiteral("INC9"), value), IncrementalOutcome::Exhausted);
}

TEST_F(IncrementalStoreTest, ValuesComeThroughTheFormatAndStepOnlyWhenAsked)
{
    // The stored value is 42 throughout, which is 2A in hexadecimal. A format that does not fit
    // gives the plain decimal text, not an error.
    struct Case {
        const char* format;
        const char* value;
    } cases[] = {
        {"%06d", "000042"},
        {"SN-%04X", "SN-002A"},
        {"%d and %d", "42"},  // one integer conversion only, else the decimal text
        {"%s", "42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        define(QStringLiteral("INC2"), QStringLiteral("42"), QStringLiteral("1"), QStringLiteral("-1"),
               QString::fromLatin1(c.format));
        QString value;
        // Without the step, a second call gives the same value again and the store stays at 42.
        EXPECT_EQ(TakeIncrementalValue(false, QStringLiteral("INC2"), value), IncrementalOutcome::Issued);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(TakeIncrementalValue(false, QStringLiteral("INC2"), value), IncrementalOutcome::Issued);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(current(QStringLiteral("INC2")), "42");
    }
}

TEST_F(IncrementalStoreTest, AnEditWritesWhatChangedAndOnlyOverTheValuesItWasShown)
{
    const QString name = QStringLiteral("INC1");
    const IncrementalSettings shown = {
        {"Description", "Serial"}, {"Current Value", "1028"}, {"Increment", "1"}, {"Max", "-1"}, {"Format", "%d"},
    };
    // Copies the shown settings and replaces one, so each case differs from them in a single known
    // place.
    const auto with = [&shown](const QString& setting, const QString& value) {
        IncrementalSettings settings = shown;
        settings[setting] = value;
        return settings;
    };
    // Each draw adds 1 to 1028, so six draws leave 1034 and one leaves 1029. Only an edit of the
    // current value conflicts with such a move; an edit of Max goes through and keeps the drawn
    // 1029.
    const struct {
        const char* what;
        int drawnMeanwhile;
        IncrementalSettings edited;
        IncrementalEdit outcome;
        QString current, max;
    } cases[] = {
        {"nothing changed over a store that moved", 6, shown, IncrementalEdit::Written, "1034", "-1"},
        {"a new value over a store that stood", 0, with("Current Value", "2000"), IncrementalEdit::Written, "2000", "-1"},
        {"a new value over a store that moved", 1, with("Current Value", "2000"), IncrementalEdit::Moved, "1029", "-1"},
        {"another setting over a store that moved", 1, with("Max", "5000"), IncrementalEdit::Written, "1029", "5000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        define(name, QStringLiteral("1028"), QStringLiteral("1"), QStringLiteral("-1"), QStringLiteral("%d"));
        // define() does not write the description, and without it the store would differ from the
        // shown settings before any draw.
        platform::RegistryStore(Key).WriteString(name, QStringLiteral("Description"), QStringLiteral("Serial"));
        for (int i = 0; i < c.drawnMeanwhile; ++i) {
            QString value;
            ASSERT_EQ(TakeIncrementalValue(true, name, value), IncrementalOutcome::Issued);
        }
        // Taken after the draws and before the edit, so that an edit without changes can be
        // compared byte for byte.
        const QByteArray before = [] {
            QFile file(platform::RegistryStore(Key).fileName());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        EXPECT_EQ(EditIncrementalSource(name, shown, c.edited), c.outcome);
        EXPECT_EQ(current(name), c.current);
        EXPECT_EQ(platform::RegistryStore(Key).ReadString(name, QStringLiteral("Max"), QString()), c.max);
        if (c.edited == shown) {
            QFile file(platform::RegistryStore(Key).fileName());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), before);
        }
    }

    // A new source never lands on one that is there.
    const QString live = current(name);
    // Passing no shown settings asks for a new source. INC1 exists, so the call is refused and its
    // value stays.
    EXPECT_EQ(EditIncrementalSource(name, std::nullopt, with("Current Value", "1")), IncrementalEdit::Taken);
    EXPECT_EQ(current(name), live);
    EXPECT_EQ(EditIncrementalSource(QStringLiteral("INC2"), std::nullopt, with("Current Value", "7")), IncrementalEdit::Written);
    EXPECT_EQ(ReadIncrementalSettings(platform::RegistryStore(Key), QStringLiteral("INC2")), with("Current Value", "7"));
}

// A child process of the test below: draws its values and writes them out.
TEST(IncrementalChild, Draws)
{
    // The parent passes the output path in this variable. A normal run of all tests has none and
    // skips here.
    const QString output = qEnvironmentVariable(ChildOutput);
    if (output.isEmpty())
        GTEST_SKIP() << "runs only as a child of DrawingAtOnceNeverSharesAValue";
    QFile file(output);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (int i = 0; i < DrawsEach; ++i) {
        QString value;
        ASSERT_EQ(TakeIncrementalValue(true, QStringLiteral("INC1"), value), IncrementalOutcome::Issued);
        file.write(value.toLatin1() + '\n');
    }
}

TEST_F(IncrementalStoreTest, DrawingAtOnceNeverSharesAValue)
{
    // The source must exist before the children start, or their first draws would find it used up.
    define(QStringLiteral("INC1"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("-1"));
    QProcess children[2];
    for (int n = 0; n < 2; ++n) {
        // The copied environment carries XDG_CONFIG_HOME, which leads the children to the same
        // store as the parent.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(ChildOutput), config.filePath(QStringLiteral("child%1.txt").arg(n)));
        children[n].setProcessEnvironment(environment);
        // Starting does not wait for the child to finish, so its draws can overlap the loop below.
        children[n].start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=IncrementalChild.Draws")});
    }
    // Meanwhile two channels of this program draw in turn.
    QStringList values;
    for (int i = 0; i < 2 * DrawsEach; ++i) {
        QString value;
        ASSERT_EQ(TakeIncrementalValue(true, QStringLiteral("INC1"), value), IncrementalOutcome::Issued);
        values << value;
    }
    for (int n = 0; n < 2; ++n) {
        // The child's file is complete only once it has exited. A failed assertion in it shows as
        // a nonzero exit code.
        ASSERT_TRUE(children[n].waitForFinished(120000));
        EXPECT_EQ(children[n].exitCode(), 0) << children[n].readAll().toStdString();
        QFile file(config.filePath(QStringLiteral("child%1.txt").arg(n)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        values << QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    const int total = 4 * DrawsEach;
    EXPECT_EQ(values.size(), total);
    // A set drops duplicates, so a value drawn twice would make it smaller than 240.
    EXPECT_EQ(QSet<QString>(values.begin(), values.end()).size(), total);
    // Starting at 1, 240 steps end at 241; a lost or doubled step would end elsewhere.
    EXPECT_EQ(current(QStringLiteral("INC1")), QString::number(total + 1));
}

}  // namespace
