// Stations on one results database on the plant's server, as a plant runs
// them: the program itself, killed, ended by the system and started again,
// under its identity or another; stations installed from one disk image
// (the same identity, the same channel names, a copy of the record of rows
// in work). What they leave in the database is read back with the
// database's own client.
#include "ManagerFixture.h"

#include "BackendFixture.h"
#include "MireloProcess.h"
#include "OdbcDrivers.h"
#include "engine/StationIdentity.h"
#include "files/UtilsVCL.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <csignal>

namespace {

const QString ProgramEnded = QStringLiteral("Operation Aborted! Mirelo ended during the cycle.");
const QString Told = QStringLiteral("Another station works on the results database under this station's identity");

// A cycle that makes its row, or claims a prepared one (and, where said,
// marks it BUSY), then works on its board for `work`.
QList<QByteArray> makesItsRow(const char* work)
{
    return {";QSFHeader", "GetUniqueId", work, work, "SetDB @STATUS=PASS"};
}

QList<QByteArray> claimsARow(const char* work, bool busy = false)
{
    QList<QByteArray> lines{";QSFHeader", "Wait NewRecord @Status=Ready"};
    if (busy)
        lines << "SetDB @STATUS=BUSY";
    return lines << work << "SetDB @STATUS=PASS";
}

// Two minutes a board, or a moment.
constexpr const char* Long = "Delay 60000";
constexpr const char* Short = "Delay 300";

class SharedIdentityTest : public ManagerTest {
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        if (database.ConnectionString().isEmpty())
            GTEST_SKIP() << "CORVANE_TEST_PG is not set: scripts/test starts a PostgreSQL server for these cases";
        if (const QString missing = OdbcDriverMissing(OdbcDriver::PostgreSQL); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        for (sim::Bank* programmers : {&bank, &otherBank}) {
            programmers->addProgrammer('0');
            programmers->addProgrammer('1');
        }
        otherHome = root.filePath(QStringLiteral("other"));
    }

    // A station's folder on its bank: the scripts of its two channels,
    // named after the station ("<name>1.QSF", "<name>2.QSF"), and its
    // configuration, with `more` in its General section. A run marks its
    // rows as held every 0.3 s.
    void writeStation(const QString& folder, const sim::Bank& programmers, const QString& name, const QList<QByteArray>& first,
                      const QList<QByteArray>& second, const QByteArray& more = {})
    {
        const QByteArray script = name.toLatin1();
        const QByteArray configuration = "[General]\nNo of Zorq=2\nCOM Port=" + QByteArray::fromStdString(programmers.portPath())
            + "\nTimeout=200\nRetry=1\nProcess Interval=50\nAutoprogram Startup=1\nConfirm Shutdown=0\n" + more
            + "\n[Zorq Module 0]\nScript File=" + script + "1.QSF\n[Zorq Module 1]\nAddress=1\nScript File=" + script
            + "2.QSF\n[DB]\nConnection=" + database.ConnectionString().toLatin1() + "\nRows Held Interval=300\n";
        QMap<QString, QByteArray> files{{QStringLiteral("DEFAULT.ZQC"), configuration}};
        QString message;
        ASSERT_TRUE(ScrambleScript(first, files[QStringLiteral("Scripts/") + name + QStringLiteral("1.QSF")], message));
        ASSERT_TRUE(ScrambleScript(second, files[QStringLiteral("Scripts/") + name + QStringLiteral("2.QSF")], message));
        for (auto file = files.cbegin(); file != files.cend(); ++file)
            ASSERT_NO_FATAL_FAILURE(writeIn(folder, file.key(), file.value()));
    }

