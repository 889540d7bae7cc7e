// A board whose result its row did not take, because another station ended
// the row meanwhile, is told on its tile until the channel's next board,
// whatever the failure handling and the next cycle's first lines show.
#include "ManagerFixture.h"

#include "AdoQuery.h"
#include "files/UtilsVCL.h"

namespace {

TEST_F(ManagerTest, ATileTellsOfABoardsUnrecordedResultUntilTheNextBoard)
{
    bank.addProgrammer('0');
    QByteArray script;
    QString message;
    ASSERT_TRUE(ScrambleScript({";QSFHeader", "GETUNIQUEID", "WAIT STATE=CONNECTED", "SETDB @STATUS=PASS"}, script, message));
    writeFile(QStringLiteral("Scripts/CYCLE.QSF"), script);
    writeFile(QStringLiteral("DEFAULT.ZQC"), "[General]\nNo of Zorq=1\nCOM Port=%PORT%\nTimeout=200\nRetry=1\n"
                                             "[Zorq Module 0]\nScript File=CYCLE.QSF\n");
    load();
    ASSERT_TRUE(zorq().OpenComPort());
    zorq().PollingEnabled = true;
    zorq().timerMainTimer();  // the first-time reads
    zorq().sbtnStartClick(&application);
    zorq().timerMain->stop();
    TQVRScript& engine = *zorq().QVRScript;
    zorq().timerMainTimer();
    const int first = record(0).Id();
    ASSERT_GT(first, 0);
    ASSERT_EQ(engine.LineIndex[0], 1);

    // Another station ends the row while the board is programmed; the
    // board passes.
    platform::AdoQuery end(forms.dm->ado);
    end.SetSQL(QStringLiteral("UPDATE ProgStatus SET Status = 'AUTO_ABORTED', Error_Message = 'Ended elsewhere' WHERE Id = :id"));
    end.SetParameter(QStringLiteral("id"), first);
    end.ExecSQL();
    engine.LineIndex[0] = 2;
    zorq().timerMainTimer();
    const QString note = engine.ResultNote(0);
    EXPECT_TRUE(note.contains(QStringLiteral("STATUS = PASS"))) << note.toStdString();
    EXPECT_TRUE(note.contains(QStringLiteral("is not recorded there"))) << note.toStdString();
    EXPECT_TRUE(record(0).GetCurrentErrorMessage().contains(note));

    // The failure handling ends the cycle, the next takes its row and waits
    // for its board: the tile still tells.
    for (int pass = 0; pass < 8 && record(0).Id() <= first; ++pass)
        zorq().timerMainTimer();
    ASSERT_GT(record(0).Id(), first);
    zorq().timerMainTimer();
    EXPECT_TRUE(record(0).GetCurrentErrorMessage().contains(note)) << record(0).GetCurrentErrorMessage().toStdString();

    // The next board: its first line that may reach it ends the note.
    engine.LineIndex[0] = 2;
    zorq().timerMainTimer();
    EXPECT_TRUE(engine.ResultNote(0).isEmpty());
    EXPECT_FALSE(record(0).GetCurrentErrorMessage().contains(note));
    EXPECT_EQ(rowsOf(QStringLiteral("QVR1")).value(1), QStringLiteral("PASS|"));
}

}  // namespace
