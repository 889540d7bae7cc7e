// The run loop: script cycles, passing and failing lines, step mode, quit.
#include "engine/EngineFixture.h"

#include <QFile>

namespace {

TEST_F(EngineTest, AnEmptyScriptChangesNothing)
{
    EXPECT_TRUE(engine->ProcessScriptFile(0));
    EXPECT_EQ(engine->LineIndex[0], 0);
    EXPECT_FALSE(tile(0).StartTime.isValid());
}

TEST_F(EngineTest, CommentsRunToTheEndInOneCall)
{
    load(0, {";QSF comment", ";another", "CRC 42"});
    tile(0).ProgRetry = 7;
    tile(0).FailDisconnected = true;
    // Left from the last cycle: a stale override would go into the next board.
    tile(0).ConfigOverride = QStringLiteral("#OLD.BIN#FLASHPROGSTART=0X100");
    tile(0).SetInsertScriptName(QStringLiteral("OLD.QSF"));
    EXPECT_TRUE(engine->ProcessScriptFile(0));
    EXPECT_EQ(engine->LineIndex[0], 3);
    // Line 0 started a script cycle.
    EXPECT_EQ(tile(0).ProgRetry, -1);
    EXPECT_FALSE(tile(0).FailDisconnected);
    EXPECT_TRUE(tile(0).ConfigOverride.isEmpty());
    EXPECT_TRUE(tile(0).InsertScriptName().isEmpty());
    EXPECT_TRUE(tile(0).StartTime.isValid());
    EXPECT_EQ(tile(0).CurrentCommand, 4012);
}

TEST_F(EngineTest, AFirstLineThatStaysStartsTheCycleAgainNextPass)
{
    load(0, {"SUCCESS", "CRC 1"});
    EXPECT_TRUE(engine->ProcessScriptFile(0));
    EXPECT_EQ(engine->LineIndex[0], 0);
    EXPECT_TRUE(tile(0).StartTime.isValid());

    const QDateTime old = QDateTime::currentDateTime().addDays(-1);
    tile(0).StartTime = old;
    tile(0).ProgRetry = 3;
    EXPECT_TRUE(engine->ProcessScriptFile(0));
    EXPECT_GT(tile(0).StartTime, old);
    EXPECT_EQ(tile(0).ProgRetry, -1);
}

TEST_F(EngineTest, AFailedLineShowsItsErrorNumberAndEndsTheScript)
{
    struct Case {
        int systemError;
        bool appendLine;
        const char* error;
    } cases[] = {
        {0, false, "Error 3004 - Base Project Not found -  BASE.QVC"},
        {12, false, "Error 12 - Base Project Not found -  BASE.QVC"},
        // The line number counts from 1 in the loaded script.
        {0, true, "Error 3004 - Base Project Not found -  BASE.QVC\nFailed at script line:5\nLoadConfig #Base.QVC#"},
    };
    // The programmer answers every exchange: on a loaded machine a reply may
    // come later than the fixture's short time-out, and the line would be
    // lost instead of failed.
    engine->Coms->Timeout = 10000;
    for (const auto& c : cases) {
        load(0, {";c", "CRC 1", ";c", "CRC 2", "LoadConfig #Base.QVC#", "CRC 3"});
        engine->AppendScriptLineError = c.appendLine;
        int failures = 0;
        engine->OnScriptFail = [&](QObject*, int QVR) { failures += QVR == 0 ? 1 : 100; };
        // The programmer reports the same error the record holds.
        bank.setStatus('0', {0, static_cast<uint8_t>(c.systemError), 1, 0});
        tile(0).SetSystemErrorStatus(c.systemError);
        engine->ProcessScriptFile(0);
        EXPECT_EQ(tile(0).GetCurrentErrorMessage(), QString::fromLatin1(c.error));
        EXPECT_EQ(tile(0).GetOverrideError(), oeScriptError);
        EXPECT_EQ(failures, 1);
        // Without a results database the script ends for the host to reload.
        EXPECT_TRUE(engine->ScriptLines[0].isEmpty());
        EXPECT_TRUE(tile(0).FailDisconnected);
    }
}

TEST_F(EngineTest, ALineFailingAgainWaitsForTheNextPass)
{
    // The failure handling of this cycle already ran: the failing line stays
    // current and the call ends, so the other channels get their pass.
    load(0, {"CRC 1", "LoadConfig #Base.QVC#", "CRC 2"});
    engine->LineIndex[0] = 1;
    tile(0).FailDisconnected = true;
    EXPECT_TRUE(engine->ProcessScriptFile(0));
    EXPECT_EQ(engine->LineIndex[0], 1);
    EXPECT_EQ(engine->ScriptLines[0].size(), 3);
    EXPECT_TRUE(bank.frames().empty());
}

TEST_F(EngineTest, AQuitRequestEndsTheCallAfterTheLine)
{
    load(1, {"CRC 1", "CRC 2", "CRC 3"});
    engine->OnScriptProcess = [&](QObject* sender, int QVR) {
        EXPECT_EQ(sender, engine.get());
        EXPECT_EQ(QVR, 1);
        if (engine->LineIndex[1] == 1)
            engine->QuitRequested = true;
    };
    EXPECT_TRUE(engine->ProcessScriptFile(1));
    EXPECT_EQ(engine->LineIndex[1], 2);
}

TEST_F(EngineTest, StepModeRunsOneExecutableLineAndTheCommentsAfterIt)
{
    engine->SetAutoProgram(false);
    load(0, {";c0", "CRC 1", ";c2", "CRC 3", ";c4", "CRC 5"});
    const int expected[] = {1, 3, 6};
    for (int index : expected) {
        engine->ProcessScriptFile(0);
        EXPECT_EQ(engine->LineIndex[0], index);
    }
}

TEST_F(EngineTest, DebugFileTakesLinesVerbatim)
{
    engine->LogDebug = true;
    load(0, {"CRC 100%s%d", "LoadConfig #A%n#"});
    engine->ProcessScriptFile(0);
    QFile file(engine->DebugFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray log = file.readAll();
    EXPECT_TRUE(log.contains("\r\nNew script cycle\r\n")) << log.constData();
    EXPECT_TRUE(log.contains("PASS -     CRC 100%s%d\r\n"));
    EXPECT_TRUE(log.contains("FAIL -     LoadConfig #A%n#\r\n"));
    EXPECT_TRUE(log.contains("FAIL -       Error Message: - Base Project Not found -  A%N\r\n"));
    EXPECT_FALSE(log.contains("\n\n"));
}

TEST_F(EngineTest, SetAutoProgramResetsTheConnectButtons)
{
    tile(1).SetManualConnect(true);
    tile(1).SetConnectCaption(QStringLiteral("Disconnect"));
    engine->StepOver = true;
    engine->SetAutoProgram(false);
    EXPECT_FALSE(engine->AutoProgram());
    EXPECT_TRUE(tile(1).ManualConnect());

    engine->StepOver = false;
    engine->SetAutoProgram(true);
    for (int QVR = 0; QVR < Channels; ++QVR) {
        EXPECT_TRUE(tile(QVR).ConnectEnabled());
        EXPECT_FALSE(tile(QVR).ManualConnect());
        EXPECT_EQ(tile(QVR).ConnectCaption(), "Connect");
        EXPECT_EQ(tile(QVR).ConnectHint(), "Click <Connect> button to start the programming sequence");
    }
    // The same value again changes no button.
    tile(1).SetConnectCaption(QStringLiteral("Disconnect"));
    engine->SetAutoProgram(true);
    EXPECT_EQ(tile(1).ConnectCaption(), "Disconnect");
}

TEST_F(EngineTest, ConsoleOutputOnlyInConsoleMode)
{
    QStringList written;
    engine->OnConsoleWrite = [&](const QString& message, int, bool) { written << message; };
    engine->WriteLine(QStringLiteral("hidden"), 0, true);
    engine->ConsoleRun = true;
    engine->WriteLine(QStringLiteral("Console QDS - RESET_QVR"), 0, true);
    EXPECT_EQ(written, QStringList{"Console QDS - RESET_QVR"});
}

}  // namespace
