// The programmer service commands: the fill test, the top flash read, the
// end-of-cycle wait for the target's removal and the reboot.
#include "engine/EngineFixture.h"
#include "engine/EngineTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

using EngineServiceTest = EngineTest;

TEST_F(EngineServiceTest, FillTestAndRebootSendTheirBytes)
{
    struct Case {
        const char* line;
        bool passes;
        const char* message;
        Bytes sent;
    } cases[] = {
        {"TestExtFlash 511", true, "Written Test External Flash Data OK", Bytes(256, 0xFF)},
        {"TESTEXTFLASH $5A", true, "Written Test External Flash Data OK", Bytes(256, 0x5A)},
        {"TestExtFlash", false, "No Data has been passed.", {}},
        {"TestExtFlash Z", false, "Invalid Data  has been passed.", {}},
        {"RebootMe", true, "Performed REBOOT command successfully.", {0xAA, 0x55}},
        {"ReadA2DValue", false, "Read A2D Value not supported", {}},
    };
    for (const auto& c : cases) {
        bank.clearFrames();
        EXPECT_EQ(run(0, c.line), c.passes) << c.line;
        EXPECT_EQ(message, QString::fromLatin1(c.message)) << c.line;
        const auto frames = bank.frames();
        if (c.sent.empty()) {
            EXPECT_TRUE(frames.empty()) << c.line;
        } else {
            ASSERT_EQ(frames.size(), 1u) << c.line;
            EXPECT_EQ(frames[0].data, c.sent) << c.line;
        }
    }
    bank.injectFault('0', {sim::Fault::Silence, 3});
    engine->Coms->Timeout = 30;
    EXPECT_FALSE(run(0, "RebootMe"));
    EXPECT_EQ(message, "Failed to Reboot programmer");
}

TEST_F(EngineServiceTest, TheTopFlashHoldsTheSerialNumber)
{
    bank.setSerialNumber('1', 0x12345678);
    EXPECT_TRUE(run(1, "ReadTopFlash"));
    EXPECT_EQ(message, "Read back 32 bytes OK");
    EXPECT_EQ(Bytes(engine->PageBuffer[1].begin() + 4, engine->PageBuffer[1].begin() + 8), (Bytes{0x78, 0x56, 0x34, 0x12}));
    EXPECT_TRUE(engine->GetSerialNumber(1));
    EXPECT_EQ(tile(1).SerialNo, 0x12345678u);
}

TEST_F(EngineServiceTest, TheWaitForRemovalGoesToTheProgrammerOrTheOperator)
{
    // Not allowed: nothing is sent, the line passes.
    tile(0).CanGoWaitDisconnect = false;
    EXPECT_TRUE(run(0, "GoWaitDisconnect"));
    EXPECT_TRUE(bank.frames().empty());

    // The programmer watches for the removal.
    tile(0).CanGoWaitDisconnect = true;
    EXPECT_TRUE(run(0, "GoWaitDisconnect"));
    EXPECT_EQ(message, "Set Wait Disconnect OK");
    EXPECT_EQ(commandsTo(bank, '0'), Bytes{cmd::GO_WAIT_DISCONNECT});

    // The operator does, with the Connect button; a system error on show keeps its picture.
    tile(1).SetManualConnect(true);
    tile(1).SetSystemErrorStatus(47);
    EXPECT_TRUE(run(1, "GoWaitDisconnect"));
    EXPECT_EQ(message, "Set Wait Disconnect OK");
    EXPECT_EQ(commandsTo(bank, '1'), Bytes{cmd::RESET_QVR});
    EXPECT_EQ(tile(1).GetOverrideError(), oeNone);
    EXPECT_EQ(tile(1).ConnectCaption(), "Disconnect");
    EXPECT_TRUE(tile(1).ConnectEnabled());

    // The forced form resets nothing and ends its hint with a full stop.
    tile(2).SetManualConnect(true);
    tile(2).SetSystemErrorStatus(0);
    EXPECT_TRUE(run(2, "ForceGoWaitDisconnect"));
    EXPECT_TRUE(commandsTo(bank, '2').empty());
    EXPECT_EQ(tile(2).GetOverrideError(), oeWaitDisconnect);
    EXPECT_TRUE(tile(2).ConnectHint().endsWith(QLatin1Char('.')));
}

TEST_F(EngineServiceTest, ARefusedServiceSaysSoAndOnlyTheWaitForRemovalPasses)
{
    engine->Coms->Attempts = 1;
    struct Case {
        const char* line;
        uint8_t command;
        bool passes;
        const char* message;
    } cases[] = {
        {"TestExtFlash 1", cmd::TEST_EXT_FLASH, false, "Failed to Test Ext Flash!"},
        {"ReadTopFlash", cmd::READ_TOP_FLASH, false, "Failed to read Top 32 Flash Bytes"},
        // The board is finished either way; the message tells the programmer did not take it.
        {"GoWaitDisconnect", cmd::GO_WAIT_DISCONNECT, true, "Failed to Set Wait Disconnect"},
        {"ForceGoWaitDisconnect", cmd::FORCE_GO_WAIT_DISCONNECT, true, "Failed to Set Wait Disconnect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        bank.clearFrames();
        bank.injectFault('0', {sim::Fault::Nak, 1, 0, 0, c.command});
        EXPECT_EQ(run(0, c.line), c.passes);
        EXPECT_EQ(message, QString::fromLatin1(c.message));
        EXPECT_EQ(commandsTo(bank, '0'), Bytes{c.command});
    }
    // Answered, the forced form hands the wait to the programmer with its own command.
    bank.clearFrames();
    EXPECT_TRUE(run(0, "ForceGoWaitDisconnect"));
    EXPECT_EQ(message, "Set Wait Disconnect OK");
    EXPECT_EQ(commandsTo(bank, '0'), Bytes{cmd::FORCE_GO_WAIT_DISCONNECT});
}

TEST_F(EngineServiceTest, AGoodRunEndsWhenTheBoardIsRemoved)
{
    bank.connectTarget('0', true);
    load(0, {"Success", "Wait State=WAITDISCONNECTION", "CRC 1"});
    engine->ProcessScriptFile(0);  // SUCCESS hands over to the wait for removal
    engine->ProcessScriptFile(0);  // the programmer now waits for the removal
    EXPECT_EQ(engine->ScriptLines[0][0], "GoWaitDisconnect");
    EXPECT_EQ(engine->LineIndex[0], 1);
    engine->ProcessScriptFile(0);
    EXPECT_EQ(engine->LineIndex[0], 1);

    bank.connectTarget('0', false);
    engine->ProcessScriptFile(0);
    EXPECT_EQ(engine->LineIndex[0], 3);
    EXPECT_EQ(tile(0).GetOverrideError(), oeNone);
}

}  // namespace
