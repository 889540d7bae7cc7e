// The projects a simulated programmer holds, read back and listed, and its
// store saved as a collection that uploads again to the same pages.
#include "UploaderFixture.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace {

// The bank has two programmers in every test, while the form knows those named in its list file.
// Channel numbers count from 0 within that list, so channel 0 is address 1 throughout.
class PreviewTest : public UploaderTest {
protected:
    void SetUp() override
    {
        UploaderTest::SetUp();
        for (char address : {'1', '2'})
            bank.addProgrammer(address);
    }

    // Extra options go ahead of the list file, the time-out and the retry count. Boxes raised
    // while starting are dropped, so that later counts begin at zero.
    TfFendrel& startOn(const std::string& addresses, QStringList more = {})
    {
        more << writeProgrammerList(QString::fromStdString(bank.portPath()), addresses) << QStringLiteral("/TIMEOUT=1000")
             << QStringLiteral("/RETRY=2");
        TfFendrel& fendrel = start(more);
        fendrel.FirmwareRestartMs = 0;
        takeShown();
        return fendrel;
    }

    sim::Bank bank;
};

TEST_F(PreviewTest, TheStoreIsListedAndItsTableChecked)
{
    bank.storeProjects('1', {makeProject("Blinky", ptQVR, 3), makeProject("Second", ptQVR, 2)});
    TfFendrel& fendrel = startOn("1");
    // A value no store can give, so a count that was never written is told apart from an empty
    // store.
    int count = -1;
    ASSERT_TRUE(fendrel.ReadProgrammerProjects(0, fendrel.lvPrePreview, count));
    EXPECT_EQ(count, 2);
    // One page for the project table, then two pages more than its data pages for each project: 3
    // + 2 and 2 + 2, ten in all.
    EXPECT_EQ(fendrel.StoredPages, 1 + 5 + 4);
    ASSERT_EQ(fendrel.lvPrePreview->topLevelItemCount(), 2);
    const QTreeWidgetItem* first = fendrel.lvPrePreview->topLevelItem(0);
    EXPECT_EQ(first->text(0), QStringLiteral("0"));
    EXPECT_EQ(first->text(1), QStringLiteral("Blinky"));
    EXPECT_EQ(first->text(2), QStringLiteral("1.2.3.4"));
    EXPECT_EQ(first->text(3), QStringLiteral("Not known"));
    EXPECT_EQ(fendrel.lvPrePreview->topLevelItem(1)->text(1), QStringLiteral("Second"));

    struct Case {
        const char* name;
        std::vector<uint8_t> table;  // the first bytes of page 0, the rest erased
        bool read;
        int count;
    };
    // Table words are low byte first, and a header page stands in two words. The bytes 0x84, 0x7E
    // are 0x7E84, page 32388, the highest accepted; 0x85, 0x7E is one page more and is refused. In
    // the chained entry page 6 follows page 1 because the first project takes up pages 1 to 5.
    const Case cases[] = {
        {"empty store", {}, true, 0},
        {"chained entry", {1, 0, 1, 0, 6, 0, 0, 0}, true, 2},
        {"second word differs", {1, 0, 2, 0}, false, 0},
        {"highest header page", {0x84, 0x7E, 0x84, 0x7E}, true, 1},
        {"header page beyond", {0x85, 0x7E, 0x85, 0x7E}, false, 0},
    };
    // The highest header page a table may name holds a small project.
    bank.setPage('1', 32388, bank.page('1', 6));
    // Pages 6 and 7 are the first two of the project Second, so the high entry finds a real header
    // there instead of an erased page.
    bank.setPage('1', 32389, bank.page('1', 7));
    for (const Case& c : cases) {
        // Starts as an erased page, so a case lists only the bytes that matter and an empty list
        // stands for an empty store.
        std::vector<uint8_t> table(256, 0xFF);
        std::copy(c.table.begin(), c.table.end(), table.begin());
        bank.setPage('1', 0, table);
        count = -1;
        takeShown();
        const bool read = fendrel.ReadProgrammerProjects(0, fendrel.lvPrePreview, count);
        const QStringList boxes = takeShown();
        EXPECT_EQ(read, c.read) << c.name << ": " << boxes.join(QStringLiteral("\n")).toStdString();
        if (c.read) {
            EXPECT_EQ(count, c.count) << c.name;
        } else {
            // A failed read must tell the operator once, not once for every retry or page.
            ASSERT_EQ(boxes.size(), 1) << c.name;
            EXPECT_TRUE(boxes[0].startsWith(QStringLiteral(
                "Operation: Reading Project Configuration from Programmer Internal FLASH Memory\nResult: FAIL\n\n")));
        }
    }
    // This looks at the state left by the last case, so a case that fails must stay at the end of
    // the list.
    EXPECT_EQ(fendrel.StoredPages, 0) << "after a failed read nothing may be backed up";
}

