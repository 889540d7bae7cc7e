// The device list against libraries that the simulator's library writer
// makes: loading in name order, refusing faulty and duplicating libraries,
// the tree per programmer model and the device report.
#include "DeviceLibraryBuilder.h"
#include "Dialogs.h"
#include "ProjectBuilder.h"
#include "WallClock.h"
#include "files/DeviceList.h"
#include "files/DeviceTree.h"
#include "files/UtilsVCL.h"
#include "launch/FileVersionText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Bit n of `models` stands for one programmer model, so the default of 1 supports ptRQ2000A alone,
// and 0 makes a device that loads but appears in no model's tree.
sim::Device device(uint16_t id, const std::string& name, uint32_t models = 1, uint16_t sortKey = 0)
{
    return {.id = id, .sortKey = sortKey, .manufacturer = "Atmel", .group = "AVR", .family = "ATtiny", .name = name,
            .version = "1.0", .programmerTypes = models};
}

// The fixed version and text come back as the last two parts of GetLibrary's answer, which joins
// file name, description, version and text with bars: "a.lib|Test devices|2.01|more".
sim::DeviceLibrary library(std::vector<sim::Device> devices, const std::string& description = "Test devices")
{
    return {.description = description, .version = "2.01", .text = "more", .devices = std::move(devices)};
}

// `count` devices with ids from `firstId`.
sim::DeviceLibrary numbered(uint16_t firstId, int count)
{
    // Ids and names run together, so a device's name tells its place: numbered(2001, 400) ends
    // with id 2400, named "D2400". The names differ from one another as long as the ids do.
    sim::DeviceLibrary lib = library({});
    for (int i = 0; i < count; ++i)
        lib.devices.push_back(device(uint16_t(firstId + i), "D" + std::to_string(firstId + i)));
    return lib;
}

// Every test gets a temporary program folder with an empty Lib folder in it, and TDeviceList is
// given the program folder, not Lib. The list loads in its constructor, so a test writes its
// libraries first and then makes the list. Error dialogs end up in `messages`, where their number,
// order and wording can be checked.
class DeviceListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Lib")));
        // The handler answers OK itself, so no test waits for a user, and a dialog of another type
        // than Error fails the test. It holds `this`, which is why TearDown has to take it away
        // before the fixture is gone.
        platform::SetDialogHandler([this](platform::DialogRequest& request) {
            EXPECT_EQ(request.type, platform::DialogType::Error) << request.text.toStdString();
            messages << request.text;
            return platform::mbOK;
        });
    }
    void TearDown() override { platform::SetDialogHandler({}); }

    QString libPath(const QString& name) const { return folder.filePath(QStringLiteral("Lib/") + name); }

    // Faults are put in by the library writer while it makes the file, so a faulty library differs
    // from a good one only in what the case asks for. Without `faults` the file is a good one. A
    // second write under the same name is meant to stand for a new file.
    void write(const QString& name, const sim::DeviceLibrary& lib, const sim::LibraryFaults& faults = {})
    {
        sim::writeFile(libPath(name).toStdString(), sim::deviceLibraryFile(lib, ScrambleKey, faults));
    }

    // Names come in index order, which runs on from one library to the next, so comparing this
    // list checks both the load order and that nothing of a refused library stayed behind.
    QStringList deviceNames(const TDeviceList& list) const
    {
        QStringList names;
        for (int i = 0; i < list.DeviceCount(); ++i)
            names << list.DeviceName(i);
        return names;
    }

    QTemporaryDir folder;
    // Texts in the order they were shown, including those from the list's constructor. Tests that
    // check a later step clear it first.
    QStringList messages;
};

