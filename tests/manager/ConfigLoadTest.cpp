// The configuration load on a table of files, and the comparison of the
// working copy with the saved configuration.
#include "ManagerFixture.h"

#include "IniFile.h"
#include "ZorqMain.h"

#include <QCheckBox>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>

namespace {

// One row pairs the text of a configuration file with what the load must make of it. An absent
// file and an empty one are separate cases, so the text is optional rather than just empty.
struct LoadCase {
    const char* name;
    // The configuration DEFAULT.ZQC; none: the file is missing.
    std::optional<QByteArray> configuration;
    int channels;
    int processInterval;
    // Whole number expected in both places that hold the timeout. A fraction is cut off, not
    // rounded: 250.7 in the file gives 250.
    int linkTimeout;
    // Only the first character is compared, so this must not be empty.
    QString address1;
    bool channel0Enabled;
    int channel0Node;
    // The one message about the configuration's unusable values: each line
    // after the first must hold all of its parts.
    std::vector<QStringList> problems;
    // Other messages, each holding all of its parts.
    std::vector<QStringList> messages;
    // The working copy equals the saved file after the load.
    bool unchanged;
};

TEST_F(ManagerTest, TheConfigurationLoadFillsTheLiveSettings)
{
    // In "odd values" an interval of 20 and a count of 40 are replaced by 333 and 1, each with a
    // warning line. Two entries pass without one: Timeout=250.7 becomes 250, and Enabled=enabled
    // simply leaves the channel off, because the word must match in case. The problems stand in
    // the order they are reported, not in file order: Tray comes before Process Interval here
    // though it follows it in the file.
    const LoadCase cases[] = {
        {"empty", QByteArray(), 1, 333, 100, "F", true, 0, {}, {}, false},
        {"defaults", QByteArray("[General]\r\nNo of Zorq=1\r\nTimeout=100\r\nProcess Interval=333\r\nRetry=3\r\n"
                                "[Barcode]\r\nAddress1=F\r\nAddress2=E\r\n[Zorq Module 0]\r\nEnabled=Enabled\r\n"),
         1, 333, 100, "F", true, 0, {}, {}, true},
        {"odd values", QByteArray("[General]\nNo of Zorq=40\nTimeout=250.7\nProcess Interval=20\nRetry=three\nTray=yes\n"
                                  "COM Port=\n[Barcode]\nAddress1=\n[Zorq Module 0]\nEnabled=enabled\nAddress=500\n"),
         1, 333, 250, "F", false, 0,
         {{"[General]", "\"No of Zorq\"", "\"40\"", "\"1\""},
          {"[General]", "\"Tray\"", "\"yes\"", "\"0\""},
          // An empty port would quietly be another device.
          {"[General]", "\"COM Port\"", "\"\"", "\"COM1\""},
          {"[General]", "\"Process Interval\"", "\"20\"", "\"333\""},
          {"[General]", "\"Retry\"", "\"three\"", "\"3\""},
          {"[Barcode]", "\"Address1\"", "\"\"", "\"F\""},
          {"[Zorq Module 0]", "\"Address\"", "\"500\"", "\"0\""}},
         {}, false},
        {"not a number", QByteArray("[General]\nNo of Zorq=two\nTimeout=fast\n[Zorq Module 0]\nAddress=7\n"), 1, 333, 100,
         "F", true, 7,
         {{"[General]", "\"No of Zorq\"", "\"two\"", "\"1\""}, {"[General]", "\"Timeout\"", "\"fast\"", "\"100\""}},
         {}, false},
        {"missing", std::nullopt, 1, 333, 100, "F", true, 0, {},
         {{"Failed to open specified configuration file '", "DEFAULT.ZQC', nowing opening default!"}}, false},
    };
    int caseNumber = 0;
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate home name per row keeps files of an earlier row out of the next one;
        // "missing" depends on finding no DEFAULT.ZQC.
        useHome(QStringLiteral("case%1").arg(caseNumber++));
        messages.clear();
        // The test is for a present value, not for content, so the "empty" row still writes a file
        // of zero bytes.
        if (c.configuration)
            writeFile(QStringLiteral("DEFAULT.ZQC"), *c.configuration);

        load();

        // However many values are unusable, they add one message: seven problems in "odd values"
        // still give 0 + 1 = 1, and "missing" gives 1 + 0 = 1.
        const int expected = int(c.messages.size()) + (c.problems.empty() ? 0 : 1);
        // A fatal check, since the loops below index the list and take its last entry.
        ASSERT_EQ(messages.size(), expected) << messages.join(QLatin1Char('\n')).toStdString();
        // Other messages are expected first and in table order, which leaves the warning about
        // values as the last one.
        for (size_t i = 0; i < c.messages.size(); ++i) {
            for (const QString& part : c.messages[i]) {
                EXPECT_TRUE(messages[int(i)].contains(part)) << messages[int(i)].toStdString() << " lacks " << part.toStdString();
            }
        }
        if (!c.problems.empty()) {
            // One warning for the whole file, a line per value.
            const QStringList lines = messages.last().split(QLatin1Char('\n'));
            // The heading line adds one, so seven problems need eight lines. It is fatal because
            // the loop reads up to the last of them.
            ASSERT_EQ(lines.size(), int(c.problems.size()) + 1) << messages.last().toStdString();
            for (size_t i = 0; i < c.problems.size(); ++i) {
                const QString& line = lines[int(i) + 1];
                // Each line repeats the full path of the file, so it can be understood without the
                // heading.
                EXPECT_TRUE(line.startsWith(inHome(QStringLiteral("DEFAULT.ZQC")))) << line.toStdString();
                for (const QString& part : c.problems[i])
                    EXPECT_TRUE(line.contains(part)) << line.toStdString() << " lacks " << part.toStdString();
            }
        }

        // The channel count is held in three places, the main form, the script object and the rows
        // of the setup grid, and they must agree after a load.
        EXPECT_EQ(zorq().ChannelCount, c.channels);
        EXPECT_EQ(zorq().QVRScript->iNumQVR, c.channels);
        EXPECT_EQ(setup().sgZorq->rowCount(), c.channels);
        EXPECT_EQ(zorq().timerMain->interval(), c.processInterval);
        EXPECT_EQ(zorq().LinkTimeout, c.linkTimeout);
        EXPECT_EQ(zorq().QVRScript->Coms->Timeout, uint32_t(c.linkTimeout));
        // The same in each row: "Retry=three" and an absent key both end at 3.
        EXPECT_EQ(zorq().QVRScript->Coms->Attempts, 3);
        EXPECT_EQ(zorq().QVRScript->MultiplexerAddress1, c.address1.toLatin1().at(0));
        EXPECT_EQ(zorq().QVRScript->MultiplexerAddress2, 'E');
        // Without an Enabled key the channel is on, as "empty" shows.
        EXPECT_EQ(record(0).Enabled(), c.channel0Enabled);
        EXPECT_EQ(record(0).AddressNode(), c.channel0Node);
        EXPECT_EQ(record(0).GetMachineName(), "QVR1");
        EXPECT_EQ(setup().sgZorq->item(0, 4)->text(), "Default.qsf");
        EXPECT_EQ(zorq().QVRScript->ScriptPath, inHome(QStringLiteral("Scripts")));
        EXPECT_TRUE(setup().chConfirmShutdown->isChecked());
        EXPECT_TRUE(setup().chBarcode->isChecked());
        EXPECT_FALSE(setup().UseFixedScanner());
        EXPECT_FALSE(zorq().BatchCounting);
        // No row names a database, so this relies on the default one being made during the load.
        EXPECT_TRUE(zorq().DatabaseOk);
        // The channel count is in the working copy whatever the file said.
        const platform::IniFile working(inHome(QStringLiteral("DEFAULT.ZQ~")));
        // The empty fallback makes an absent key fail the comparison instead of passing as a
        // default.
        EXPECT_EQ(working.ReadString(QStringLiteral("General"), QStringLiteral("No of Zorq"), QString()), QString::number(c.channels));
        // The argument is the path without extension. The "empty" row counts as changed because
        // the working copy has gained the channel count that the saved file lacks.
        EXPECT_EQ(TfZorq::DataChanged(inHome(QStringLiteral("DEFAULT"))), !c.unchanged);
        // The program's INI file points at the configuration in use.
        if (!c.configuration) {
            // The load itself must have made the file, since this row wrote none.
            EXPECT_TRUE(QFileInfo::exists(inHome(QStringLiteral("DEFAULT.ZQC"))));
            const platform::IniFile program(inHome(QStringLiteral("Mirelo.INI")));
            EXPECT_EQ(program.ReadString(QStringLiteral("Startup"), QStringLiteral("DataPath"), QString()), home + '/');
            EXPECT_EQ(program.ReadString(QStringLiteral("Startup"), QStringLiteral("UseData"), QString()), "DEFAULT");
        }
    }
}

