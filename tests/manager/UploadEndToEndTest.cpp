// "Upload Project" from end to end: the manager on the demo's files, its
// simulated programmers without the demo collection's projects; the
// supervisor uploads it through the real uploader in a process of its own
// (only its operator's clicks are played by a stand-in); then the
// manager's production cycle programs a board from a project that only the
// upload put into the programmers' stores.
#include "ManagerFixture.h"

#include "AdoQuery.h"
#include "RegistryStore.h"
#include "files/ProjectStore.h"
#include "files/UtilsVCL.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

// The demo's files are for two programmers.
constexpr int Channels = 2;
const char* const Addresses = "01";
constexpr uint32_t UploaderTimeoutMs = 20000;

// Each channel's cycle programs the board from its programmer's own store,
// the project named as the demo's collection names it; channel 0's script
// names that collection for "Upload Project".
const QList<QByteArray> StoreCycle = {
    ";QSFHeader|Production cycle from the programmer's store",
    "SetBaseProject #DEMO.QVC#BLINKY#",
    "ResetQVR",
    "Wait STATE=WAITING",
    "TargetSense",
    "Wait STATE=CONNECTED",
    "GetUniqueId",
    "TargetAutoProg $Blinky$",
    "Wait STATE=AUTO_PROG_FINISH",
    "SetDB @STATUS=PASS",
    "GoWaitDisconnect",
    "Wait STATE=WAITDISCONNECTION",
};

class UploadEndToEndTest : public ManagerTest {
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        stopTheClock();
        // What the sanitizers find in the programs this test starts goes to
        // files that the test reads: the manager does not look at how the
        // uploader ended.
        for (const char* options : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            const QByteArray value = qgetenv(options);
            saved.emplace_back(options, value);
            qputenv(options,
                    value + (value.isEmpty() ? "" : ":")
                        + "log_path=" + QFile::encodeName(root.filePath(QStringLiteral("sanitizer"))));
        }
        for (const char* address = Addresses; *address != 0; ++address)
            bank.addProgrammer(*address);
        // The demo's configuration, collection and results database, made
        // by the demo's own maker.
        QProcess makedemo;
        makedemo.start(QStringLiteral(CORVANE_MAKEDEMO),
                       {home, QString::fromStdString(bank.portPath()), QString::number(Channels)});
        ASSERT_TRUE(makedemo.waitForFinished(60000)) << makedemo.errorString().toStdString();
        ASSERT_EQ(makedemo.exitCode(), 0) << makedemo.readAllStandardError().toStdString();
        config = QString::fromLocal8Bit(makedemo.readAllStandardOutput()).trimmed();
        QByteArray script;
        QString message;
        ASSERT_TRUE(ScrambleScript(StoreCycle, script, message)) << message.toStdString();
        for (const QString& name : {QStringLiteral("DEMO.QSF"), QStringLiteral("KISPDEMO.QSF")})
            writeFile(QStringLiteral("Scripts/") + name, script);
        // The uploader where an installation keeps it.
        const QString installed = root.filePath(QStringLiteral("install/Fendrel/Fendrel"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(installed).absolutePath()));
        ASSERT_TRUE(QFile::link(QStringLiteral(CORVANE_FENDREL_OPERATOR), installed));
        platform::RegistryStore(QStringLiteral("Software\\Corvane\\Tools"))
            .WriteString(QString(), QStringLiteral("InstallDir"), root.filePath(QStringLiteral("install")));

        load({config});
        ASSERT_TRUE(zorq().OpenComPort());
        ASSERT_TRUE(zorq().DatabaseOk);
        zorq().QVRScript->SetAutoProgram(false);
        zorq().PollingEnabled = true;
        for (const char* address = Addresses; *address != 0; ++address)
            bank.setBusyPolls(*address, 1);
    }

    // One board per channel through the manager's main timer passes with
    // auto-programming on: each board is taken off when its programmer
    // waits for that, and the run ends when every programmer senses for
    // the next board.
    void runCycles()
    {
        for (const char* address = Addresses; *address != 0; ++address)
            bank.connectTarget(*address, true);
        zorq().sbtnStartClick(&application);
        const auto waitingForNextBoard = [this] {
            for (const char* address = Addresses; *address != 0; ++address)
                if (bank.targetConnected(*address) || bank.status(*address)[2] != SensingState)
                    return false;
            return true;
        };
        for (int pass = 0; pass < 500 && !waitingForNextBoard(); ++pass) {
            zorq().timerMainTimer();
            for (const char* address = Addresses; *address != 0; ++address)
                if (bank.status(*address)[2] == WaitingForRemovalState)
                    bank.connectTarget(*address, false);
        }
        EXPECT_TRUE(waitingForNextBoard()) << "the cycles did not end";
        zorq().sbtnShutdownClick(&application);
    }

    static constexpr uint8_t SensingState = 4;
    static constexpr uint8_t WaitingForRemovalState = 37;

    // The cycles' rows in the results database: "programmer|status|project|error".
    QStringList results()
    {
        platform::AdoQuery sql(forms.dm->ado);
        sql.SetSQL(QStringLiteral("SELECT QVR, Status, AutoProgram1, Error_Message FROM ProgStatus ORDER BY Id"));
        sql.Open();
        QStringList rows;
        for (sql.First(); !sql.Eof(); sql.Next())
            rows << sql.Fields(0).AsString() + QLatin1Char('|') + sql.Fields(1).AsString() + QLatin1Char('|')
                    + sql.Fields(2).AsString() + QLatin1Char('|') + sql.Fields(3).AsString();
        return rows;
    }

    // What the uploader's stand-in operator wrote down.
    QJsonObject operatorRecord() const
    {
        QFile file(root.filePath(QStringLiteral("install/Fendrel/operator.json")));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }

    void TearDown() override
    {
        for (const auto& [name, value] : saved)
            value.isEmpty() ? qunsetenv(name) : qputenv(name, value);
        // Whatever the sanitizers reported about the programs started.
        for (const QFileInfo& report : QDir(root.path()).entryInfoList({QStringLiteral("sanitizer*")}, QDir::Files)) {
            QFile file(report.filePath());
            file.open(QIODevice::ReadOnly);
            ADD_FAILURE() << file.readAll().toStdString();
        }
        ManagerTest::TearDown();
    }

    QString config;
    std::vector<std::pair<const char*, QByteArray>> saved;
};

