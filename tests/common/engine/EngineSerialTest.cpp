// The home id of the target, read, written and verified, and the
// oscillator calibration byte stored where the script says.
#include "engine/EngineFixture.h"
#include "engine/EngineTestSupport.h"

#include "RegistryStore.h"
#include "engine/DataModule.h"

namespace {

using Bytes = std::vector<uint8_t>;

// XDG_CONFIG_HOME points into a temporary directory that is new for each test, so settings kept
// below that path start empty and do not mix with the user's own.
class EngineSerialTest : public EngineTest {
protected:
    void SetUp() override
    {
        // The directory is checked before its path is used; a failed ASSERT here ends the set-up
        // and the test body does not run.
        EngineTest::SetUp();
        ASSERT_TRUE(registry.isValid());
        qputenv("XDG_CONFIG_HOME", registry.path().toLocal8Bit());
    }
    void TearDown() override
    {
        // The variable belongs to the whole process and would reach later tests. The directory
        // itself still exists here, as members are destroyed after TearDown.
        qunsetenv("XDG_CONFIG_HOME");
        EngineTest::TearDown();
    }
    // The programmer's replies to the home id read and write.
    void homeIdReplies(Bytes read, Bytes write = {6, 0})
    {
        // A reply opens with 6 for accepted or 0x15 for refused. In the read reply the id follows
        // as four bytes, highest first.
        bank.setReply('0', cmd::KISP_FUSE_READ, std::move(read));
        bank.setReply('0', cmd::KISP_FUSE_WRITE, std::move(write));
    }
    QTemporaryDir registry;
};

TEST_F(EngineSerialTest, GetHomeIdReadsTheTargetsId)
{
    // The bytes 00 00 12 34 make 0x1234.
    homeIdReplies({6, 0x00, 0x00, 0x12, 0x34});
    EXPECT_TRUE(run(0, "GetHomeId"));
    EXPECT_EQ(message, "unchanged");
    EXPECT_EQ(tile(0).HomeID, 0x1234);
    ASSERT_EQ(framesOf(bank, '0', cmd::KISP_FUSE_READ).size(), 1u);
    EXPECT_TRUE(framesOf(bank, '0', cmd::KISP_FUSE_READ)[0].data.empty());

    // Only the first byte differs from the reply above, so the failure rests on it and not on the
    // id bytes.
    homeIdReplies({0x15, 0, 0, 0x12, 0x34});
    EXPECT_FALSE(run(0, "GetHomeId"));
    EXPECT_EQ(message, "Failed to read Home ID!");
}

TEST_F(EngineSerialTest, SetHomeIdWritesAndReadsBack)
{
    // The id is written first and then read back for comparison, so a wrong last byte, 0x35 for
    // 0x34, fails only at the verify. A negative number goes out in two's complement, -2 as FF FF
    // FF FE, and a word that is no number is written as 0.
    struct Case {
        const char* line;
        Bytes readBack;
        Bytes writeReply;
        bool passes;
        const char* message;
        Bytes sent;
    } cases[] = {
        {"SetHomeId 0x1234", {6, 0, 0, 0x12, 0x34}, {6, 0}, true, "unchanged", {0, 0, 0x12, 0x34}},
        {"SetHomeId 0x1234", {6, 0, 0, 0x12, 0x35}, {6, 0}, false, "Verify Home ID failed", {0, 0, 0x12, 0x34}},
        {"SetHomeId 0x1234", {0x15, 0, 0, 0, 0}, {6, 0}, false, "Failed to verify Home ID!", {0, 0, 0x12, 0x34}},
        {"SetHomeId 0x1234", {6, 0, 0, 0x12, 0x34}, {0x15, 0}, false, "Failed to write Home ID!", {0, 0, 0x12, 0x34}},
        {"SetHomeId -2", {6, 0xFF, 0xFF, 0xFF, 0xFE}, {6, 0}, true, "unchanged", {0xFF, 0xFF, 0xFF, 0xFE}},
        {"SetHomeId none", {6, 0, 0, 0, 0}, {6, 0}, true, "unchanged", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        homeIdReplies(c.readBack, c.writeReply);
        // Without this the count below would include the writes of earlier cases.
        bank.clearFrames();
        EXPECT_EQ(run(0, c.line), c.passes);
        EXPECT_EQ(message, c.message);
        const auto written = framesOf(bank, '0', cmd::KISP_FUSE_WRITE);
        // A refused write is not sent again, so the failing cases also expect exactly one frame.
        // ASSERT guards the index on the next line.
        ASSERT_EQ(written.size(), 1u);
        EXPECT_EQ(written[0].data, c.sent);
    }
}

TEST_F(EngineSerialTest, SetHomeIdTakesTheNextIncrementalValue)
{
    platform::RegistryStore store(QStringLiteral("Software\\Corvane\\Incremental"));
    // 4660 is 0x1234, the id the reply below confirms. With an increment of 1 a single write
    // brings the stored value to Max.
    store.WriteString(QStringLiteral("INC3"), QStringLiteral("Current Value"), QStringLiteral("4660"));
    store.WriteString(QStringLiteral("INC3"), QStringLiteral("Increment"), QStringLiteral("1"));
    store.WriteString(QStringLiteral("INC3"), QStringLiteral("Max"), QStringLiteral("4661"));
    homeIdReplies({6, 0, 0, 0x12, 0x34});
    EXPECT_TRUE(run(0, "SetHomeId #INC3#"));
    EXPECT_EQ(framesOf(bank, '0', cmd::KISP_FUSE_WRITE).at(0).data, (Bytes{0, 0, 0x12, 0x34}));
    EXPECT_EQ(store.ReadString(QStringLiteral("INC3"), QStringLiteral("Current Value"), QString()), "4661");
    // The store already holds 4661, yet the answer is false. It turns true once a script that uses
    // INC3 is loaded, so it depends on the channel's loaded lines too.
    EXPECT_FALSE(engine->IncValueExceeded(0));

    // 4661 would be Max itself: used up, nothing is written.
    load(0, {"SetHomeId #INC3#", "CRC 1"});
    EXPECT_TRUE(engine->IncValueExceeded(0));
    // Drops the successful write from above, so an empty list proves that the refused line sent
    // nothing.
    bank.clearFrames();
    EXPECT_FALSE(run(0, "SetHomeId #INC3#"));
    EXPECT_EQ(message, "'The 'Maximum Value' of Home Id Number for INC3 has been reached. This batch is now complete!");
    EXPECT_TRUE(framesOf(bank, '0', cmd::KISP_FUSE_WRITE).empty());

    // A format that gives no number never writes home id 0.
    store.WriteString(QStringLiteral("INC4"), QStringLiteral("Current Value"), QStringLiteral("255"));
    // A Max of -1 does not stop the value 255, so the line gets as far as the format.
    store.WriteString(QStringLiteral("INC4"), QStringLiteral("Max"), QStringLiteral("-1"));
    // 255 becomes FF, which has no prefix and is not taken as a number. Unlike the literal word
    // none in the test above, it fails instead of being written as 0.
    store.WriteString(QStringLiteral("INC4"), QStringLiteral("Format"), QStringLiteral("%X"));
    EXPECT_FALSE(run(0, "SetHomeId #INC4#"));
    EXPECT_EQ(message, "The value FF of INC4 is no number a Home ID can take");
    EXPECT_TRUE(framesOf(bank, '0', cmd::KISP_FUSE_WRITE).empty());
}

TEST_F(EngineSerialTest, TheCalibrationByteGoesWhereTheScriptSays)
{
    const QString file = home.filePath(QStringLiteral("results.db"));
    TDataModule dm;
    // A fatal failure inside the helper only leaves the helper; this wrapper ends the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(attachResultsDatabase(*engine, dm, file, 0));
    // The id must exist before the byte is stored, as the query below finds the row by it.
    ASSERT_TRUE(engine->GetUniqueId(0));
    tile(0).OscCalByte = 0xA5;
    // The name after @ is the column that takes the byte. 0xA5 is stored as the decimal text 165.
    EXPECT_TRUE(run(0, "WriteOsCalByte Database @Error_Message"));
    platform::AdoQuery sql(dm.ado);
    sql.SetSQL(QStringLiteral("SELECT Error_Message FROM ProgStatus WHERE Id = :id"));
    sql.SetParameter(QStringLiteral("id"), tile(0).Id());
    sql.Open();
    EXPECT_EQ(sql.Fields(0).AsString(), "165");

    EXPECT_FALSE(run(0, "WriteOsCalByte USB"));
    EXPECT_EQ(message, "Unknown destination for Calibration byte, can be Database, Flash or Eeprom!");
}

}  // namespace