TEST_F(DeviceListTest, LoadsEveryLibraryInNameOrder)
{
    // 0x205 sets bits 0, 2 and 9. Below, ptRQ2000A (bit 0) must therefore be supported and ptQVR3
    // (bit 1) must not.
    sim::Device wide = device(40, "ATmega8", 0x205, 3);
    wide.manufacturer = std::string(50, 'M');  // fills its field: no NUL before the group
    wide.version = std::string(11, 'V');
    // b is written before A, so the order expected below cannot come from the order of creation.
    // The extension in capitals shows that .LIB counts as .lib, while the file name is reported
    // with its own spelling.
    write(QStringLiteral("b.LIB"), library({wide}, std::string(32, 'D')));
    write(QStringLiteral("A.lib"), library({device(10, "ATtiny13"), device(11, "ATtiny85")}));
    write(QStringLiteral("c.lib"), library({device(50, "Last")}));
    // Not libraries: another extension, and a folder.
    write(QStringLiteral("d.lib.bak"), library({device(60, "Backup")}));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Lib/e.lib")));

    TDeviceList list(nullptr, folder.path(), false);

    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(list.LibraryCount(), 3);
    EXPECT_EQ(list.GetLibrary(0), "A.lib|Test devices|2.01|more");
    EXPECT_EQ(list.GetLibrary(1), "b.LIB|" + QString(32, QLatin1Char('D')) + "|2.01|more");
    EXPECT_EQ(list.GetLibrary(2), "c.lib|Test devices|2.01|more");
    EXPECT_EQ(deviceNames(list), QStringList({"ATtiny13", "ATtiny85", "ATmega8", "Last"}));

    // A.lib fills indexes 0 and 1, so the one device of b.LIB has index 2. Its 50 character
    // manufacturer and 11 character version must come back whole, with nothing of the neighbouring
    // field attached.
    const TDeviceRecord& record = *list.GetDevice(2);
    EXPECT_EQ(record.Id(), 40);
    EXPECT_EQ(record.SortKey(), 3);
    EXPECT_EQ(record.Manufacturer(), QByteArray(50, 'M'));
    EXPECT_EQ(record.Group(), "AVR");
    EXPECT_EQ(record.Family(), "ATtiny");
    EXPECT_EQ(record.Version(), QByteArray(11, 'V'));
    EXPECT_EQ(record.ProgTypeMask(), 0x205u);
    EXPECT_TRUE(record.SupportedBy(ptRQ2000A));
    EXPECT_FALSE(record.SupportedBy(ptQVR3));
    EXPECT_TRUE(record.SupportedBy(ptKestro));
    EXPECT_EQ(record.LibraryIndex(), 1);
    EXPECT_EQ(list.GetDevice(3)->LibraryIndex(), 2);

    // FindDevice takes an id and gives an index: id 11 is the second device loaded, so 1. Id 60
    // exists only in the .bak file and gives -1, which DeviceName and GetDevice in turn answer
    // with an empty string and a null pointer.
    EXPECT_EQ(list.FindDevice(11), 1);
    EXPECT_EQ(list.FindDevice(50), 3);
    EXPECT_EQ(list.FindDevice(60), -1);
    for (int outside : {-1, 4, 1000}) {
        EXPECT_EQ(list.DeviceName(outside), QString()) << outside;
        EXPECT_EQ(list.GetDevice(outside), nullptr) << outside;
    }
    for (int outside : {-1, 3})
        EXPECT_EQ(list.GetLibrary(outside), QString()) << outside;
}

