// The status poll against the simulated programmers.
#include "engine/EngineFixture.h"

namespace {

TEST_F(EngineTest, StatusPollStoresTheReplyInTheRecord)
{
    // The four bytes of a reply are the comms error, the system error, the state and the flags, in
    // that order.
    struct Case {
        std::array<uint8_t, 4> status;
        int state;
        int flags;
    } cases[] = {
        {{0, 0, 1, 0x00}, 1, 0x00},     // waiting, no target
        {{0, 0, 1, 0x40}, 1, 0x40},     // waiting, target connected
        {{0, 0, 23, 0x40}, 23, 0x40},   // programming flash
        {{0, 0, 37, 0x00}, 37, 0x00},   // waiting for disconnection
    };
    for (const auto& c : cases) {
        bank.setStatus('1', c.status);
        EXPECT_TRUE(engine->GetSystemStatus(1, true));
        EXPECT_EQ(tile(1).GetCommsErrorStatus(), 0);
        EXPECT_EQ(tile(1).GetSystemErrorStatus(), 0);
        EXPECT_EQ(tile(1).GetSystemStatus(), c.state);
        EXPECT_EQ(tile(1).GetSystemFlags(), c.flags);
    }
    // A system error does not fail the poll: with 46 in the second byte it still returns true and
    // only the record carries the error.
    bank.setStatus('1', {0, 46, 21, 0x40});
    EXPECT_TRUE(engine->GetSystemStatus(1, true));
    EXPECT_EQ(tile(1).GetSystemErrorStatus(), 46);
}

TEST_F(EngineTest, ASilentProgrammerCostsOneTry)
{
    tile(2).SetAddressNode(9);  // nobody answers there
    // Set above one so that the single frame counted below shows the poll limiting itself to one
    // try; the setting must read 3 again afterwards, even though the poll failed.
    engine->Coms->Attempts = 3;
    EXPECT_FALSE(engine->GetSystemStatus(2, false));
    EXPECT_EQ(tile(2).GetCommsErrorStatus(), TQVRComs::ErrTimeout);
    EXPECT_EQ(bank.frames().size(), 1u);
    EXPECT_EQ(engine->Coms->Attempts, 3);
}

TEST_F(EngineTest, DisabledOrMissingChannelsAskNothing)
{
    tile(0).SetEnabled(false);
    engine->Coms->Attempts = 3;
    // A disabled channel passes without a frame being sent, while an index with no channel fails.
    // The state stays at -1 because no reply was stored.
    EXPECT_TRUE(engine->GetSystemStatus(0, false));
    EXPECT_FALSE(engine->GetSystemStatus(32, false));
    EXPECT_FALSE(engine->GetSystemStatus(-1, false));
    EXPECT_TRUE(bank.received().empty());
    EXPECT_EQ(engine->Coms->Attempts, 3);
    EXPECT_EQ(tile(0).GetSystemStatus(), -1);
}

TEST_F(EngineTest, AReportedCommsErrorIsCleared)
{
    bank.setReply('0', cmd::SYSTEM_STATUS, {0x0A, 0, 1, 0x40});
    // The reply's first byte, 0x0A, fails this poll before its state 1 is stored, and a second
    // frame has the programmer clear the error.
    EXPECT_FALSE(engine->GetSystemStatus(0, true));
    EXPECT_EQ(tile(0).GetSystemStatus(), -1);
    ASSERT_EQ(bank.frames().size(), 2u);
    EXPECT_EQ(bank.frames()[1].command, cmd::CLEAR_COMMS_ERRORS);

    // With false as the second argument the poll passes: state and flags are stored, and the comms
    // error reads 10 beside them.
    EXPECT_TRUE(engine->GetSystemStatus(0, false));
    EXPECT_EQ(tile(0).GetCommsErrorStatus(), 10);
    EXPECT_EQ(tile(0).GetSystemStatus(), 1);
    EXPECT_EQ(tile(0).GetSystemFlags(), 0x40);
}

TEST_F(EngineTest, TheStatusLineReportsTheStatusCaption)
{
    bank.setStatus('1', {0, 0, 1, 0});
    QString message;
    bool stay = false;
    EXPECT_TRUE(engine->ProcessLine(1, "GetSystemStatus", message, stay));
    EXPECT_EQ(message, tile(1).GetCurrentStatusCaption());
    // Two empty captions would also compare equal above.
    EXPECT_FALSE(message.isEmpty());
    EXPECT_EQ(tile(1).CurrentCommand, 3001);

    tile(1).SetAddressNode(9);  // nobody answers there
    // The command name matches in any case, and a failed poll still fills the message with the
    // caption.
    EXPECT_FALSE(engine->ProcessLine(1, "GETSYSTEMSTATUS", message, stay));
    EXPECT_EQ(message, tile(1).GetCurrentStatusCaption());
    EXPECT_FALSE(stay);
}

// With manual connect on, bit 0x40 follows the button's caption and not the reply: "Connect" turns
// a reported 0x40 into 0, "Disconnect" turns 0x00 into 0x40.
TEST_F(EngineTest, OperatorConnectModeTakesTheButtonForTheTarget)
{
    bank.setStatus('0', {0, 0, 1, 0x40});
    tile(0).SetManualConnect(true);
    tile(0).SetConnectCaption(QStringLiteral("Connect"));
    EXPECT_TRUE(engine->GetSystemStatus(0, false));
    EXPECT_EQ(tile(0).GetSystemFlags(), 0);

    bank.setStatus('0', {0, 0, 1, 0x00});
    tile(0).SetConnectCaption(QStringLiteral("Disconnect"));
    // The poll itself must take this override away.
    tile(0).SetOverrideError(oeTargetSense);
    EXPECT_TRUE(engine->GetSystemStatus(0, false));
    EXPECT_EQ(tile(0).GetSystemFlags(), 0x40);
    EXPECT_EQ(tile(0).GetOverrideError(), oeNone);

    // Any other override stays.
    tile(0).SetOverrideError(oeBarcode);
    EXPECT_TRUE(engine->GetSystemStatus(0, false));
    EXPECT_EQ(tile(0).GetOverrideError(), oeBarcode);
}

}  // namespace
