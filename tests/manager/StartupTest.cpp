// The start-up sequence against the simulated programmers: with a results
// database it greets the bank and starts polling; without one it leaves the
// programmers alone.
#include "ManagerFixture.h"

#include "link/QVRCommands.h"

#include <QFileInfo>
#include <QLabel>
#include <QScrollArea>

namespace {

using Bytes = std::vector<uint8_t>;

// Three channels on the bank, the middle one switched off, on a new
// SQLite results database in the base folder's default place.
const QByteArray ThreeChannels = R"([General]
No of Zorq=3
COM Port=%PORT%
Clear at Startup=1
Timeout=250
Retry=2
[Zorq Module 0]
Name=Left
[Zorq Module 1]
Name=Middle
Address=1
Enabled=Disabled
[Zorq Module 2]
Name=Right
Address=2
)";

TEST_F(ManagerTest, StartupGreetsTheBankAndStartsPolling)
{
    for (char address : {'0', '1', '2'})
        bank.addProgrammer(address);
    writeFile(QStringLiteral("DEFAULT.ZQC"), ThreeChannels);

    start();

    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(zorq().DatabaseOk);
    EXPECT_TRUE(QFileInfo::exists(inHome(QStringLiteral("DB/ac_mirelo.db"))));

    // A broadcast clear of errors, a broadcast reset, then the version of
    // each enabled programmer in channel order.
    const std::vector<sim::Frame> frames = bank.frames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].address, ';');
    EXPECT_EQ(frames[0].command, cmd::RESET_ERRORS);
    EXPECT_EQ(frames[1].address, ';');
    EXPECT_EQ(frames[1].command, cmd::RESET_QVR);
    EXPECT_EQ(frames[1].data, (Bytes{0xAA, 0x55}));
    EXPECT_EQ(frames[2].address, '0');
    EXPECT_EQ(frames[2].command, cmd::VERSION);
    EXPECT_EQ(frames[3].address, '2');
    EXPECT_EQ(frames[3].command, cmd::VERSION);
    EXPECT_EQ(record(0).GetVersionNumber(), "Version 4.10P");
    EXPECT_EQ(record(1).GetVersionNumber(), "");
    EXPECT_EQ(record(2).GetVersionNumber(), "Version 4.10P");

    // Polling runs at the configured pace; auto-programming stays off.
    EXPECT_TRUE(zorq().timerMain->isActive());
    EXPECT_EQ(zorq().timerMain->interval(), 333);
    EXPECT_TRUE(zorq().timerFlash->isActive());
    EXPECT_FALSE(zorq().timerStartup->isActive());
    EXPECT_TRUE(zorq().PollingEnabled);
    EXPECT_TRUE(zorq().PortOpen);
    EXPECT_FALSE(zorq().StartingUp);
    EXPECT_FALSE(zorq().QVRScript->AutoProgram());
    EXPECT_EQ(zorq().StatusText(2), "Production Mode");
    EXPECT_EQ(zorq().StatusText(3), "Auto Programming Stopped!");
    // The one short try of the start-up is over: the configured ones are back.
    EXPECT_EQ(zorq().QVRScript->Coms->Attempts, 2);
    EXPECT_EQ(zorq().QVRScript->Coms->Timeout, 250u);
    EXPECT_EQ(zorq().windowTitle(), "Mirelo - " + inHome(QStringLiteral("DEFAULT.ZQC")));
    EXPECT_TRUE(forms.fSplash->isHidden());

    // The tiles of the three channels in use stand in a row, over the
    // information panel; the other 29 exist but are hidden.
    EXPECT_FALSE(zorq().scrMain->isHidden());
    for (int channel = 0; channel < TfZorq::MaxChannels; ++channel) {
        SCOPED_TRACE(channel);
        ASSERT_NE(zorq().Tiles[channel], nullptr);
        EXPECT_EQ(zorq().QVRScript->StatusPanels[channel], &record(channel));
        EXPECT_EQ(zorq().Tiles[channel]->isHidden(), channel >= 3);
    }
    EXPECT_EQ(record(0).GetMachineName(), "Left");
    EXPECT_EQ(record(1).GetMachineName(), "Middle");
    EXPECT_EQ(record(2).GetMachineName(), "Right");
    EXPECT_EQ(record(2).AddressChar(), '2');
    EXPECT_TRUE(record(0).Enabled());
    EXPECT_FALSE(record(1).Enabled());
    EXPECT_EQ(zorq().Tiles[2]->geometry(), QRect(370, 0, 185, 245));
}

TEST_F(ManagerTest, StartupWithoutDatabaseLeavesTheProgrammersAlone)
{
    bank.addProgrammer('0');
    // Nothing listens on port 1; the password must never be shown.
    writeFile(QStringLiteral("DEFAULT.ZQC"), R"([General]
COM Port=%PORT%
Clear at Startup=1
Autoprogram Startup=1
[DB]
Connection=Provider=PostgreSQL;Server=127.0.0.1;Port=1;Database=results;User ID=station;Password=Secret-77
)");

    start();

    EXPECT_FALSE(zorq().DatabaseOk);
    EXPECT_TRUE(bank.received().empty());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Unable to open database connection.\n\n")) << messages[0].toStdString();
    EXPECT_FALSE(messages[0].contains("Secret-77"));
    EXPECT_EQ(zorq().panInfo->text(), "Failed to open DB connection");
    EXPECT_TRUE(zorq().scrMain->isHidden());
    EXPECT_FALSE(zorq().timerMain->isActive());
    EXPECT_FALSE(zorq().PollingEnabled);
    EXPECT_FALSE(zorq().PortOpen);
    EXPECT_FALSE(zorq().QVRScript->AutoProgram());
    EXPECT_EQ(zorq().StatusText(3), "Network Shutdown");
    EXPECT_TRUE(forms.fSplash->isHidden());
    // The working copy holds the password: only its owner may read it.
    const QFile::Permissions others = QFileDevice::ReadGroup | QFileDevice::ReadOther;
    EXPECT_EQ(QFileInfo(inHome(QStringLiteral("DEFAULT.ZQ~"))).permissions() & others, QFile::Permissions());
}

}  // namespace
