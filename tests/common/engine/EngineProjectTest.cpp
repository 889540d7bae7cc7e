// Project loads against the simulated bank: every argument form of
// LOADCONFIG, the device settings a configuration gives the record, the
// override of a configuration's ranges and write options, and the checks of
// project files.
#include "BankClock.h"
#include "engine/EngineProjectSupport.h"
#include "engine/EngineTestSupport.h"

#include <QFile>
#include <optional>

namespace {

const QString Loaded = QStringLiteral("Loaded specified Configuration data Successfully.");
const QString LoadFailed = QStringLiteral("Error loading Configuration Data into programmer!\nThis is usually caused by "
                                          "out of date firmware.\nPlease update your Programmer Firmware.");

// Stored with lower-case letters: scripts name it in upper case.
const sim::Project Blinky{
    .name = "Blinky",
    .config = configWith({{52, 5}, {76, 0x00}, {77, 0x04}, {84, 0x80}, {85, 32}, {93, 10},
                          {109, 4}, {111, 1}, {113, 2}, {115, 1}, {117, 8}}),
};
const sim::Project Relay{
    .name = "RELAY",
    .config = configWith({{52, 9}, {76, 0x00}, {77, 0x2C}, {84, 0x40}, {90, 200}, {105, 3}}),
};
// Built for a model the header does not name (13).
const sim::Project Solo{
    .name = "Solo",
    .config = configWith({{52, 3}, {84, 0x10}, {114, 0x7F}}),
    .header = [] {
        sim::PageData header(120, 0);
        header[119] = 13;
        return header;
    }(),
};

// A configuration page with a word changed and its data block checksum set again.
sim::PageData withWord(sim::PageData page, int at, uint16_t value)
{
    page[static_cast<size_t>(at)] = static_cast<uint8_t>(value >> 8);
    page[static_cast<size_t>(at) + 1] = static_cast<uint8_t>(value & 0xFF);
    uint8_t sum = 0;
    for (int i = 32; i < 137; ++i)
        sum = static_cast<uint8_t>(sum + page[static_cast<size_t>(i)]);
    page[137] = static_cast<uint8_t>(-sum);
    return page;
}

class EngineLoadTest : public EngineProjectTest {
protected:
    void SetUp() override
    {
        EngineProjectTest::SetUp();
        collection = writeScriptFile(QStringLiteral("Products.qvc"), sim::collectionFile({Blinky, Relay}));
        writeScriptFile(QStringLiteral("Single.bin"), sim::projectFile(Solo));
        bank.storeProjects('0', {{.name = "12", .headerPage = 0x20}, {.name = "Stored", .headerPage = 0x30}});
    }