TEST_F(UploadEndToEndTest, TheUploadedCollectionIsWhatTheNextCyclesProgram)
{
    CollectionFile collection;
    QString message;
    ASSERT_TRUE(CollectionFile::Read(inHome(QStringLiteral("Scripts/DEMO.QVC")), collection, message)) << message.toStdString();
    ASSERT_EQ(collection.projects.size(), 3u);

    // Before the upload the programmers' stores hold no projects: the
    // cycle cannot find its project and fails.
    runCycles();
    const QString notFound = QStringLiteral("Error 3021 - The Project 'BLINKY' cannot be found in the Programmer On-Board "
                                            "Memory Store.\nFailed at script line:7\nTargetAutoProg $Blinky$");
    EXPECT_EQ(results(), QStringList({"QVR1|FAIL||" + notFound, "QVR2|FAIL||" + notFound}));
    EXPECT_EQ(bank.completedRuns('0') + bank.completedRuns('1'), 0);

    // The supervisor uploads the collection channel 0's script names. The
    // uploader runs on the real clock with the time-out the manager hands
    // it: a generous one, for a loaded machine.
    zorq().QVRScript->Coms->Timeout = UploaderTimeoutMs;
    zorq().SupervisorMode = true;
    zorq().actReblowUpdate();
    ASSERT_TRUE(zorq().actReblow->isEnabled());
    messages.clear();
    zorq().actReblow->trigger();

    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Operation: Upload Programming Projects which are referenced in the Script File\n\n"));
    const QJsonObject ran = operatorRecord();
    ASSERT_FALSE(ran.isEmpty()) << "the uploader left no record";
    // It ran with the manager's command line, walked to the upload page,
    // uploaded and was closed by its Finish button.
    const QString port = zorq().QVRScript->Coms->PortName();
    EXPECT_EQ(ran[QStringLiteral("arguments")].toVariant().toStringList(),
              QStringList({config, inHome(QStringLiteral("Scripts/DEMO.QVC")), "/COMPORT=" + port,
                           "/TIMEOUT=" + QString::number(UploaderTimeoutMs),
                           "/RETRY=" + QString::number(zorq().QVRScript->Coms->Attempts), "/ADDRESS0=0"}));
    EXPECT_EQ(
        ran[QStringLiteral("pages")].toVariant().toStringList(),
        QStringList({"tsWelcome", "tsConnect", "tsComms", "tsFirst", "tsProject", "tsProgrammer", "tsProgram", "tsFinish"}));
    EXPECT_EQ(ran[QStringLiteral("pressed")].toString(), "Up&load and Verify");
    EXPECT_EQ(ran[QStringLiteral("closed")].toString(), "yes");
    EXPECT_FALSE(ran.contains(QStringLiteral("stopped")));
    const QStringList boxes = ran[QStringLiteral("boxes")].toVariant().toStringList();
    ASSERT_EQ(boxes.size(), 1) << boxes.join(QStringLiteral("\n---\n")).toStdString();
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Operation:\t\tProject Upload and Verify\nResult:\t\tPASS\n"
                                                   "Collection Name:\tDEMO.QVC\nNumber of projects:\t3\n")))
        << boxes[0].toStdString();
    EXPECT_TRUE(ran[QStringLiteral("windows")].toArray().isEmpty());
    // Every programmer's store is the collection's body, page by page.
    for (const char* address = Addresses; *address != 0; ++address)
        for (size_t page = 0; page < collection.pages.size(); ++page) {
            const std::span<const uint8_t> expected = collection.pages[page].Data();
            ASSERT_EQ(bank.page(*address, static_cast<uint16_t>(page)), std::vector<uint8_t>(expected.begin(), expected.end()))
                << "programmer " << *address << " page " << page;
        }

    // The manager has its line back and polls again.
    EXPECT_TRUE(zorq().PortOpen);
    EXPECT_TRUE(zorq().QVRScript->Coms->Open());
    EXPECT_TRUE(zorq().PollingEnabled);
    EXPECT_TRUE(zorq().timerMain->isActive());
    EXPECT_TRUE(zorq().isVisible());

    // The same cycle now finds the uploaded project in each store and passes.
    runCycles();
    const QStringList rows = results();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows.mid(2), QStringList({"QVR1|PASS|BLINKY|", "QVR2|PASS|BLINKY|"}));
    EXPECT_EQ(bank.completedRuns('0'), 1);
    EXPECT_EQ(bank.completedRuns('1'), 1);
}

}  // namespace