    static void writeIn(const QString& folder, const QString& name, const QByteArray& bytes)
    {
        const QString path = QDir(folder).filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // The results table as the database's own client reads it.
    QList<QStringList> rows(const QString& sql) const { return reads.Query(sql); }
    int count(const QString& where) const
    {
        return rows(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE ") + where).value(0).value(0).toInt();
    }
    // The one value of a query.
    QString value(const QString& sql) const { return rows(sql).value(0).value(0); }
    static QString quoted(QString text) { return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\''); }

    // Rows another application prepared: "READY", serials SN-1 on.
    void prepareRows(int number) const
    {
        QStringList values;
        for (int n = 1; n <= number; ++n)
            values << QStringLiteral("('READY', 'SN-%1')").arg(n);
        rows(QStringLiteral("INSERT INTO ProgStatus (Status, barcode) VALUES ") + values.join(QStringLiteral(", ")));
    }

    // Rows no program works on any more: none is WAITING or BUSY, and no
    // READY row bears a channel's or a station's name.
    int leftInWork() const
    {
        return count(QStringLiteral("Status IN ('WAITING', 'BUSY') OR (Status = 'READY' AND (QVR IS NOT NULL OR Station IS NOT NULL))"));
    }

    // The test's own event loop runs meanwhile (its programmers).
    static void runFor(int ms)
    {
        QElapsedTimer waited;
        waited.start();
        EventsUntil([&] { return waited.elapsed() >= ms; });
    }

    bool told() const
    {
        return std::any_of(messages.begin(), messages.end(), [](const QString& text) { return text.startsWith(Told); });
    }

    TestServerDatabase database;
    mutable ClientReads reads{OdbcDriver::PostgreSQL, database.Name()};
    sim::Bank otherBank;
    QString otherHome;
};

TEST_F(SharedIdentityTest, AStationKilledAndStartedAgainClosesOnlyItsOwnRowsAndTellsOfTheOther)
{
    ASSERT_NO_FATAL_FAILURE(writeStation(home, bank, QStringLiteral("THIS"), makesItsRow(Long), makesItsRow(Long)));
    ASSERT_NO_FATAL_FAILURE(writeStation(otherHome, otherBank, QStringLiteral("OTHER"), makesItsRow("Delay 500"), makesItsRow("Delay 500")));
    const QString other = QStringLiteral("Script_Name LIKE 'OTHER%'");
    const QString mine = QStringLiteral("Script_Name LIKE 'THIS%'");
    MireloProcess otherStation;
    ASSERT_NO_FATAL_FAILURE(otherStation.Start(otherHome));
    ASSERT_TRUE(otherStation.WaitFor([&] { return count(other + QStringLiteral(" AND Status = 'PASS'")) >= 2; }))
        << "the other station programs no board";

    // This station, killed outright in the middle of two boards.
    {
        MireloProcess thisStation;
        ASSERT_NO_FATAL_FAILURE(thisStation.Start(home));
        ASSERT_TRUE(thisStation.WaitFor([&] { return count(mine + QStringLiteral(" AND Status = 'WAITING'")) == 2; }))
            << "this station began no cycle";
        ASSERT_NO_FATAL_FAILURE(thisStation.End(SIGKILL));
    }
    ASSERT_TRUE(otherStation.Running());
    const int otherPassed = count(other + QStringLiteral(" AND Status = 'PASS'"));

    // Started again while the other station goes on.
    start();
    zorq().QVRScript->StationLookMs = 200;
    EXPECT_TRUE(EventsUntil([&] {
        return count(mine + QStringLiteral(" AND Status = 'AUTO_ABORTED' AND Error_Message = ") + quoted(ProgramEnded)) == 2 && told()
            && count(other + QStringLiteral(" AND Status = 'PASS'")) >= otherPassed + 2;
    })) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(otherStation.Running());
    EXPECT_EQ(count(other + QStringLiteral(" AND Status <> 'PASS' AND Status <> 'WAITING'")), 0);
    EXPECT_EQ(count(QStringLiteral("Status = 'PASS' AND Error_Message IS NOT NULL")), 0);
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(), [](const QString& text) { return text.startsWith(Told); }), 1);

    // The other station ends its own cycles when it is ended.
    ASSERT_NO_FATAL_FAILURE(otherStation.End(SIGTERM));
    EXPECT_EQ(count(other + QStringLiteral(" AND Status = 'WAITING'")), 0);
}