    QString collection;
};

TEST_F(EngineLoadTest, LoadConfigTakesEachFormOfItsArgument)
{
    // A single project file's override changes its range before it is sent.
    const Bytes soloFrom0x100 = blockOf(withWord(configPageOf(Solo), 114, 0x100 / 32));
    // A collection whose table names a page the file does not hold.
    std::vector<uint8_t> broken = sim::collectionFile({{.name = "FAR", .headerPage = 5}});
    broken.resize(0x4000 + 3 * 259);
    writeScriptFile(QStringLiteral("BROKEN.QVC"), broken);
    writeScriptFile(QStringLiteral("SHORT.BIN"), Bytes(300, 0));

    struct Case {
        const char* line;
        bool withBaseProject;  // BaseProject names RELAY of the collection
        bool passes;
        QString message;
        std::optional<Bytes> sent;  // the data of LOAD_CONFIG, when it is sent
    } cases[] = {
        {"LoadConfig", true, false,
         "No Configuration Page Address has been passed, for e.g enter LoadConfig 2, to load configuration at page 2.", {}},
        {"LoadConfig 2", true, true, Loaded, pageBytes(2)},
        {"LoadConfig 0x8000", true, true, Loaded, pageBytes(0x8000)},
        {"LoadConfig 70000", true, true, Loaded, pageBytes(70000 & 0xFFFF)},
        {"LoadConfig 32769", true, false, "Invalid Configuration Page Address has been passed.  Greater than size of Flash", {}},
        {"LoadConfig -1", true, false, "Invalid Configuration Page Address has been passed.  Greater than size of Flash", {}},
        // 65536 is page 0: no page, and nothing else names a project.
        {"LoadConfig 65536", true, false, "Base Project Not found -  ", {}},
        // "$" names a stored project, never a hexadecimal page.
        {"LoadConfig $12", true, true, Loaded, pageBytes(0x21)},
        {"LoadConfig $stored", true, true, Loaded, pageBytes(0x31)},
        {"LoadConfig $Other", true, false, "Invalid Configuration Page Address or Project Name has been passed..", {}},
        {"LoadConfig #products.QVC#Blinky#", true, true, Loaded, blockOf(Blinky)},
        {"LoadConfig #PRODUCTS.QVC#NOPE#", true, false, "Failed to find project in collection", {}},
        {"LoadConfig #SINGLE.BIN#", true, true, Loaded, blockOf(Solo)},
        {"LoadConfig #Single.bin#FLASHPROGSTART=0x100#", true, true, Loaded, soloFrom0x100},
        {"LoadConfig #BASEPROJECT#", true, true, Loaded, blockOf(Relay)},
        {"LoadConfig #BASEPROJECT#", false, false, "Base Project Not found -  ", {}},
        // Without a programming project the base project is loaded.
        {"LoadConfig #PROGPROJECT#", true, true, Loaded, blockOf(Relay)},
        {"LoadConfig #MISSING.QVC#P1#", true, false, "Base Project Not found -  MISSING.QVC", {}},
        {"LoadConfig @Batch.Project@", true, false, "Failed to find Field BATCH.PROJECT in DB", {}},
        {"LoadConfig #SHORT.BIN#", true, false,
         "Invalid project file: 300 bytes, shorter than its header and configuration records (518 bytes)", {}},
        {"LoadConfig #BROKEN.QVC#FAR#", true, false,
         "Invalid collection file: a project names page 5, but the file holds pages 0 to 2", {}},
    };
    QStringList reported;
    engine->OnScriptUsingChange = [&](QObject*, int, const QString& project) { reported << project; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        tile(0).BaseProject = c.withBaseProject ? collection + QStringLiteral(" #RELAY") : QString();
        bank.clearFrames();
        EXPECT_EQ(run(0, c.line), c.passes);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(tile(0).CurrentCommand, 3004);
        const std::vector<sim::Frame> sent = framesOf(bank, '0', cmd::LOAD_CONFIG);
        if (c.sent) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].data, *c.sent);
        } else {
            EXPECT_TRUE(sent.empty());
        }
    }
    // Each form names the project it selects before it talks to the programmer.
    EXPECT_TRUE(reported.contains(QStringLiteral("Project at address 0X8000")));
    EXPECT_TRUE(reported.contains(QStringLiteral("BLINKY")));
    EXPECT_TRUE(reported.contains(QStringLiteral("Single.bin")));
    EXPECT_TRUE(reported.contains(QStringLiteral("12")));
}

TEST_F(EngineLoadTest, AProgrammerThatRefusesTheConfigurationFailsTheLoad)
{
    // A short time-out that a late reply on a loaded machine must not run out.
    BankClock clock(bank);
    engine->Coms->Attempts = 1;
    engine->Coms->Timeout = 60;
    bank.injectFault('0', {sim::Fault::Nak, 2, 0, 0, cmd::LOAD_CONFIG});
    EXPECT_FALSE(run(0, "LoadConfig 2"));
    EXPECT_EQ(message, LoadFailed);
    EXPECT_FALSE(run(0, "LoadConfig #PRODUCTS.QVC#RELAY#"));
    EXPECT_EQ(message, LoadFailed);
    // A page the programmer never answers for names the line's fault, not
    // its firmware, and gets the time-out hint.
    bank.injectFault('0', {sim::Fault::Silence, 1, 0, 0, cmd::LOAD_CONFIG});
    EXPECT_FALSE(run(0, "LoadConfig 2"));
    EXPECT_EQ(message, "Error loading Configuration Data into programmer!\nCommunication Timeout\nCommunications Timeout "
                       "Error, Timeout is set to be 60ms.\nTry increasing the Communications Timeout");
    // So does a project block whose reply the line cut short.
    bank.injectFault('0', {sim::Fault::CutOff, 1, 2, 0, cmd::LOAD_CONFIG});
    EXPECT_FALSE(run(0, "LoadConfig #PRODUCTS.QVC#RELAY#"));
    EXPECT_FALSE(message.contains(QLatin1String("firmware"))) << message.toStdString();
    EXPECT_TRUE(message.startsWith(QLatin1String("Error loading Configuration Data into programmer!\n"))) << message.toStdString();
}