TEST_F(PreviewTest, APageCountPastTheLastPageIsADamagedStore)
{
    sim::Project huge = makeProject("Huge", ptQVR, 2);
    bank.storeProjects('1', {huge});
    std::vector<uint8_t> header = bank.page('1', 1);
    // The four bytes, low byte first, make 0x7FFFFFFF, the largest signed 32-bit number. It is far
    // beyond the store, and adding a page number to it in an int would overflow, so the limit has
    // to be checked without such a sum.
    header[0] = header[1] = header[2] = 0xFF;
    header[3] = 0x7F;
    bank.setPage('1', 1, header);
    TfFendrel& fendrel = startOn("1");
    int count = -1;
    EXPECT_FALSE(fendrel.ReadProgrammerProjects(0, fendrel.lvPrePreview, count));
    // A failed read leaves the caller's count as it was.
    EXPECT_EQ(count, -1);
    EXPECT_EQ(fendrel.StoredPages, 0);
}

TEST_F(PreviewTest, ABackupUploadsAgainToTheSamePages)
{
    const std::vector<sim::Project> projects{makeProject("Blinky", ptQVR, 3), makeProject("Sensor", ptQVR, 40)};
    bank.storeProjects('1', projects);
    // The first programmer is the source of the backup and the second, still empty, is where it
    // will be uploaded.
    TfFendrel& fendrel = startOn("12");
    int count = 0;
    ASSERT_TRUE(fendrel.ReadProgrammerProjects(0, fendrel.lvPrePreview, count));
    const int pages = fendrel.StoredPages;
    // The table page, 3 + 2 pages and 40 + 2 pages make 48, which the file size below is worked
    // out from.
    ASSERT_EQ(pages, 1 + 5 + 42);

    // The backup goes through the save dialog.
    const QString backup = home.filePath(QStringLiteral("BACKUP.QVC"));
    // Stands in for the operator in the save dialog. Any other dialog is rejected, so an
    // unexpected one cannot leave the test waiting for a click.
    SetModalHandler([&](QDialog& dialog) {
        auto* files = qobject_cast<QFileDialog*>(&dialog);
        if (!files)
            return int(QDialog::Rejected);
        EXPECT_EQ(files->windowTitle(), QStringLiteral("Save Project Collection As..."));
        files->selectFile(backup);
        return int(QDialog::Accepted);
    });
    fendrel.BackupToDisk(0, fendrel.progBackup);
    QStringList boxes = takeShown();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], QStringLiteral("Operation:\tProgrammer Download\nResult:\t\tPASS\nFile Name:\tBACKUP.QVC\nPath:\t\t")
                            + QDir::toNativeSeparators(home.path()));
    EXPECT_EQ(QFileInfo(backup).size(), UploaderCollection::HeaderSize + pages * PageRecord::Size);
    // The project the programmer starts with, as the header's last byte
    // (1-based): none ever stored, or a stored one beyond its projects,
    // gives none; project 1 (0-based) gives 2.
    const auto startupOfBackup = [&] {
        // A file that cannot be opened gives -1, which matches none of the expected values.
        QFile file(backup);
        return file.open(QIODevice::ReadOnly) ? file.readAll().at(UploaderCollection::HeaderSize - 1) : -1;
    };
    EXPECT_EQ(startupOfBackup(), 0);
    // Two projects are stored, numbered 0 and 1, so a stored 2 is the first number out of range.
    // Each round writes the same backup file anew.
    for (const auto& [stored, expected] : std::vector<std::pair<uint16_t, int>>{{1, 2}, {2, 0}, {0, 1}}) {
        ASSERT_TRUE(fendrel.Script->WriteStartupProject(0, stored));
        ASSERT_EQ(fendrel.WriteBackupFile(0, backup, fendrel.progBackup), 1);
        EXPECT_EQ(startupOfBackup(), expected) << stored;
    }
    // The loop ended with project 0 stored, so project 1 is set again before the backup that is
    // uploaded below.
    fendrel.Script->WriteStartupProject(0, 1);
    ASSERT_EQ(fendrel.WriteBackupFile(0, backup, fendrel.progBackup), 1);

    // The backup is a collection of its own: into the empty programmer,
    // which then starts with the same project.
    ASSERT_TRUE(fendrel.OpenCollection(backup));
    EXPECT_EQ(fendrel.lvProjects->topLevelItemCount(), 2);
    fendrel.radAllFiles->setChecked(true);
    fendrel.radProg->setChecked(true);
    fendrel.ListProgrammers();
    fendrel.PreviewSingleProgrammer();
    fendrel.radProg->setChecked(true);
    fendrel.radBroadcastClick();
    fendrel.lvMachines->clearSelection();
    // Item 1 is the programmer at address 2; the source must stay out of the upload, since its
    // pages are compared with the copy afterwards.
    fendrel.lvMachines->topLevelItem(1)->setSelected(true);
    // The backup's last header byte is 1-based, so project 1 is read from the file as 2.
    EXPECT_EQ(fendrel.StartupProject, 2);
    ASSERT_EQ(fendrel.UploadAndVerify(), 1) << takeShown().join(QStringLiteral("\n---\n")).toStdString();
    for (int page = 0; page < pages; ++page)
        ASSERT_EQ(bank.page('2', static_cast<uint16_t>(page)), bank.page('1', static_cast<uint16_t>(page))) << page;
    bool told = false;
    // The data are the EEPROM address 0x000A, high byte first, then the project number 1, low byte
    // first. The 2 from the file has become 0-based again on its way to the programmer.
    for (const sim::Frame& frame : bank.frames())
        told = told || (frame.command == cmd::EEPROM_WRITE && frame.address == '2' && frame.data == std::vector<uint8_t>{0, 0x0A, 1, 0});
    EXPECT_TRUE(told);
}