TEST_F(ManagerTest, AMissingConfigurationFallsBackToTheDefaultBesideTheProgram)
{
    // The program's INI file names a line configuration that is gone; a
    // default with two channels is there.
    writeFile(QStringLiteral("Mirelo.INI"), "[Startup]\r\nDataPath=" + home.toUtf8() + "/lines/\r\nUseData=LINE2\r\n");
    // Two channels tell this file apart from the built-in default of one.
    writeFile(QStringLiteral("DEFAULT.ZQC"), "[General]\r\nNo of Zorq=2\r\n");

    load();

    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], "Failed to open specified configuration file '" + home + "/lines/LINE2.ZQC', nowing opening default!");
    EXPECT_EQ(zorq().ChannelCount, 2);
    // The folder has to move along with the name, from lines/ back to the home; otherwise the next
    // start would look for DEFAULT in the wrong place.
    EXPECT_EQ(zorq().DataPath, home + '/');
    EXPECT_EQ(zorq().UseData, "DEFAULT");
    EXPECT_EQ(zorq().windowTitle(), "Mirelo - " + home + "/DEFAULT.ZQC");
    const platform::IniFile program(inHome(QStringLiteral("Mirelo.INI")));
    EXPECT_EQ(program.ReadString(QStringLiteral("Startup"), QStringLiteral("UseData"), QString()), "DEFAULT");

    // A configuration named on the command line wins over the INI file:
    // its base name is the part before the first dot.
    writeFile(QStringLiteral("lines/Line3.ZQC"), "[General]\r\nNo of Zorq=4\r\n");
    // The counts 4 and 9 show which file was opened. The argument names Line3.old.ZQC, but the
    // base name is cut to Line3, so Line3.ZQC is read and 4 is expected.
    writeFile(QStringLiteral("lines/Line3.old.ZQC"), "[General]\r\nNo of Zorq=9\r\n");
    messages.clear();
    load({inHome(QStringLiteral("lines/Line3.old.ZQC"))});
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(zorq().UseData, "Line3");
    EXPECT_EQ(zorq().ChannelCount, 4);
}

