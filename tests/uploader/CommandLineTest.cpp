// Fendrel's command line and settings.
#include "CommandLine.h"
#include "RegistryStore.h"
#include "UploaderFixture.h"

namespace {

// Checks how Fendrel's arguments are parsed, first on the parser and its helper functions alone,
// then through a started form. The parser tests pass lists of arguments to
// FendrelCommandLine::Parse and turn the texts it returns into ports, nodes and rows. The fixture
// tests use a simulated bank for the port and show how the command line, the stored settings and
// the built-in values combine. Stored settings have to be written before start(), as their effect
// is checked on the form it returns.
TEST(FendrelCommandLine, OptionsSwitchesAndFiles)
{
    const FendrelCommandLine line = FendrelCommandLine::Parse(
        {QStringLiteral("/comport=4=5"), QStringLiteral("-TIMEOUT=9"), QStringLiteral("/TIMEOUT=750"),
         QStringLiteral("/TIMEOUT=800"), QStringLiteral("/Retry=2"), QStringLiteral("/DEBUG=trace.qvc"),
         QStringLiteral("C:\\Line 1.ZQC"), QStringLiteral("second.zqc"), QStringLiteral("-download"),
         QStringLiteral("/SHOWMIN"), QStringLiteral("/SELECTED=2,0,5"), QStringLiteral("/DontCheckProgType")});
    // Option names ignore case, and for a plain port number the text after a second "=" is
    // dropped.
    EXPECT_EQ(line.comPort, std::optional<QString>(QStringLiteral("4")));
    EXPECT_EQ(PortSettingOf(*line.comPort), QStringLiteral("COM4"));
    // -TIMEOUT=9 is passed over, because an option with a value needs the slash. Of the two that
    // remain, the first one counts.
    EXPECT_EQ(line.timeout, std::optional<QString>(QStringLiteral("750")));
    EXPECT_EQ(line.retry, std::optional<QString>(QStringLiteral("2")));
    EXPECT_EQ(line.debugFile, std::optional<QString>(QStringLiteral("trace.qvc")));
    // The debug file's extension makes it the collection to offer as well.
    EXPECT_EQ(line.collectionFile, QStringLiteral("/DEBUG=trace.qvc"));
    // For the programmer list it is the other way round: the later of the two files is taken.
    EXPECT_EQ(line.programmerListFile, QStringLiteral("second.zqc"));
    // A plain switch is accepted with a dash, unlike the options with a value.
    EXPECT_TRUE(line.download);
    EXPECT_TRUE(line.showMin);
    EXPECT_TRUE(line.dontCheckProgType);
    EXPECT_FALSE(line.address0);

    // The dash is wrong for an option with a value, and a word without a prefix is no switch.
    const FendrelCommandLine none = FendrelCommandLine::Parse({QStringLiteral("-COMPORT=3"), QStringLiteral("DOWNLOAD")});
    EXPECT_FALSE(none.comPort);
    EXPECT_FALSE(none.download);
}

TEST(FendrelCommandLine, APortGivenAsADevicePathIsNoSwitch)
{
    const FendrelCommandLine line =
        FendrelCommandLine::Parse({QStringLiteral("/COMPORT=/dev/serial/by-id/usb-X=Y"), QStringLiteral("/RETRY=1")});
    // A device path is kept whole, including its "=Y", where the plain number 4=5 was cut at the
    // second "=".
    EXPECT_EQ(line.comPort, std::optional<QString>(QStringLiteral("/dev/serial/by-id/usb-X=Y")));
    EXPECT_EQ(PortSettingOf(*line.comPort), QStringLiteral("/dev/serial/by-id/usb-X=Y"));
    EXPECT_FALSE(line.download);
    // Blanks around a port number are removed before COM is put in front.
    EXPECT_EQ(PortSettingOf(QStringLiteral(" 7 ")), QStringLiteral("COM7"));
}

TEST(FendrelCommandLine, AddressAndSelectedValues)
{
    // Digits are read as a decimal number, and a letter counts on from A = 10 to V = 31. Anything
    // else gives 0, so a refused value can't be told from node 0.
    const std::pair<const char*, int> nodes[] = {{"0", 0}, {"7", 7}, {"12", 12}, {"A", 10}, {"V", 31},
                                                 {"x", 0}, {"40", 0}, {"-1", 0}, {"", 0}};
    for (const auto& [value, node] : nodes)
        EXPECT_EQ(NodeOfAddressOption(QString::fromLatin1(value)), node) << value;
    EXPECT_EQ(SelectedRows(QStringLiteral("2,0,5")), (QList<int>{2, 0, 5}));
    // Reading stops at the first part that is no number, so the valid 3 after it is lost as well.
    EXPECT_EQ(SelectedRows(QStringLiteral("1,x,3")), (QList<int>{1}));
    EXPECT_EQ(SelectedRows(QString()), QList<int>{});
}

TEST_F(UploaderTest, SettingsComeFromTheRegistryAndTheCommandLine)
{
    sim::Bank bank;
    const QString port = QString::fromStdString(bank.portPath());
    platform::RegistryStore tools(QStringLiteral("Software\\Corvane\\Tools"));
    tools.WriteString(QStringLiteral("General"), QStringLiteral("COM Port"), port);
    tools.WriteString(QStringLiteral("General"), QStringLiteral("Timeout"), QStringLiteral("400"));
    // Neither this text nor the 19200 rates below are usable, so the test also covers bad stored
    // values.
    tools.WriteString(QStringLiteral("General"), QStringLiteral("Retry"), QStringLiteral("x"));
    tools.WriteString(QStringLiteral("General"), QStringLiteral("Baud Rate"), QStringLiteral("19200"));
    tools.WriteString(QStringLiteral("General"), QStringLiteral("Transfer Baud Rate"), QStringLiteral("19200"));

    TfFendrel& fendrel = start({QStringLiteral("/RETRY=5"), QStringLiteral("/TIMEOUT=zz")});
    const TQVRComs& link = *fendrel.Script->Coms;
    EXPECT_EQ(link.PortName(), port);
    // /TIMEOUT=zz is no number, so the stored 400 stays in force. The retry count has the opposite
    // case, a bad stored value and a good option.
    EXPECT_EQ(link.Timeout, 400u);
    EXPECT_EQ(link.Attempts, 5);
    // The stored 19200 is not taken over, and the link runs at 38400.
    EXPECT_EQ(link.Baud(), 38400);
    EXPECT_EQ(fendrel.coTransferBaud->currentIndex(), -1);
    EXPECT_EQ(fendrel.Script->iNumQVR, 0);
    EXPECT_TRUE(fendrel.Script->UploaderHost);
    // The panels exist for all channels, even though no programmer is listed.
    for (int QVR = 0; QVR < TQVRScript::MaxChannels; ++QVR)
        ASSERT_NE(fendrel.Script->StatusPanels[QVR], nullptr);

    // Closing stores the transfer rate, 38400 for none chosen.
    fendrel.FormClose();
    // Closing thus replaces the unusable 19200 in the store.
    EXPECT_EQ(tools.ReadString(QStringLiteral("General"), QStringLiteral("Transfer Baud Rate"), QString()),
              QStringLiteral("38400"));
    // The bad values were passed over without a message to the user.
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(UploaderTest, OneProgrammerAtTheManagersAddress)
{
    sim::Bank bank;
    bank.addProgrammer('A');
    bank.setSerialNumber('A', 4711);
    TfFendrel& fendrel = start({QStringLiteral("/COMPORT=") + QString::fromStdString(bank.portPath()),
                                QStringLiteral("/ADDRESS0=A"), QStringLiteral("/TIMEOUT=300")});
    ASSERT_EQ(fendrel.Script->iNumQVR, 1);
    // The bank addresses its programmers by character, the panel by number: 'A' is node 10.
    EXPECT_EQ(fendrel.Script->StatusPanels[0]->AddressNode(), 10);
    EXPECT_EQ(fendrel.sgProgrammers->item(0, 3)->text(), QStringLiteral("4711"));
    EXPECT_EQ(fendrel.grProgrammers->title(), QStringLiteral("Attached programmer details"));
}

}  // namespace
