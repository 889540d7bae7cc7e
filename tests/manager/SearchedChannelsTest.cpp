// Channels named by the programmer search keep apart in the results: each
// records its own name in its rows, the batch report of one channel lists
// that channel's rows, and a row one channel claimed is not another's.
#include "ManagerFixture.h"

#include "AdoQuery.h"
#include "Setup.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>

namespace {

class SearchedChannelsTest : public ManagerTest {
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        for (char address : {'0', '1', '9'})
            bank.addProgrammer(address);
        // The search takes a while (every address asked, each absent one
        // waited for): the suite's first case runs it, and the others load
        // the configuration it saved, as the program does at its next start.
        if (searched_.isEmpty()) {
            writeFile(QStringLiteral("DEFAULT.ZQC"), "[General]\r\nNo of Zorq=1\r\nBatch Counting=1\r\nCOM Port=%PORT%\r\n");
            load();
            ASSERT_TRUE(zorq().OpenComPort());
            // The search runs for real; its report is a message.
            onModal = [](QDialog& window) { return window.exec(); };
            setup().btnDetect->click();
            ASSERT_EQ(zorq().QVRScript->iNumQVR, 3);
            onModal = {};
            ASSERT_TRUE(setup().Save());
            searched_ = readFile(QStringLiteral("DEFAULT.ZQC")).replace(QByteArray::fromStdString(bank.portPath()), "%PORT%");
        } else {
            writeFile(QStringLiteral("DEFAULT.ZQC"), searched_);
            load();
            ASSERT_TRUE(zorq().OpenComPort());
        }
        ASSERT_EQ(zorq().ChannelCount, 3);
        messages.clear();
    }

    // The channel's script from its first line until it ends.
    void runCycle(int channel, const QList<QByteArray>& script)
    {
        TQVRScript& engine = *zorq().QVRScript;
        engine.ScriptLines[channel] = script;
        engine.LineIndex[channel] = 0;
        for (int pass = 0; pass < 20 && engine.LineIndex[channel] < script.size(); ++pass)
            engine.ProcessScriptFile(channel);
        ASSERT_EQ(engine.LineIndex[channel], script.size()) << record(channel).GetCurrentErrorMessage().toStdString();
    }

    QStringList column(const QString& sql)
    {
        platform::AdoQuery query(forms.dm->ado);
        query.SetSQL(sql);
        query.Open();
        QStringList values;
        for (; !query.Eof(); query.Next())
            values << query.Fields(0).AsString();
        return values;
    }

    QString recordedName(int channel) { return TQVRScript::ProgrammerNameOf(record(channel).GetMachineName()); }

    // The configuration the search saved, its port as "%PORT%".
    static inline QByteArray searched_;
};

TEST_F(SearchedChannelsTest, EveryChannelRecordsItsOwnNameAndReportsItsOwnRows)
{
    ASSERT_EQ(zorq().ChannelCount, 3);
    // The node number is in the part of the name the rows record.
    const int nodes[] = {0, 1, 9};
    QStringList names;
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(record(ch).AddressNode(), nodes[ch]);
        EXPECT_TRUE(record(ch).GetMachineName().endsWith(QStringLiteral(" @address:%1").arg(nodes[ch])));
        EXPECT_TRUE(recordedName(ch).endsWith(QStringLiteral("-%1").arg(nodes[ch]))) << recordedName(ch).toStdString();
        names << recordedName(ch);
    }

    // Channel 1 programs two boards of its batch, the others one each.
    zorq().BatchPanels[1]->edBatch->setText(QStringLiteral("LOT-5"));
    for (int ch : {0, 1, 2, 1})
        runCycle(ch, {"GETUNIQUEID", "SetDB @Status=PASS"});
    EXPECT_EQ(column(QStringLiteral("SELECT QVR FROM ProgStatus ORDER BY Id")), QStringList({names[0], names[1], names[2], names[1]}));

    zorq().BatchPanels[1]->btnBatch->click();
    ASSERT_EQ(documents.size(), 1);
    QFile report(documents[0]);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QByteArray text = report.readAll();
    EXPECT_EQ(text.count("QVR:\t\t\t" + names[1].toLatin1() + "\r\n"), 2) << text.toStdString();
    EXPECT_EQ(text.count("QVR:\t\t\t"), 2);
}

TEST_F(SearchedChannelsTest, ARowOneChannelClaimedIsNotAnothers)
{
    platform::AdoQuery insert(forms.dm->ado);
    insert.SetSQL(QStringLiteral("INSERT INTO ProgStatus (barcode, Status) VALUES ('B-7', 'WAITING')"));
    insert.ExecSQL();
    TQVRScript& engine = *zorq().QVRScript;
    QString message;
    bool stay = false;
    ASSERT_TRUE(engine.ProcessLine(0, "WAIT NEWRECORD @barcode=B-7", message, stay));
    EXPECT_FALSE(stay);
    const int claimed = record(0).Id();
    EXPECT_GT(claimed, 0);

    // The row is channel 0's: channel 2 waits for a row of its own.
    ASSERT_TRUE(engine.ProcessLine(2, "WAIT NEWRECORD @barcode=B-7", message, stay));
    EXPECT_TRUE(stay);
    EXPECT_EQ(record(2).Id(), -1);
    EXPECT_EQ(column(QStringLiteral("SELECT QVR FROM ProgStatus")), QStringList{recordedName(0)});
}

TEST_F(SearchedChannelsTest, ChannelsThatRecordOneNameOrNoneCannotStartProduction)
{
    const QString unnamed = QStringLiteral("Auto Programming cannot start: QVR Module 1 has no name to record in the results.\n"
                                           "Please give each channel its own name in Setup.");
    const struct {
        const char* what;
        QStringList names;
        QString message;
    } cases[] = {
        // As a configuration from an earlier search names them: alike up to the "@".
        {"alike up to the @", {"QVR @address:0", "QVR @address:1", "QVR @address:9"},
         "Auto Programming cannot start: more than one channel records the name 'QVR' in the results.\n"
         "Please give each channel its own name in Setup."},
        {"an empty name", {"Left", "", "Right"}, unnamed},
        {"two without a name", {"Left", " @address:1", " @address:9"}, unnamed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int ch = 0; ch < 3; ++ch)
            record(ch).SetMachineName(c.names[ch]);
        messages.clear();
        zorq().sbtnStartClick(&application);
        EXPECT_FALSE(zorq().QVRScript->AutoProgram());
        EXPECT_EQ(messages, QStringList{c.message});
    }

    // Told apart, they start.
    record(0).SetMachineName(QStringLiteral("Middle @address:0"));
    record(1).SetMachineName(QStringLiteral("Left @address:1"));
    record(2).SetMachineName(QStringLiteral("Right @address:9"));
    zorq().sbtnStartClick(&application);
    EXPECT_TRUE(zorq().QVRScript->AutoProgram());
}

}  // namespace
