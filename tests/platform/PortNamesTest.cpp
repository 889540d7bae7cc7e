#include "PortNames.h"
#include "RegistryStore.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Points the registry stand-in at a folder of the test's own.
class RegistryFolder {
public:
    RegistryFolder() : old_(qgetenv("XDG_CONFIG_HOME")) { qputenv("XDG_CONFIG_HOME", dir_.path().toLocal8Bit()); }
    // The body runs before dir_ is destroyed and its folder deleted, so the variable is put back
    // while the folder still exists.
    ~RegistryFolder() { qputenv("XDG_CONFIG_HOME", old_); }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QByteArray old_;
};

// Without a stored entry COMn means the serial device n - 1, so com3 gives /dev/ttyS2. A stored
// entry wins: COM5 gives /dev/ttyUSB0 rather than ttyS4. Other text passes through unchanged with
// number 0, even a path that ends in COM3.
TEST(PortNames, ComNumbersMapToDevices)
{
    RegistryFolder folder;
    platform::RegistryStore(QStringLiteral("Software\\Corvane\\Ports")).WriteString(QString(), QStringLiteral("COM5"), QStringLiteral("/dev/ttyUSB0"));

    struct Case {
        const char* stored;
        const char* device;
        int number;
    } cases[] = {
        {"COM1", "/dev/ttyS0", 1},
        {"com3", "/dev/ttyS2", 3},
        {"COM5", "/dev/ttyUSB0", 5},
        {" COM5 ", "/dev/ttyUSB0", 5},
        {"/dev/ttyACM0", "/dev/ttyACM0", 0},
        {"/tmp/COM3", "/tmp/COM3", 0},
        {"COMX", "COMX", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::PortDevice(QString::fromLatin1(c.stored)), QString::fromLatin1(c.device)) << c.stored;
        EXPECT_EQ(platform::PortNumberOf(QString::fromLatin1(c.stored)), c.number) << c.stored;
    }
}

TEST(RegistryStore, KeepsSectionsAndValuesPerKey)
{
    RegistryFolder folder;
    {
        // This store goes out of scope before the next one opens the same key, so the later reads
        // show what outlived the object.
        platform::RegistryStore barcode(QStringLiteral("Software\\Corvane\\Barcode"));
        barcode.WriteInteger(QStringLiteral("Barcode Scanners"), QStringLiteral("Supported"), 3);
        barcode.WriteString(QStringLiteral("Scanner 0"), QStringLiteral("Ignore If"), QStringLiteral("1 NR"));
        barcode.WriteBool(QStringLiteral("Scanner 0"), QStringLiteral("Send Command"), true);
        // The leading Software part is dropped; the rest becomes folder and file name.
        EXPECT_EQ(barcode.fileName(), folder.path() + QStringLiteral("/Corvane/Barcode.ini"));
    }
    platform::RegistryStore again(QStringLiteral("Software\\Corvane\\Barcode"));
    EXPECT_EQ(again.ReadInteger(QStringLiteral("Barcode Scanners"), QStringLiteral("Supported"), 0), 3);
    EXPECT_EQ(again.ReadString(QStringLiteral("Scanner 0"), QStringLiteral("Ignore If"), QString()), "1 NR");
    EXPECT_TRUE(again.ReadBool(QStringLiteral("Scanner 0"), QStringLiteral("Send Command"), false));
    // Booleans are the string values "1" and "0".
    EXPECT_EQ(again.ReadString(QStringLiteral("Scanner 0"), QStringLiteral("Send Command"), QString()), "1");
    again.WriteBool(QStringLiteral("Scanner 1"), QStringLiteral("Send Command"), false);
    EXPECT_EQ(again.ReadString(QStringLiteral("Scanner 1"), QStringLiteral("Send Command"), QString()), "0");
    // The default is true, so a false result can only come from the stored "0".
    EXPECT_FALSE(again.ReadBool(QStringLiteral("Scanner 1"), QStringLiteral("Send Command"), true));
    again.EraseSection(QStringLiteral("Scanner 1"));
    EXPECT_EQ(again.ReadInteger(QStringLiteral("Scanner 1"), QStringLiteral("Baud"), 4800), 4800);
    EXPECT_TRUE(again.SectionExists(QStringLiteral("Scanner 0")));
    EXPECT_EQ(again.ReadSection(QStringLiteral("Scanner 0")), (QStringList{"Ignore If", "Send Command"}));

    again.EraseSection(QStringLiteral("Scanner 0"));
    EXPECT_FALSE(again.SectionExists(QStringLiteral("Scanner 0")));
    // Another key is another file.
    EXPECT_EQ(platform::RegistryStore(QStringLiteral("Software\\Tabrix")).ReadInteger(QStringLiteral("Barcode Scanners"), QStringLiteral("Supported"), -1), -1);
}

}  // namespace