TEST_F(EngineLoadTest, AConfigurationSetsTheDeviceOfTheRecord)
{
    engine->ProgrammerType = ptQVR3;
    // Family 9: options from the flags (no signature read, JTAG identifier,
    // erased state 0x00) and its algorithm subset.
    ASSERT_TRUE(run(0, "LoadConfig #PRODUCTS.QVC#RELAY#"));
    EXPECT_EQ(tile(0).MicroType, 9);
    EXPECT_EQ(tile(0).DeviceFlashAlign, 128);
    EXPECT_EQ(tile(0).DeviceEepromAlign, 1);
    EXPECT_EQ(tile(0).SubSetAlgorithm, 3);
    EXPECT_FALSE(tile(0).ReadSignature);
    EXPECT_TRUE(tile(0).ReadJTAGID);
    EXPECT_TRUE(tile(0).EraseWith00);
    // Timing byte 200 with 128-byte pages: (200 x 64 div 128) x 1.5.
    EXPECT_EQ(engine->MinWriteTimeout, 150u);
    // A collection leaves the model alone.
    EXPECT_EQ(engine->ProgrammerType, ptQVR3);

    // Family 5 ignores the signature flag; 0x80 words and 32 bytes per page;
    // the blank ranges as addresses, ends inclusive.
    ASSERT_TRUE(run(0, "LoadConfig #PRODUCTS.QVC#BLINKY#"));
    EXPECT_EQ(tile(0).MicroType, 5);
    EXPECT_EQ(tile(0).DeviceFlashAlign, 256);
    EXPECT_EQ(tile(0).DeviceEepromAlign, 32);
    EXPECT_EQ(tile(0).SubSetAlgorithm, -1);
    EXPECT_TRUE(tile(0).ReadSignature);
    EXPECT_FALSE(tile(0).ReadJTAGID);
    EXPECT_FALSE(tile(0).EraseWith00);
    EXPECT_EQ(tile(0).FlashBlankStart, 0);
    EXPECT_EQ(tile(0).FlashBlankEnd, 1023);
    EXPECT_EQ(tile(0).EepromBlankStart, 32);
    EXPECT_EQ(tile(0).EepromBlankEnd, 63);
    // Its time-out of 3 ms does not lower the one already needed.
    EXPECT_EQ(engine->MinWriteTimeout, 150u);
    EXPECT_TRUE(framesOf(bank, '0', cmd::VERSION).empty());

    // A project file sets the model from its header; a model it does not
    // know (13, or any code above) is asked from the programmer.
    struct Case {
        uint8_t headerType;
        TProgTypes model;
        size_t versionQueries;
    } cases[] = {{13, ptQVR, 1}, {20, ptQVR, 1}, {3, ptRQ2003, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.headerType));
        sim::Project project = Solo;
        project.header[119] = c.headerType;
        writeScriptFile(QStringLiteral("TYPED.BIN"), sim::projectFile(project));
        bank.clearFrames();
        ASSERT_TRUE(run(0, "LoadConfig #TYPED.BIN#"));
        EXPECT_EQ(engine->ProgrammerType, c.model);
        EXPECT_EQ(framesOf(bank, '0', cmd::VERSION).size(), c.versionQueries);
    }
}