TEST_F(PreviewTest, AFailedBackupLeavesTheOldFileAsItWas)
{
    bank.storeProjects('1', {makeProject("Blinky", ptQVR, 6)});
    TfFendrel& fendrel = startOn("1");
    int count = 0;
    // This read has to succeed before the fault is set, because a backup is refused while
    // StoredPages is 0.
    ASSERT_TRUE(fendrel.ReadProgrammerProjects(0, fendrel.lvPrePreview, count));
    const QString backup = home.filePath(QStringLiteral("BACKUP.QVC"));
    {
        // The inner block closes the file, so its text is on disk before the backup runs.
        QFile old(backup);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older backup");
    }
    // With 6 data pages the project takes up pages 1 to 8, so the backup fails part of the way
    // through, after some pages have been read.
    bank.failPageReads('1', 5, -1);
    takeShown();
    EXPECT_EQ(fendrel.WriteBackupFile(0, backup, fendrel.progBackup), 2);
    const QStringList boxes = takeShown();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("!\nFailed to Communicate to attached programmer ")));
    QFile old(backup);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    // The old content must survive whole, so a backup may not replace the file until every page
    // has been read.
    EXPECT_EQ(old.readAll(), QByteArray("an older backup"));
    EXPECT_TRUE(fendrel.btnNext->isEnabled());
    EXPECT_TRUE(fendrel.progBackup->isHidden());

    // A store that could not be read is not backed up at all.
    bank.failPageReads('1', 0, -1);
    EXPECT_FALSE(fendrel.ReadProgrammerProjects(0, fendrel.lvPrePreview, count));
    takeShown();
    // Cleared after the failed read, whose own frames would otherwise hide whether the backup
    // sends something.
    bank.clearFrames();
    // The failed read set StoredPages to 0, so the backup ends with one box and without a frame on
    // the line.
    EXPECT_EQ(fendrel.WriteBackupFile(0, backup, fendrel.progBackup), 2);
    EXPECT_EQ(takeShown().size(), 1);
    EXPECT_TRUE(bank.frames().empty());
}

}  // namespace
