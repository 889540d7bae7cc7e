// The per-programmer error log with a fixed clock: one file per node and
// clock hour, its header, and the measurements read from the programmer.
#include "ManagerFixture.h"

#include "WallClock.h"
#include "link/QVRCommands.h"

#include <QLocale>
#include <map>

namespace {

// Channel 0 has node address 3, which is why the tests pass index 0 to the log call but find node
// 3 in the file names.
const QByteArray OneChannel = "[General]\nNo of Zorq=1\nCOM Port=%PORT%\nTimeout=200\nRetry=3\n"
                              "[Zorq Module 0]\nAddress=3\nScript File=NONE.QSF\n";
// Twelve columns without a closing semicolon, while each data row does end in one.
const QByteArray Header = "System Error Code;System State;Time;Firmware Version;Target Version;Pre-programming Current(mA);"
                          "Supply Current(mA);Flash Total Write Time(ms);Flash Worst Write Time(ms);EEPROM total time(ms);"
                          "EEPROM Worst time(ms);Target Total programming time(ms)\r\n";

class ErrorLogTest : public ManagerTest {
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        // The clock reads the member at each call, so a test moves time by assigning to it. The
        // lambda holds this object, so TearDown must remove it before the fixture is gone.
        platform::SetNowSource([this] { return now; });
        bank.addProgrammer('3');
        writeFile(QStringLiteral("DEFAULT.ZQC"), OneChannel);
        load();
        // A fatal failure here skips the test body, but TearDown still runs and restores clock and
        // locale.
        ASSERT_TRUE(zorq().OpenComPort());
        // These three values come from the channel record, not from the programmer, and fill their
        // columns even when it is silent.
        record(0).SetVersionNumber(QStringLiteral("Version 4.10P"));
        record(0).SetSystemErrorStatus(47);
        record(0).SetSystemStatus(1);
    }
    void TearDown() override
    {
        platform::SetNowSource({});
        QLocale::setDefault(QLocale::c());
        ManagerTest::TearDown();
    }

    QByteArray log(const QString& name)
    {
        QFile file(QDir(zorq().LogFolder).filePath(name));
        // The marker keeps an absent file distinct from an empty one in a failed comparison.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

    QDateTime now;
};

TEST_F(ErrorLogTest, OneFilePerNodeAndHour)
{
    // High byte first: 0x012C is 300 and 0x0064 is 100.
    bank.setReply('3', cmd::SUPPLY_CURRENT, {0x01, 0x2C, 0x00, 0x64});
    // Fields of 4, 4, 1, 4 and 1 bytes: 256, 255, 7, 65536 and 2. The first is the overall total,
    // which the row puts last.
    bank.setReply('3', cmd::TIME_ELAPSED, {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x07, 0x00, 0x01, 0x00, 0x00, 0x02});
    const QDate day(2026, 3, 5);
    // The last two times are seven seconds apart but on either side of the hour, so they belong in
    // different files.
    for (const QTime& time : {QTime(12, 59, 30), QTime(12, 59, 58), QTime(13, 0, 5)}) {
        now = QDateTime(day, time);
        zorq().LogToFile(0);
    }

    EXPECT_EQ(zorq().ErrorLogFileName(3, QDateTime(day, QTime(14, 20))), zorq().LogFolder + "/3 - 2 PM 05_03_2026.LOG");
    const QByteArray measurements = ";Version 4.10P;Firmware;300;100;255;7;65536;2;256;\r\n";
    // The second entry is appended without repeating the header.
    EXPECT_EQ(log(QStringLiteral("3 - 12 PM 05_03_2026.LOG")), Header + "47;1;12:59:30" + measurements + "47;1;12:59:58" + measurements);
    EXPECT_EQ(log(QStringLiteral("3 - 1 PM 05_03_2026.LOG")), Header + "47;1;13:00:05" + measurements);
}

TEST_F(ErrorLogTest, ASilentProgrammerLeavesItsColumnsEmpty)
{
    // Half past midnight also checks the 12-hour name: hour 0 is written as 12 AM.
    now = QDateTime(QDate(2026, 3, 5), QTime(0, 30, 0));
    // 100 is far above the six requests expected, so the silence cannot run out midway.
    bank.injectFault('3', {.kind = sim::Fault::Silence, .times = 100});
    // Drops earlier traffic, so the count below covers the log call alone.
    bank.clearFrames();

    zorq().LogToFile(0);

    // Eight semicolons follow the target version: one closes it and seven stand for the empty
    // measurements, keeping the columns aligned.
    EXPECT_EQ(log(QStringLiteral("3 - 12 AM 05_03_2026.LOG")), Header + "47;1;00:30:00;Version 4.10P;Firmware;;;;;;;;\r\n");
    EXPECT_EQ(record(0).GetCommsErrorStatus(), TQVRComs::ErrTimeout);
    // Retry 3: three tries of each measurement, nothing more.
    std::map<uint8_t, int> tries;
    for (const sim::Frame& frame : bank.frames())
        ++tries[frame.command];
    // Comparing the whole map also rules out any other command.
    EXPECT_EQ(tries, (std::map<uint8_t, int>{{cmd::SUPPLY_CURRENT, 3}, {cmd::TIME_ELAPSED, 3}}));
}

}  // namespace