TEST_F(DeviceListTest, AFaultyLibraryIsRefusedWholeAndTheOthersLoad)
{
    // Three records let a fault come late: recordChecksum counts from 0, so 2 spoils the last one
    // after two good records have gone by. The list must then hold neither X1 nor X2. The
    // duplicate case works the same way, with the new X1 standing before the known id 1.
    const sim::DeviceLibrary three = library({device(20, "X1"), device(21, "X2"), device(22, "X3")});
    struct Case {
        const char* name;
        sim::DeviceLibrary lib;
        sim::LibraryFaults faults;
        QString fault;
    } cases[] = {
        {"header checksum", three, {.headerChecksum = true}, " is Corrupt, Invalid CRC in Header!"},
        {"checksum of the last record", three, {.recordChecksum = 2}, " is Corrupt, CRC Failure"},
        {"header lists more records than the file holds", three, {.claimedCount = 4},
         " is Corrupt, its header lists 4 devices but the file holds 3!"},
        {"header lists a huge count", three, {.claimedCount = 65535},
         " is Corrupt, its header lists 65535 devices but the file holds 3!"},
        {"a device of an earlier library", library({device(20, "X1"), device(1, "Mine")}), {},
         " contains a duplicate device 'Mine', and will be ignored!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one fixture, so the messages and the Lib folder of the case before have
        // to go, or they would count in this one.
        messages.clear();
        QDir(folder.filePath(QStringLiteral("Lib"))).removeRecursively();
        QDir(folder.path()).mkdir(QStringLiteral("Lib"));
        // This library comes before b.lib in name order, so id 1 is taken when the last case
        // brings "Mine" with the same id. c.lib comes after it and shows that loading goes on past
        // a refusal.
        write(QStringLiteral("a.lib"), library({device(1, "First")}));
        write(QStringLiteral("b.lib"), c.lib, c.faults);
        write(QStringLiteral("c.lib"), library({device(2, "Third")}));

        TDeviceList list(nullptr, folder.path(), false);

        EXPECT_EQ(messages, QStringList("The Device Library File '" + libPath(QStringLiteral("b.lib")) + "'" + c.fault));
        EXPECT_EQ(deviceNames(list), QStringList({"First", "Third"}));
        // A refused library takes up no index: c.lib becomes library 1, not 2, and its device
        // refers to it by that number. Leaving a gap would make LibraryIndex point at the wrong
        // library.
        EXPECT_EQ(list.GetLibrary(1), "c.lib|Test devices|2.01|more");
        EXPECT_EQ(list.GetDevice(1)->LibraryIndex(), 1);
    }
}

TEST_F(DeviceListTest, AFileShorterThanAHeaderIsRefused)
{
    // An empty file and one of 180 bytes are both too short for a header. Each gives two messages,
    // first the one about the file and then the one about a list without devices, because no other
    // library is there.
    for (const QByteArray& bytes : {QByteArray(), QByteArray(180, char(ScrambleKey))}) {
        messages.clear();
        QFile file(libPath(QStringLiteral("short.lib")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        // The file has to be closed before the list is made, or the bytes could still be in the
        // buffer and the list would find an empty file in both rounds.
        file.close();

        TDeviceList list(nullptr, folder.path(), false);

        EXPECT_EQ(messages, QStringList({"The Device Library File '" + libPath(QStringLiteral("short.lib"))
                                             + "' is Corrupt, the file is shorter than its header!",
                                         "Device Library Error, no devices have been found.\nPlease uninstall Quistor and re-install."}));
        EXPECT_EQ(list.LibraryCount(), 0);
    }
}

TEST_F(DeviceListTest, DuplicatesInsideOneLibraryLoadAndAreReportedOnce)
{
    // Repeated ids inside one library do not refuse it, unlike an id that an earlier library
    // brought. All four devices load, and of the two repeats only the first, "Again" at index 2,
    // is named in a message. FindDevice(5) gives the first holder, index 0.
    write(QStringLiteral("a.lib"), library({device(5, "One"), device(6, "Two"), device(5, "Again"), device(6, "Twice")}));

    TDeviceList list(nullptr, folder.path(), false);

    EXPECT_EQ(list.DeviceCount(), 4);
    EXPECT_EQ(messages, QStringList("Device Library Error, the same device 'Again' has been found in two libraries.\n"
                                    "Please uninstall Quistor and re-install."));
    EXPECT_EQ(list.FindDevice(5), 0);
}

TEST_F(DeviceListTest, NoDevicesIsAnError)
{
    const QString noDevices = QStringLiteral("Device Library Error, no devices have been found.\nPlease uninstall Quistor and re-install.");
    {
        TDeviceList empty(nullptr, folder.path(), false);
        EXPECT_EQ(empty.DeviceCount(), 0);
        EXPECT_EQ(messages, QStringList(noDevices));
    }
    messages.clear();
    // A library without devices loads, and still there are none.
    write(QStringLiteral("a.lib"), library({}));
    // The library itself is accepted and counted, so the error depends on the number of devices
    // and not on the number of libraries.
    TDeviceList noneInIt(nullptr, folder.path(), false);
    EXPECT_EQ(noneInIt.LibraryCount(), 1);
    EXPECT_EQ(messages, QStringList(noDevices));

    messages.clear();
    // Passing the Lib folder as the program folder makes the list look for a Lib inside Lib, which
    // does not exist. That gives the same single message as an empty folder.
    TDeviceList noLibFolder(nullptr, folder.filePath(QStringLiteral("Lib")), false);
    EXPECT_EQ(messages, QStringList(noDevices));
}

TEST_F(DeviceListTest, TheListTakesAtMostAThousandDevices)
{
    // a.lib leaves room for 400 devices. b.lib holds 401 and is refused whole instead of being
    // cut, then c.lib fits exactly and brings the list to 1000. Index 999 is c.lib's last device,
    // 2001 + 399, hence "D2400".
    write(QStringLiteral("a.lib"), numbered(1, 600));
    write(QStringLiteral("b.lib"), numbered(1001, 401));  // one more than is left
    write(QStringLiteral("c.lib"), numbered(2001, 400));
    write(QStringLiteral("d.lib"), numbered(3001, 1));    // the list is full: not even read

    TDeviceList list(nullptr, folder.path(), false);

    EXPECT_EQ(list.DeviceCount(), 1000);
    EXPECT_EQ(list.LibraryCount(), 2);
    EXPECT_EQ(list.DeviceName(999), "D2400");
    EXPECT_EQ(messages, QStringList("The Device Library File '" + libPath(QStringLiteral("b.lib"))
                                    + "' holds 401 devices, more than the 400 the device list can still take, and will be ignored!"));
}

TEST_F(DeviceListTest, ValidatingOneLibrary)
{
    write(QStringLiteral("good.lib"), library({device(1, "First")}));
    // A folder named like a library exists but cannot be opened as a file, which separates the
    // "Failed to open" message from the "Failed to find" one. Loading the list passes over it.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Lib/folder.lib")));
    TDeviceList list(nullptr, folder.path(), false);
    messages.clear();

    const QString missing = libPath(QStringLiteral("missing.lib"));
    const QString unreadable = libPath(QStringLiteral("folder.lib"));
    EXPECT_FALSE(list.ValidateLibrary(missing, true));
    EXPECT_FALSE(list.ValidateLibrary(unreadable, true));
    // Its device is loaded already: a duplicate now.
    EXPECT_FALSE(list.ValidateLibrary(libPath(QStringLiteral("good.lib")), true));
    EXPECT_EQ(messages, QStringList({"Failed to find Device Library!\n" + missing, "Failed to open Device Library!\n" + unreadable,
                                     "The Device Library File '" + libPath(QStringLiteral("good.lib"))
                                         + "' contains a duplicate device 'First', and will be ignored!"}));

    // With false as the second argument the answer is the same but no message is shown, so a
    // caller that passes it has only the return value to go by.
    messages.clear();
    EXPECT_FALSE(list.ValidateLibrary(missing, false));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(DeviceListTest, InConsoleModeMessagesGoToStandardOutput)
{
    write(QStringLiteral("a.lib"), library({device(1, "First")}), {.headerChecksum = true});

    // Capturing has to start before the list is made, since the constructor does the loading and
    // prints while it runs. In the expected text each message ends with a line feed, and the
    // dialog handler must have received nothing.
    testing::internal::CaptureStdout();
    TDeviceList list(nullptr, folder.path(), true);
    const std::string output = testing::internal::GetCapturedStdout();

    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(output, "The Device Library File '" + libPath(QStringLiteral("a.lib")).toStdString()
                          + "' is Corrupt, Invalid CRC in Header!\n"
                            "Device Library Error, no devices have been found.\n"
                            "Please uninstall Quistor and re-install.\n");
}

TEST_F(DeviceListTest, TheToolReadsPlainText)
{
    // Comment lines, blank lines and Windows line ends are accepted. The last field of a DEVICE
    // line lists bit numbers, not a mask: "0 2 10" gives 1 + 4 + 1024 = 0x405, and an empty field
    // gives 0. Ids may be decimal or hexadecimal, so 0x10 is 16.
    std::istringstream plain("# the demo's devices\r\n"
                             "LIBRARY|Demo devices|1.00|\r\n"
                             "\r\n"
                             "DEVICE|7|2|Atmel|AVR|ATtiny|ATtiny13|1.0|0 2 10\r\n"
                             "DEVICE|0x10|0|Zensys|Z-Wave|ZW0201|ZW0201||\r\n");
    write(QStringLiteral("demo.lib"), sim::readDeviceLibrary(plain));

    TDeviceList list(nullptr, folder.path(), false);

    EXPECT_EQ(list.GetLibrary(0), "demo.lib|Demo devices|1.00|");
    ASSERT_EQ(list.DeviceCount(), 2);
    EXPECT_EQ(list.GetDevice(0)->ProgTypeMask(), 0x405u);
    EXPECT_EQ(list.GetDevice(0)->SortKey(), 2);
    EXPECT_EQ(list.GetDevice(1)->Id(), 16);
    EXPECT_EQ(list.GetDevice(1)->ProgTypeMask(), 0u);

    // In turn: a DEVICE line without its last field, an id above the 65535 that 16 bits hold, a
    // bit number past 31, the last of a 32 bit mask, a LIBRARY line with too few fields, and an
    // unknown keyword. A good LIBRARY line goes before each, so a missing one cannot be the reason
    // for the exception.
    for (const char* bad : {"DEVICE|7|2|Atmel|AVR|ATtiny|ATtiny13|1.0\n", "DEVICE|70000|0|A|B|C|D|E|\n",
                            "DEVICE|1|0|A|B|C|D|E|32\n", "LIBRARY|a\n", "NOTHING\n"}) {
        std::istringstream text(std::string("LIBRARY|x|y|z\n") + bad);
        EXPECT_THROW(sim::readDeviceLibrary(text), std::invalid_argument) << bad;
    }
}

// --- The tree ----------------------------------------------------------------

TEST(DeviceTree, ManufacturerPictures)
{
    // Atmel is found anywhere in the name, while Zensys, Temic and Philips must be the whole name;
    // case does not matter for either. Everything else, the empty name included, gets picture 1.
    const struct {
        const char* name;
        int picture;
    } cases[] = {
        {"ATMEL", 2}, {"my atmel parts", 2}, {"Zensys", 3}, {"ZENSYS Inc", 1}, {"temic", 4},
        {"Philips", 5}, {"Philips NXP", 1}, {"Acme", 1}, {"", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ManufacturerImageIndex(c.name), c.picture) << c.name;
}

class DeviceTreeTest : public DeviceListTest {
protected:
    // A manufacturer and its groups, families and devices, in tree order.
    static QStringList flatten(const std::vector<TDeviceNode>& level, int depth = 0)
    {
        // Each node gives one line, "text/picture", indented two blanks per level and followed by
        // its children. Comparing the lines thus checks order, nesting and pictures at once.
        QStringList lines;
        for (const TDeviceNode& node : level) {
            lines << QString(depth * 2, QLatin1Char(' ')) + QString::fromLatin1(node.text) + "/" + QString::number(node.imageIndex);
            lines << flatten(node.children, depth + 1);
        }
        return lines;
    }
};

TEST_F(DeviceTreeTest, OneTreePerModelEachLevelSorted)
{
    auto make = [](uint16_t id, const char* manufacturer, const char* group, const char* family, const char* name, uint16_t sortKey,
                   uint32_t models) {
        return sim::Device{.id = id, .sortKey = sortKey, .manufacturer = manufacturer, .group = group, .family = family,
                           .name = name, .version = "1", .programmerTypes = models};
    };
    // The devices are deliberately out of order, with id 6 before id 5, so a tree that kept the
    // load order would fail. Models 0b11 means ptRQ2000A and ptQVR3, 0b01 only the first.
    write(QStringLiteral("a.lib"),
          library({
              make(1, "Zensys", "Z-Wave", "ZW02", "ZW0201", 0, 0b11),
              make(2, "Atmel", "AVR", "ATtiny", "ATtiny85", 1, 0b11),
              make(3, "Atmel", "AVR", "ATtiny", "ATtiny13", 1, 0b01),  // same sort key: by name
              make(4, "Atmel", "AVR", "ATtiny", "ATtiny10", 0, 0b01),  // lower sort key first
              make(6, "Atmel", "AVR", "ATmega", "Same", 0, 0b01),
              make(5, "Atmel", "AVR", "ATmega", "Same", 0, 0b01),  // same key and name: by id
              make(7, "Atmel", "8051", "AT89", "AT89C51", 0, 0b01),
              make(8, "Acme", "Parts", "Zensys", "Widget", 0, 0b01),  // a family named like a manufacturer
              make(9, "Zensys", "Z-Wave", "ZW02", "ZW0202", 0, 0b01),
              make(10, "Nobody", "None", "None", "Unsupported", 0, 0),
          }));
    TDeviceList list(nullptr, folder.path(), false);

    // The family "Zensys" under Acme has picture 1, whereas the manufacturer Zensys has 3: only
    // the top level takes its picture from the name. Devices have 0. ATtiny10 leads its family
    // through sort key 0, then ATtiny13 and ATtiny85 share key 1 and go by name.
    const TDeviceTree tree = BuildDeviceTree(list, ptRQ2000A);
    EXPECT_EQ(flatten(tree), QStringList({
                                 "Acme/1", "  Parts/1", "    Zensys/1", "      Widget/0",
                                 "Atmel/2", "  8051/1", "    AT89/1", "      AT89C51/0",
                                 "  AVR/1", "    ATmega/1", "      Same/0", "      Same/0",
                                 "    ATtiny/1", "      ATtiny10/0", "      ATtiny13/0", "      ATtiny85/0",
                                 "Zensys/3", "  Z-Wave/1", "    ZW02/1", "      ZW0201/0", "      ZW0202/0",
                             }));
    // The path is Atmel, AVR, ATmega, first device. Both devices there are called "Same", so only
    // the id tells that 5 was put before 6. The node's index must lead back to that device in the
    // list.
    const TDeviceNode& same = tree[1].children[1].children[0].children[0];
    EXPECT_EQ(same.data->id, 5);
    EXPECT_EQ(same.data->index, list.FindDevice(5));
    EXPECT_EQ(SupportedManufacturerCount(tree), 2);
    // Ten devices were written, and the one without any model bit is left out.
    EXPECT_EQ(SupportedDeviceCount(tree), 9);

    // Only ids 1 and 2 have bit 1. Manufacturers, groups and families left without a device do not
    // appear, and for ptVANTOR5, which no device here supports, the whole tree is empty.
    const TDeviceTree qvr3 = BuildDeviceTree(list, ptQVR3);
    EXPECT_EQ(flatten(qvr3), QStringList({"Atmel/2", "  AVR/1", "    ATtiny/1", "      ATtiny85/0", "Zensys/3", "  Z-Wave/1",
                                          "    ZW02/1", "      ZW0201/0"}));
    EXPECT_TRUE(BuildDeviceTree(list, ptVANTOR5).empty());
}

// --- The report --------------------------------------------------------------

class DeviceReportTest : public DeviceListTest {
protected:
    void SetUp() override
    {
        // The base goes first, as it makes the Lib folder and sets the dialog handler. The locale
        // and the clock are fixed because the report prints its creation time: 5 March 2026 has to
        // read "05/03/2026 14:07:09". Both settings reach beyond this fixture, so TearDown puts
        // them back.
        DeviceListTest::SetUp();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        platform::SetNowSource([] { return QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)); });
    }
    void TearDown() override
    {
        platform::SetNowSource({});
        QLocale::setDefault(QLocale::c());
        DeviceListTest::TearDown();
    }

    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }
};

TEST_F(DeviceReportTest, ListsTheLibrariesThenEachModelsDevices)
{
    auto make = [](uint16_t id, const char* manufacturer, const char* family, const char* name, uint32_t models) {
        return sim::Device{.id = id, .manufacturer = manufacturer, .group = "G", .family = family, .name = name, .version = "1.2",
                           .programmerTypes = models};
    };
    // Ids 12, 3, 400 are in no sorted order: the library part of the report keeps them as loaded,
    // while the programmer part sorts by family and puts ATmega8 first. Device 400 supports no
    // model and so appears in the library part only.
    write(QStringLiteral("a.lib"), library({make(12, "Atmel", "ATtiny", "ATtiny13", 0b101), make(3, "Atmel", "ATmega", "ATmega8", 0b1),
                                            make(400, "Acme", "Tools", "Unsupported", 0)}));
    // This file name has 35 characters and the report shows the first 32, so it ends at the dot.
    // The description has exactly 32 and is shown whole.
    write(QStringLiteral("b-library-with-a-long-file-name.lib"), {.description = "Second library: 32 bytes exactly",
                                    .version = "0.9",
                                    .devices = {make(7, "Zensys", "ATtiny", "ZW0201", 0b100)}});
    TDeviceList list(nullptr, folder.path(), false);
    const QString path = folder.filePath(QStringLiteral("report.txt"));
    QFile::remove(path);
    ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly));  // an old report is replaced

    ASSERT_TRUE(list.CreateDeviceReport(path));

    // The version is read from the running test program, so the expected line follows the build
    // instead of holding a fixed number.
    QByteArray expected = "Corvane\n"
                          "Quistor Development Suite - "
        + GetFileVersionText(QCoreApplication::applicationFilePath()).toLatin1()
        + "\n"
          "Created  05/03/2026 14:07:09\n"
          "\n"
          "Device Libraries Loaded:\n"
          "\n"
          "Library:\t\ta.lib\n"
          "Description:\tTest devices\n"
          "Version:\t2.01\n"
          "\n"
          "  Unique Id\tFamily\t\t\t\tDevice\t\t\t\tVersion\n"
          "  12\t\tATtiny              \t\tATtiny13                   \t\t1.2                           \n"
          "  3\t\tATmega              \t\tATmega8                    \t\t1.2                           \n"
          "  400\t\tTools               \t\tUnsupported                \t\t1.2                           \n"
          "\n"
          "Library:\t\tb-library-with-a-long-file-name.\n"
          "Description:\tSecond library: 32 bytes exactly\n"
          "Version:\t0.9\n"
          "\n"
          "  Unique Id\tFamily\t\t\t\tDevice\t\t\t\tVersion\n"
          "  7\t\tATtiny              \t\tZW0201                     \t\t1.2                           \n"
          "\n"
          "Device Support List per programmer:\n";
    const QByteArray rule = QByteArray(78, '-') + "\n";
    // Bit 0 is set in 0b101 and 0b1, which makes two devices from one manufacturer. The
    // manufacturer is written once, and a family heading comes before its devices.
    expected += rule
        + "Programmer:\tRQ2000A\n"
          "Number of Manufacturers Supported:\t1\n"
          "Number of Devices:\t2\n"
          "\nManufacturer:\tAtmel\n"
          "\nFamily:\tATmega\n"
          "ATmega8\n"
          "\nFamily:\tATtiny\n"
          "ATtiny13\n";
    expected += rule
        + "Programmer:\tQVR3 TAV1\n"
          "Number of Manufacturers Supported:\t0\n"
          "Number of Devices:\t0\n";
    // Zensys follows Atmel with a family of the same name: the family is
    // named again under the new manufacturer.
    expected += rule
        + "Programmer:\tVANTOR5\n"
          "Number of Manufacturers Supported:\t2\n"
          "Number of Devices:\t2\n"
          "\nManufacturer:\tAtmel\n"
          "\nFamily:\tATtiny\n"
          "ATtiny13\n"
          "\nManufacturer:\tZensys\n"
          "\nFamily:\tATtiny\n"
          "ZW0201\n";
    // Models without devices still get a section with zero counts, and the order here is the order
    // of the report. A model added to the report needs its place in this list too.
    for (TProgTypes type : {ptRQ2003, ptQVR3TAV2, ptPindle, ptRQ2009, ptQVR4TAV1, ptVANTOR5TAV3, ptKestro, ptKestro3})
        expected += rule + "Programmer:\t" + GetProgDescription(type).toLatin1()
            + "\n"
              "Number of Manufacturers Supported:\t0\n"
              "Number of Devices:\t0\n";
    EXPECT_EQ(read(path).toStdString(), expected.toStdString());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(DeviceReportTest, AReportThatCannotBeCreatedIsReported)
{
    write(QStringLiteral("a.lib"), library({device(1, "First")}));
    TDeviceList list(nullptr, folder.path(), false);

    // Creating a file does not create the folders above it, so opening the report fails. The
    // caller gets false and the user exactly one message.
    EXPECT_FALSE(list.CreateDeviceReport(folder.filePath(QStringLiteral("no/such/folder/report.txt"))));
    EXPECT_EQ(messages, QStringList("Error Creating Device Report file."));
}

}  // namespace
