// The auto-programming commands against the simulated bank: each argument
// form of TARGETAUTOPROG, GOIMMEDIATEPROG and GOAUTOINIT, the entry into the
// host-driven mode, the projects chosen by a device signature, and the base
// and programming projects.
#include "engine/EngineProjectSupport.h"
#include "engine/EngineTestSupport.h"
#include "files/UtilsVCL.h"

#include <optional>

namespace {

const QString StartedPage = QStringLiteral("Started Target Autoprogramming.");
const QString StartedConfig = QStringLiteral("Started Auto-Programming.");

const sim::Project Blinky{.name = "Blinky", .config = configWith({{52, 5}, {84, 0x80}, {85, 32}})};
const sim::Project Solo{.name = "SOLO", .config = configWith({{52, 9}, {84, 0x10}, {105, 2}})};

class EngineAutoProgTest : public EngineProjectTest {
protected:
    void SetUp() override
    {
        EngineProjectTest::SetUp();
        collection = writeScriptFile(QStringLiteral("PRODUCTS.QVC"), sim::collectionFile({Blinky}));
        writeScriptFile(QStringLiteral("SOLO.BIN"), sim::projectFile(Solo));
        bank.storeProjects('0', {{.name = "ABC", .headerPage = 0x40}, {.name = "P2", .headerPage = 0x50}});
    }

    QString collection;
};

TEST_F(EngineAutoProgTest, EachFormOfTheArgumentStartsTheProgrammer)
{
    // GOAUTOINIT applies an override; the two others send the file's block as it is.
    sim::PageData overridden = configPageOf(Solo);
    overridden[115] = 0x100 / 32;
    overridden[137] = static_cast<uint8_t>(overridden[137] - 0x100 / 32);

    struct Case {
        const char* line;
        bool passes;
        QString message;
        std::optional<Bytes> sent;  // the data of the line's command, when it is sent
    } cases[] = {
        {"TargetAutoProg", false,
         "No Project Page Address has been passed, for e.g enter AutoProg 2, to autoprogram project at page 1.", {}},
        {"TargetAutoProg 2", true, StartedPage, pageBytes(2)},
        {"GoImmediateProg 0x8000", true, StartedPage, pageBytes(0x8000)},
        {"GoAutoInit 3", true, StartedPage, pageBytes(3)},
        {"TargetAutoProg 32769", false, "Invalid Project Page Address has been passed.  Greater than size of Flash", {}},
        {"TargetAutoProg $abc", true, StartedPage, pageBytes(0x41)},
        {"GoImmediateProg $P2", true, StartedPage, pageBytes(0x51)},
        {"TargetAutoProg $NOPE", false, "The Project 'NOPE' cannot be found in the Programmer On-Board Memory Store.", {}},
        // No page, file, field or "$": the empty name is looked up.
        {"TargetAutoProg XYZ", false, "The Project '' cannot be found in the Programmer On-Board Memory Store.", {}},
        {"TargetAutoProg #products.qvc#blinky#", true, StartedConfig, blockOf(Blinky)},
        {"GoImmediateProg #SOLO.BIN#", true, StartedConfig, blockOf(Solo)},
        {"TargetAutoProg #SOLO.BIN#FLASHPROGSTART=0x100#", true, StartedConfig, blockOf(Solo)},
        {"GoAutoInit #PRODUCTS.QVC#BLINKY#", true, "In KISP MODE", blockOf(Blinky)},
        {"GoAutoInit #SOLO.BIN#FLASHPROGSTART=0x100#", true, "In KISP MODE", blockOf(overridden)},
        {"TargetAutoProg #PRODUCTS.QVC#NOPE#", false, "Failed to find project in collection", {}},
        {"TargetAutoProg @BATCH.PROJECT@", false, "Failed to find Field BATCH.PROJECT in DB", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto command = static_cast<uint8_t>(TQVRScript::KeywordCode(gGetWord(QByteArray(c.line), 1, " ")));
        bank.clearFrames();
        tile(0).BeenInKISPMode = false;
        EXPECT_EQ(run(0, c.line), c.passes);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(tile(0).CurrentCommand, 3000 + command);
        EXPECT_EQ(tile(0).BeenInKISPMode, c.passes);
        const std::vector<sim::Frame> sent = framesOf(bank, '0', command);
        if (c.sent) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].data, *c.sent);
        } else {
            EXPECT_TRUE(sent.empty());
        }
    }
    // The device settings came from the last configuration loaded.
    EXPECT_EQ(tile(0).MicroType, 9);
    EXPECT_EQ(tile(0).SubSetAlgorithm, 2);
    EXPECT_EQ(tile(0).DeviceFlashAlign, 32);
}