// The shared-identity warning's advice, followed after a kill: the
// identity removed from the station's settings, or the station started
// from its folder under another account's settings. Either way the start
// ends the rows the killed run left, whose identity is no longer the
// station's.
TEST_F(SharedIdentityTest, AStartUnderAnotherIdentityEndsTheRowsTheKilledRunLeft)
{
    ASSERT_NO_FATAL_FAILURE(writeStation(home, bank, QStringLiteral("THIS"), makesItsRow(Long), claimsARow(Long, true)));
    prepareRows(2);
    const QByteArray settings = qgetenv("XDG_CONFIG_HOME");
    for (const bool otherAccount : {false, true}) {
        SCOPED_TRACE(otherAccount ? "another account's settings" : "the identity removed");
        qputenv("XDG_CONFIG_HOME", settings);
        const QString identity = StationIdentity();
        QString killedRun;
        {
            MireloProcess killed;
            ASSERT_NO_FATAL_FAILURE(killed.Start(home));
            ASSERT_TRUE(killed.WaitFor([&] { return count(QStringLiteral("Status IN ('WAITING', 'BUSY')")) == 2; }));
            ASSERT_NO_FATAL_FAILURE(killed.End(SIGKILL));
            killedRun = value(QStringLiteral("SELECT Station FROM ProgStatus WHERE Status = 'WAITING'"));
            ASSERT_TRUE(killedRun.startsWith(identity + QLatin1Char('#'))) << killedRun.toStdString();
        }
        if (otherAccount)
            qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("another account")).toLocal8Bit());
        else
            ASSERT_TRUE(QFile::remove(StationIdentityFile()));
        ASSERT_NE(StationIdentity(), identity);

        // Started again (here, in the test's own process). The made row
        // ends as a row the program's end cut short; the prepared row is
        // handed back, and a channel takes it again.
        start();
        EXPECT_TRUE(EventsUntil([&] {
            return count(QStringLiteral("Status = 'AUTO_ABORTED' AND Error_Message = %1 AND Station = %2").arg(quoted(ProgramEnded), quoted(killedRun))) == 1
                && count(QStringLiteral("Station = ") + quoted(killedRun)) == 1
                && count(QStringLiteral("Status IN ('WAITING', 'BUSY') AND Station LIKE %1").arg(quoted(StationIdentity() + QStringLiteral("#%")))) == 2;
        }));
        // Ended as by a signal: at the next pass.
        zorq().SystemQuit();
        EXPECT_TRUE(EventsUntil([&] { return leftInWork() == 0; }));
        closeForms();
    }
    qputenv("XDG_CONFIG_HOME", settings);
}

// Prepared rows whose cycles were cut short: by the program's end (as a
// signal ends it), and by a kill, the row's script-set status BUSY with it.
// The end hands them back at once, the next start after the kill does;
// each time the rows are as prepared, and the next claims take them.
TEST_F(SharedIdentityTest, PreparedRowsOfCutCyclesAreHandedBackAndTakenByTheNextClaims)
{
    ASSERT_NO_FATAL_FAILURE(writeStation(home, bank, QStringLiteral("THIS"), claimsARow(Long), claimsARow(Long, true)));
    // Two rows: a start after the kill has none free until it hands them back.
    prepareRows(2);
    const QString firstTwo = QStringLiteral("barcode IN ('SN-1', 'SN-2')");
    const QString asPrepared = QStringLiteral("Status = 'READY' AND QVR IS NULL AND Station IS NULL AND Script_Name IS NULL "
                                              "AND System_Status IS NULL AND Current_Line IS NULL AND ") + firstTwo;
    const auto claimedBoth = [&] { return count(QStringLiteral("QVR IS NOT NULL AND Status IN ('READY', 'BUSY') AND ") + firstTwo) == 2
                                       && count(QStringLiteral("Status = 'BUSY'")) == 1; };

    // Claimed by a run other than `lastRun`: handed back by the run before,
    // or by this start for the run it killed.
    QString lastRun;
    const auto claimedAgain = [&] {
        return claimedBoth() && value(QStringLiteral("SELECT COUNT(DISTINCT Station) FROM ProgStatus WHERE Station <> ") + quoted(lastRun)) == QLatin1String("1")
            && count(QStringLiteral("Station = ") + quoted(lastRun)) == 0;
    };
    // Ended as by a signal (here, in the test's own process), killed (the
    // program itself), then ended as by a signal again.
    for (const bool killed : {false, true, false}) {
        SCOPED_TRACE(killed ? "killed" : "ended");
        if (killed) {
            MireloProcess station;
            ASSERT_NO_FATAL_FAILURE(station.Start(home));
            ASSERT_TRUE(station.WaitFor(claimedAgain));
            lastRun = value(QStringLiteral("SELECT Station FROM ProgStatus WHERE Status = 'BUSY'"));
            ASSERT_NO_FATAL_FAILURE(station.End(SIGKILL));
            EXPECT_TRUE(claimedBoth());
            continue;
        }
        start();
        ASSERT_TRUE(EventsUntil(claimedAgain));
        lastRun = value(QStringLiteral("SELECT Station FROM ProgStatus WHERE Status = 'BUSY'"));
        zorq().SystemQuit();
        EXPECT_TRUE(EventsUntil([&] { return count(asPrepared) == 2; }));
        EXPECT_EQ(leftInWork(), 0);
        closeForms();
    }
    EXPECT_EQ(count(QStringLiteral("Status = 'READY' AND QVR IS NULL")), 2);
}