// The table covers the comparison on hand-written files; the second half follows it through a real
// load, edit and save.
TEST_F(ManagerTest, DataChangedComparesTheWorkingCopyLineByLine)
{
    struct Case {
        const char* name;
        // No value means that the file does not exist. With either of the two absent there is
        // nothing to compare, and the result is "not changed".
        std::optional<QByteArray> saved;
        std::optional<QByteArray> working;
        bool changed;
    } cases[] = {
        {"same lines", "[General]\r\nName=QVR1\r\n", "[General]\r\nName=QVR1\r\n", false},
        {"same lines, other line ends", "[General]\r\nName=QVR1\r\n", "[General]\nName=QVR1", false},
        {"a value changed", "[General]\r\nName=QVR1\r\n", "[General]\r\nName=QVR2\r\n", true},
        {"only the case changed", "[General]\r\nName=QVR1\r\n", "[General]\r\nName=qvr1\r\n", true},
        {"a line added", "[General]\r\nName=QVR1\r\n", "[General]\r\nName=QVR1\r\nTray=1\r\n", true},
        {"no working copy", "[General]\r\n", std::nullopt, false},
        {"no saved file", std::nullopt, "[General]\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows share one home and one name, so both files go first. Otherwise "no working copy"
        // would find the one left by "a line added" and report a change.
        QFile::remove(inHome(QStringLiteral("LINE.ZQC")));
        QFile::remove(inHome(QStringLiteral("LINE.ZQ~")));
        if (c.saved)
            writeFile(QStringLiteral("LINE.ZQC"), *c.saved);
        if (c.working)
            writeFile(QStringLiteral("LINE.ZQ~"), *c.working);
        EXPECT_EQ(TfZorq::DataChanged(inHome(QStringLiteral("LINE"))), c.changed);
    }

    // After a load the two agree; an edit of the working copy shows, and
    // saving it over the configuration makes them agree again.
    writeFile(QStringLiteral("DEFAULT.ZQC"), "[General]\r\nNo of Zorq=2\r\nTray=0\r\n");
    load();
    const QString base = inHome(QStringLiteral("DEFAULT"));
    EXPECT_FALSE(TfZorq::DataChanged(base));
    // DataChanged is static and gets only a path, so the edit must have reached the file on disk
    // by the time of the next check.
    zorq().ConfigIni->WriteBool(QStringLiteral("General"), QStringLiteral("Tray"), true);
    EXPECT_TRUE(TfZorq::DataChanged(base));
    writeFile(QStringLiteral("DEFAULT.ZQC"), readFile(QStringLiteral("DEFAULT.ZQ~")));
    EXPECT_FALSE(TfZorq::DataChanged(base));
}

TEST_F(ManagerTest, OnlyTheDefaultResultsDatabaseIsMadeWithoutAsking)
{
    // A mistyped path must not lead production into a new, empty database.
    const QString typo = inHome(QStringLiteral("DB/ac_mirleo.db"));
    // The value holds equals signs of its own, so the key must end at the first one for the path
    // to arrive whole.
    writeFile(QStringLiteral("DEFAULT.ZQC"), "[DB]\nConnection=Provider=SQLite;Data Source=" + typo.toUtf8() + "\n");
    load();
    EXPECT_FALSE(zorq().DatabaseOk);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Unable to open database connection.\n\n")) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(typo)) << messages[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(typo));
    // Nor may the load quietly fall back to the default database.
    EXPECT_FALSE(QFileInfo::exists(inHome(QStringLiteral("DB/ac_mirelo.db"))));
    EXPECT_EQ(zorq().panInfo->text(), "Failed to open DB connection");

    // The default database, named or not, is made on first use.
    for (const QByteArray& config : {QByteArray(), "[DB]\nConnection=Provider=SQLite;Data Source=" + DefaultDatabasePath().toUtf8() + "\n"}) {
        // Removed before each pass, so that its existence afterwards proves this load made it.
        QFile::remove(DefaultDatabasePath());
        writeFile(QStringLiteral("DEFAULT.ZQC"), config);
        messages.clear();
        load();
        EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(zorq().DatabaseOk);
        EXPECT_TRUE(QFileInfo::exists(DefaultDatabasePath()));
    }
}

}  // namespace