TEST_F(EngineProjectTest, OverrideRewritesRangesAndWriteOptions)
{
    // Every field the override may touch holds a value of its own, the
    // checksum is wrong, and bits no option names are set.
    ProjectConfig baseline;
    for (int at = 106; at < 122; at += 2)
        baseline.SetWord(static_cast<ProjectConfig::WordField>(at), static_cast<uint16_t>(0xA000 + at));
    baseline.SetWord(ProjectConfig::FuseLockFlags, 0x4084);
    baseline.bytes[128] = 0x5A;
    baseline.bytes[ProjectConfig::BlockChecksum] = 0x77;

    using W = ProjectConfig::WordField;
    struct Case {
        const char* text;
        int flashPage;
        int eepromPage;
        std::vector<std::pair<W, uint16_t>> words;  // what changes
    } cases[] = {
        {"FLASHPROGSTART=0x1234,FLASHPROGEND=0x3FFF", 256, 1, {{W::FlashProgStart, 0x12}, {W::FlashProgEnd, 0x40}}},
        {"FLASHBLANKEND=0x400 EEPROMBLANKEND=0x400", 256, 256, {{W::FlashBlankEnd, 5}, {W::EepromBlankEnd, 4}}},
        {"FLASHBLANKSTART=0,FLASHBLANKEND=0", 256, 1, {{W::FlashBlankStart, 0}, {W::FlashBlankEnd, 0}}},
        {"FLASHBLANKEND=0", 256, 1, {{W::FlashBlankEnd, 1}}},
        {"EEPROMBLANKSTART=0,EEPROMBLANKEND=0", 1, 256, {{W::EepromBlankStart, 0}, {W::EepromBlankEnd, 0}}},
        {"EEPROMBLANKEND=0", 1, 256, {{W::EepromBlankEnd, 0}}},
        {"EEPROMBLANKEND=0", 1, 1, {{W::EepromBlankEnd, 1}}},
        {"eepromprogstart=$20,EEPROMPROGEND=0x3F", 1, 32, {{W::EepromProgStart, 1}, {W::EepromProgEnd, 2}}},
        {"\"FLASHPROGSTART=0x200\"", 256, 1, {{W::FlashProgStart, 2}}},
        // Blanks around "=" split the item: the key is absent.
        {"FLASHPROGSTART = 0", 256, 1, {}},
        // A collection's project name holds no key: only the checksum changes.
        {"BLINKY", 256, 1, {}},
        // Page sizes that are no power of two divide plainly; none below 1.
        {"FLASHPROGSTART=13,FLASHPROGEND=13", 6, 1, {{W::FlashProgStart, 2}, {W::FlashProgEnd, 3}}},
        {"FLASHPROGSTART=5", 0, 0, {{W::FlashProgStart, 5}}},
        // Addresses below zero: aligned pages round down, plain divisions toward zero.
        {"FLASHPROGSTART=-300,FLASHPROGEND=-300", 256, 256, {{W::FlashProgStart, 0xFFFE}, {W::FlashProgEnd, 0xFFFF}}},
        {"EEPROMPROGSTART=-300,EEPROMBLANKSTART=-300,EEPROMBLANKEND=-300", 256, 256,
         {{W::EepromProgStart, 0xFFFE}, {W::EepromBlankStart, 0xFFFF}, {W::EepromBlankEnd, 0xFFFF}}},
        {"@FUSEBYTESWRITE:1 @LOCKBYTESWRITE:2", 1, 1, {{W::FuseLockFlags, 0x4102}}},
        {"@FUSEBYTESWRITE:7", 1, 1, {}},
        {"@FUSEBYTESWRITE:Q", 1, 1, {{W::FuseLockFlags, 0x4086}}},
        {"@LOCKBYTESWRITE:0", 1, 1, {{W::FuseLockFlags, 0x4184}}},
        // The option runs to the comma: no number, option 0; the key counts.
        {"@FUSEBYTESWRITE:1,FLASHPROGSTART=0", 256, 1, {{W::FlashProgStart, 0}, {W::FuseLockFlags, 0x4086}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        tile(0).DeviceFlashAlign = c.flashPage;
        tile(0).DeviceEepromAlign = c.eepromPage;
        ProjectConfig expected = baseline;
        for (const auto& [field, value] : c.words)
            expected.SetWord(field, value);
        expected.SetBlockChecksum();
        ProjectConfig config = baseline;
        engine->OverrideConfig(0, config, c.text);
        EXPECT_EQ(config.bytes, expected.bytes);
        EXPECT_TRUE(config.BlockChecksumOk());
    }
}

TEST_F(EngineProjectTest, GeneratedLoadLinesUseTheOverrideOfTheCycle)
{
    tile(0).BaseProject = QStringLiteral("C:\\DATA\\A.QVC #P1");
    EXPECT_EQ(engine->GetLoadConfigCommand(0), "LoadConfig #C:\\DATA\\A.QVC #P1");
    engine->UseAutoInit = true;
    EXPECT_EQ(engine->GetLoadConfigCommand(0), "GoAutoInit #C:\\DATA\\A.QVC #P1");

    EXPECT_TRUE(run(0, "SetConfigOverride #C:\\DATA\\P.BIN#FlashProgStart=0x100 "));
    EXPECT_EQ(message, "unchanged");
    EXPECT_EQ(tile(0).ConfigOverride, "#C:\\DATA\\P.BIN#FLASHPROGSTART=0X100");
    EXPECT_EQ(engine->GetLoadConfigCommand(0), "GoAutoInit #C:\\DATA\\P.BIN#FLASHPROGSTART=0X100");
    engine->UseAutoInit = false;
    EXPECT_EQ(engine->GetLoadConfigCommand(0), "LoadConfig #C:\\DATA\\P.BIN#FLASHPROGSTART=0X100");

    EXPECT_TRUE(run(0, "SETCONFIGOVERRIDE"));
    EXPECT_TRUE(tile(0).ConfigOverride.isEmpty());
    EXPECT_TRUE(bank.received().empty());
}

TEST_F(EngineProjectTest, TheStartupProjectGoesToTheProgrammersEeprom)
{
    EXPECT_TRUE(engine->WriteStartupProject(0, 0x0102));
    const std::vector<sim::Frame> sent = framesOf(bank, '0', cmd::EEPROM_WRITE);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data, (Bytes{0x00, 0x0A, 0x02, 0x01}));
}

TEST_F(EngineProjectTest, ProjectFilesAreCheckedBeforeUse)
{
    const sim::Project abc{.name = "Abc"};
    writeScriptFile(QStringLiteral("Abc.bin"), sim::projectFile(abc));
    writeScriptFile(QStringLiteral("Set.QVC"), sim::collectionFile({Blinky, abc}));
    // A body that is no whole number of page records.
    Bytes cut = sim::collectionFile({Blinky, abc});
    cut.pop_back();
    writeScriptFile(QStringLiteral("Cut.QVC"), cut);
    const QString file = engine->ScriptPath + QStringLiteral("/Abc.bin");

    QString why = QStringLiteral("unchanged");
    EXPECT_TRUE(engine->CheckProjectUniqueId(file, "ABC", why));
    EXPECT_EQ(why, "unchanged");
    EXPECT_FALSE(engine->CheckProjectUniqueId(file, "ABD", why));
    EXPECT_EQ(why, "Invalid project Id, expected ABD, but found Abc");
    EXPECT_FALSE(engine->CheckProjectUniqueId(engine->ScriptPath + QStringLiteral("/none.bin"), "ABC", why));
    EXPECT_EQ(why, "Failed to open none.bin");

    struct Case {
        const char* line;
        bool passes;
        const char* message;
    } cases[] = {
        {"Validate", false, "No Project to check was passed"},
        {"Validate #NOFILE.BIN#", false, "Failed to find base project - NOFILE.BIN"},
        {"Validate #ABC.BIN#", true, "unchanged"},
        {"Validate #ABC.BIN#ABC#", true, "unchanged"},
        {"Validate #ABC.BIN#OTHER#", false, "Invalid project Id, expected OTHER, but found Abc"},
        {"Validate #set.qvc#blinky#", true, "unchanged"},
        {"Validate #SET.QVC#NOPE#", false, "Failed to find project in collection"},
        {"Validate #CUT.QVC#BLINKY#", false, "Failed to find project in collection"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(run(0, c.line), c.passes);
        EXPECT_EQ(message, c.message);
    }
    EXPECT_TRUE(engine->ValidateFileCRC(file, why));
    EXPECT_FALSE(engine->ValidateFileCRC(engine->ScriptPath + QStringLiteral("/none.bin"), why));
    EXPECT_EQ(why, "Failed to open none.bin");
    EXPECT_TRUE(bank.received().empty());
}

}  // namespace