// Stations installed from one disk image work from prepared rows under
// one identity: each is told within a minute of the other's claims.
TEST_F(SharedIdentityTest, ClonesWorkingFromPreparedRowsAreTold)
{
    ASSERT_NO_FATAL_FAILURE(writeStation(home, bank, QStringLiteral("THIS"), claimsARow(Short), claimsARow(Short)));
    ASSERT_NO_FATAL_FAILURE(writeStation(otherHome, otherBank, QStringLiteral("OTHER"), claimsARow(Short), claimsARow(Short)));
    prepareRows(40);
    start();
    // Looked every two seconds here, every thirty by default.
    zorq().QVRScript->StationLookMs = 2000;
    ASSERT_TRUE(EventsUntil([&] { return count(QStringLiteral("Script_Name LIKE 'THIS%' AND Status = 'PASS'")) >= 2; }));
    ASSERT_FALSE(told());
    MireloProcess clone;
    ASSERT_NO_FATAL_FAILURE(clone.Start(otherHome));
    ASSERT_TRUE(clone.WaitFor([&] { return count(QStringLiteral("Script_Name LIKE 'OTHER%'")) >= 1; }));
    QElapsedTimer sinceClaim;
    sinceClaim.start();
    EXPECT_TRUE(EventsUntil([&] { return told(); }, 60000)) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_LT(sinceClaim.elapsed(), 60000);
    ASSERT_NO_FATAL_FAILURE(clone.End(SIGTERM));
    // Ended as by a signal: at the next pass.
    zorq().SystemQuit();
    EXPECT_TRUE(EventsUntil([&] { return leftInWork() == 0; }));
    // No serial went on two boards.
    EXPECT_EQ(count(QStringLiteral("Status = 'PASS' AND barcode IN (SELECT barcode FROM ProgStatus WHERE Status = 'PASS' "
                                   "GROUP BY barcode HAVING COUNT(*) > 1)")),
              0);
}

// A station copied from a disk image taken while rows were in work (its
// record of them copied too), started while the original works on them:
// it neither ends nor takes the original's rows; each station ends its
// own.
TEST_F(SharedIdentityTest, ACopyFromADiskImageLeavesTheOriginalsRowsInWork)
{
    ASSERT_NO_FATAL_FAILURE(writeStation(home, bank, QStringLiteral("THIS"), makesItsRow(Long), claimsARow(Long)));
    prepareRows(4);
    MireloProcess original;
    ASSERT_NO_FATAL_FAILURE(original.Start(home));
    ASSERT_TRUE(original.WaitFor([&] { return count(QStringLiteral("Status = 'WAITING'")) == 1 && count(QStringLiteral("QVR IS NOT NULL AND Status = 'READY'")) == 1; }));
    const QString originalRun = value(QStringLiteral("SELECT Station FROM ProgStatus WHERE Status = 'WAITING'"));
    const auto originalsRowsInWork = [&] {
        return count(QStringLiteral("Station = %1 AND ((Status = 'WAITING' AND QVR = 'QVR1') OR (Status = 'READY' AND QVR = 'QVR2' AND barcode = 'SN-1'))")
                         .arg(quoted(originalRun)));
    };
    ASSERT_EQ(originalsRowsInWork(), 2);

    // The image: the whole folder, record of rows in work included, put on
    // a computer of its own (its programmers on another line).
    QDirIterator files(home, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        const QString copy = QDir(otherHome).filePath(QDir(home).relativeFilePath(file));
        QDir().mkpath(QFileInfo(copy).absolutePath());
        ASSERT_TRUE(QFile::copy(file, copy));
    }
    ASSERT_TRUE(QFile::exists(QDir(otherHome).filePath(QStringLiteral("RowsInWork.json"))));
    QFile configuration(QDir(otherHome).filePath(QStringLiteral("DEFAULT.ZQC")));
    ASSERT_TRUE(configuration.open(QIODevice::ReadWrite));
    const QByteArray text = configuration.readAll().replace(QByteArray::fromStdString(bank.portPath()), QByteArray::fromStdString(otherBank.portPath()));
    configuration.resize(0);
    configuration.write(text);
    configuration.close();

    MireloProcess copy;
    ASSERT_NO_FATAL_FAILURE(copy.Start(otherHome));
    ASSERT_TRUE(copy.WaitFor([&] { return count(QStringLiteral("Station <> %1 AND Status = 'WAITING'").arg(quoted(originalRun))) == 1
                                          && count(QStringLiteral("Station <> %1 AND Status = 'READY' AND barcode = 'SN-2'").arg(quoted(originalRun))) == 1; }));
    // Watched for longer than a start watches the rows of its record.
    runFor(3000);
    EXPECT_EQ(originalsRowsInWork(), 2);
    EXPECT_TRUE(copy.Running());

    ASSERT_NO_FATAL_FAILURE(original.End(SIGTERM));
    EXPECT_EQ(count(QStringLiteral("Station = %1 AND Status = 'AUTO_ABORTED' AND Error_Message = %2").arg(quoted(originalRun), quoted(ProgramEnded))), 1);
    EXPECT_EQ(count(QStringLiteral("barcode = 'SN-1' AND Status = 'READY' AND QVR IS NULL")), 1);
    ASSERT_NO_FATAL_FAILURE(copy.End(SIGTERM));
    EXPECT_EQ(leftInWork(), 0);
}

