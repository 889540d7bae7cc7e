// A failed line in a host without a results database: the failure is
// recorded once per cycle and the script ends for the host to reload.
#include "engine/EngineFixture.h"
#include "engine/EngineTestSupport.h"

namespace {

TEST_F(EngineTest, WithoutADatabaseAFailureEndsTheScriptOncePerCycle)
{
    load(0, {"GetSystemStatus", "ResetQVR", "TARGETIOWRITE abc", "TargetProg", "CRC 1"});
    tile(0).DiagnosticInfo = QStringLiteral("old");
    tile(0).FlashRetry = 4;
    engine->ProcessScriptFile(0);
    EXPECT_EQ(tile(0).GetCurrentErrorMessage(), "Error 3011 - Invalid IO Value to write");
    EXPECT_EQ(tile(0).GetOverrideError(), oeScriptError);
    EXPECT_TRUE(tile(0).FailDisconnected);
    EXPECT_TRUE(engine->ScriptLines[0].isEmpty());
    EXPECT_TRUE(tile(0).DiagnosticInfo.isEmpty());
    EXPECT_EQ(tile(0).FlashRetry, -1);
    // The failure's status poll came after the reset; nothing after the failed line ran.
    const std::vector<sim::Frame> frames = bank.frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[1].command, cmd::RESET_QVR);
    EXPECT_EQ(frames[2].command, cmd::SYSTEM_STATUS);

    // A second failure in the same cycle changes nothing.
    engine->ScriptLines[0] = {"CRC 2"};
    tile(0).DiagnosticInfo = QStringLiteral("kept");
    EXPECT_TRUE(engine->FailDisconnect(0));
    EXPECT_EQ(engine->ScriptLines[0], QList<QByteArray>{"CRC 2"});
    EXPECT_EQ(tile(0).DiagnosticInfo, "kept");
    EXPECT_EQ(bank.frames().size(), 3u);
}

}  // namespace