TEST_F(EngineAutoProgTest, RefusedStartsFailAndLogStageAlternates)
{
    engine->Coms->Attempts = 1;
    bank.injectFault('0', {sim::Fault::Nak, 1, 0, 0, cmd::TARGET_AUTOPROG});
    EXPECT_FALSE(run(0, "TargetAutoProg 2"));
    EXPECT_EQ(message, "Failed to start Target Autoprogramming!");
    bank.injectFault('0', {sim::Fault::Nak, 1, 0, 0, cmd::GO_IMMEDIATE_PROG});
    EXPECT_FALSE(run(0, "GoImmediateProg #SOLO.BIN#"));
    EXPECT_EQ(message, "Failed to Start Target AutoProg");
    EXPECT_FALSE(tile(0).BeenInKISPMode);

    // Every start of the programmer's own sequence moves the stage on;
    // the host-driven mode leaves it.
    tile(0).LogStage = 0;
    const int stages[] = {1, 2, 1};
    for (int stage : stages) {
        run(0, "TargetAutoProg 2");
        EXPECT_EQ(tile(0).LogStage, stage);
    }
    run(0, "GoAutoInit 2");
    EXPECT_EQ(tile(0).LogStage, 1);
}

TEST_F(EngineAutoProgTest, GoAutoInitWaitsASecondForTheProgrammingMode)
{
    engine->Coms->Attempts = 1;
    engine->Coms->Timeout = 100;
    tile(0).Signature = 0x1E9502;
    tile(0).JTAGReadID = 7;
    engine->PageBuffer[0].fill(0x55);

    // A reply later than the link's own time-out still comes in time.
    bank.injectFault('0', {sim::Fault::Delay, 1, 0, 300, cmd::GO_AUTO_INIT});
    EXPECT_TRUE(run(0, "GoAutoInit #SOLO.BIN#"));
    EXPECT_EQ(message, "In KISP MODE");
    EXPECT_EQ(tile(0).Signature, 0);
    EXPECT_EQ(tile(0).JTAGReadID, 0u);
    EXPECT_EQ(engine->PageBuffer[0][0], 0);
    EXPECT_EQ(engine->PageBuffer[0][1], 0);
    EXPECT_EQ(engine->Coms->Timeout, 100u);

    // Another first byte than the acknowledgement is no programming mode.
    tile(0).BeenInKISPMode = false;
    bank.setReply('0', cmd::GO_AUTO_INIT, {0x05});
    EXPECT_FALSE(run(0, "GoAutoInit #SOLO.BIN#"));
    EXPECT_EQ(message, "Failed to put into Programming Mode");
    EXPECT_FALSE(tile(0).BeenInKISPMode);

    // No reply: the hint names the link's own time-out, which is back.
    bank.injectFault('0', {sim::Fault::Silence, 1, 0, 0, cmd::GO_AUTO_INIT});
    EXPECT_FALSE(run(0, "GoAutoInit #SOLO.BIN#"));
    EXPECT_EQ(message, "Failed to Go Auto Init\nCommunications Timeout Error, Timeout is set to be 100ms.\n"
                       "Try increasing the Communications Timeout");
    EXPECT_EQ(engine->Coms->Timeout, 100u);
    EXPECT_EQ(engine->Coms->Attempts, 1);
}