// Two stations from one disk image, counting one batch: each one's batch
// report lists the rows it counts and not one of the other's.
TEST_F(SharedIdentityTest, TheBatchReportOfAClonedStationListsOnlyItsOwnRows)
{
    const QByteArray batch = "Batch Counting=1";
    ASSERT_NO_FATAL_FAILURE(writeStation(home, bank, QStringLiteral("SAME"), makesItsRow(Short), makesItsRow(Short), batch));
    ASSERT_NO_FATAL_FAILURE(writeStation(otherHome, otherBank, QStringLiteral("SAME"), makesItsRow(Short), makesItsRow(Short), batch));
    for (const QString& folder : {home, otherHome})
        ASSERT_NO_FATAL_FAILURE(writeIn(folder, QStringLiteral("Mirelo.INI"), "[Zorq Module 0]\r\nBatch Id=LOT-1\r\n"));
    MireloProcess clone;
    ASSERT_NO_FATAL_FAILURE(clone.Start(otherHome));
    start();
    const QString station = zorq().QVRScript->Holds.RunStation();
    ASSERT_TRUE(EventsUntil([&] {
        return count(QStringLiteral("QVR = 'QVR1' AND Batch_id = 'LOT-1' AND Status = 'PASS' AND Station = ") + quoted(station)) >= 3
            && count(QStringLiteral("QVR = 'QVR1' AND Batch_id = 'LOT-1' AND Status = 'PASS' AND Station <> ") + quoted(station)) >= 3;
    }));
    // The figures and the rows at the same moment: no pass runs between.
    documents.clear();
    zorq().BatchPanels[0]->btnBatch->click();
    ASSERT_EQ(documents.size(), 1);
    QFile report(documents[0]);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    QStringList listed;
    int tested = -1;
    for (const QByteArray& line : report.readAll().split('\n')) {
        if (line.startsWith("Database Id:"))
            listed << QString::fromLatin1(line.mid(12).trimmed());
        else if (line.startsWith("Total Tested:"))
            tested = line.mid(13).trimmed().split(' ').value(0).toInt();
    }
    EXPECT_GE(tested, 3);
    EXPECT_EQ(listed.size(), tested);
    EXPECT_EQ(rows(QStringLiteral("SELECT DISTINCT Station FROM ProgStatus WHERE Id IN (%1)").arg(listed.join(QLatin1Char(',')))),
              QList<QStringList>{{station}});
    ASSERT_NO_FATAL_FAILURE(clone.End(SIGTERM));
    // Ended as by a signal: at the next pass.
    zorq().SystemQuit();
    EXPECT_TRUE(EventsUntil([&] { return leftInWork() == 0; }));
}

}  // namespace