TEST_F(EngineAutoProgTest, TheSignatureChoosesTheProject)
{
    struct Case {
        const char* line;
        int64_t signature;
        bool passes;
        const char* message;
        std::optional<std::pair<uint8_t, Bytes>> sent;
    } cases[] = {
        {"TargetAutoProgBySig 0xA1=P1,0xB2=P2", 0xB2, true, "Started Target Autoprogramming.",
         std::pair{cmd::TARGET_AUTOPROG, pageBytes(0x51)}},
        {"GoImmediateProgBySig 0x1E9502=ABC", 0x1E9502, true, "Started Target Autoprogramming.",
         std::pair{cmd::GO_IMMEDIATE_PROG, pageBytes(0x41)}},
        // The list must write the signature as FormatSignature does.
        {"TargetAutoProgBySig 0x00B2=P2", 0xB2, false, "Invalid Signature read for project", {}},
        {"TargetAutoProgBySig 0xB2=", 0xB2, false, "Invalid Signature read for project", {}},
        // The nested line's own failure is the line's.
        {"TargetAutoProgBySig 0xB2=P9", 0xB2, false, "The Project 'P9' cannot be found in the Programmer On-Board Memory Store.", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        tile(0).Signature = c.signature;
        bank.clearFrames();
        EXPECT_EQ(run(0, c.line), c.passes);
        EXPECT_EQ(message, c.message);
        if (c.sent) {
            const std::vector<sim::Frame> sent = framesOf(bank, '0', c.sent->first);
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].data, c.sent->second);
            // The nested line ran as a script line of its own.
            EXPECT_EQ(tile(0).CurrentCommand, 3000 + c.sent->first);
        }
    }

    tile(0).BaseProject = QStringLiteral("C:\\DATA\\A.QVC #P0");
    tile(0).Signature = 0xB2;
    EXPECT_TRUE(run(0, "SetProgProjectBySig 0xA1=P1,0xB2=P2"));
    EXPECT_EQ(message, "Set base project to P2");
    EXPECT_EQ(tile(0).ProgrammingProject, "C:\\DATA\\A.QVC#P2");
    EXPECT_FALSE(run(0, "SetProgProjectBySig 0xA1=P1"));
    EXPECT_EQ(message, "Invalid Signature read for project");
}

TEST(EngineSignature, FormatSignatureWidthFollowsTheValue)
{
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0x00"},
        {0xFF, "0xFF"},
        {0x100, "0x000100"},
        {0xFFFFFF, "0xFFFFFF"},
        {0x1000000, "0x01000000"},
        {0xFFFFFFFF, "0xFFFFFFFF"},
        {0x100000000, "0x000100000000"},
        {0xFFFFFFFFFFFF, "0xFFFFFFFFFFFF"},
        {0x1000000000000, "0x01000000000000"},
        {-1, "0xFFFFFFFFFFFFFFFF"},
    };
    for (const auto& [signature, text] : cases)
        EXPECT_EQ(TQVRScript::FormatSignature(signature), text) << signature;
}

TEST_F(EngineAutoProgTest, BaseAndProgrammingProjectsAreWhatLoadsFallBackOn)
{
    EXPECT_TRUE(run(0, "SetBaseProject #products.qvc#Blinky#"));
    EXPECT_EQ(message, "unchanged");
    EXPECT_EQ(tile(0).BaseProject, collection + QStringLiteral(" #BLINKY"));
    EXPECT_TRUE(run(0, "SetProgProject #Solo.bin#"));
    EXPECT_EQ(tile(0).ProgrammingProject, engine->ScriptPath + QStringLiteral("/SOLO.BIN"));

    // The programming project comes first where a load asks for it.
    ASSERT_TRUE(run(0, "LoadConfig #PROGPROJECT#"));
    ASSERT_TRUE(run(0, "LoadConfig #BASEPROJECT#"));
    const std::vector<sim::Frame> loads = framesOf(bank, '0', cmd::LOAD_CONFIG);
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[0].data, blockOf(Solo));
    EXPECT_EQ(loads[1].data, blockOf(Blinky));

    // A file that does not exist is kept as written, and found missing by the load.
    EXPECT_TRUE(run(0, "SetBaseProject #NOFILE.QVC#"));
    EXPECT_EQ(tile(0).BaseProject, "NOFILE.QVC");
    EXPECT_FALSE(run(0, "LoadConfig #BASEPROJECT#"));
    EXPECT_EQ(message, "Base Project Not found -  NOFILE.QVC");
}

}  // namespace
