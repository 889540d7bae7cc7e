// The wizard walked by its Next button, offscreen, in each of its modes:
// upload to one programmer and to several, firmware update, flash test and
// download.
#include "UploaderFixture.h"
#include "WizardWalk.h"

#include "link/QVRCommands.h"

namespace {

// Each test starts the form on a bank of its own and follows the order of pages by their object
// names, so a page added to or dropped from a mode shows up as a changed list.
class FlowTest : public UploaderTest {
protected:
    // Every character of addresses becomes one programmer, both in the bank and in the list file
    // the form is started with. The restart and reboot waits are set to zero to keep the tests
    // quick.
    TfFendrel& startOn(const std::string& addresses, const std::vector<uint8_t>& collection, QStringList more = {})
    {
        for (char address : addresses)
            bank.addProgrammer(address);
        more << writeProgrammerList(QString::fromStdString(bank.portPath()), addresses)
             << writeCollection("LINE.QVC", collection) << QStringLiteral("/TIMEOUT=1000");
        TfFendrel& fendrel = start(more);
        fendrel.FirmwareRestartMs = 0;
        fendrel.RebootMs = 0;
        return fendrel;
    }

    sim::Bank bank;
    const std::vector<uint8_t> collection =
        sim::collectionFile({makeProject("Blinky", ptQVR, 3), makeProject("Sensor", ptQVR, 2)});
};

TEST_F(FlowTest, UploadToOneProgrammerShowsItsStoreBeforeAndAfter)
{
    TfFendrel& fendrel = startOn("1", collection);
    // The returned list includes the page the walk starts on and the one it stops at. With a
    // single programmer there is nothing to choose, so tsProgrammer is missing and its stored
    // projects are shown instead.
    EXPECT_EQ(WalkNext(fendrel, QStringLiteral("tsProgram")),
              QStringList({"tsWelcome", "tsConnect", "tsComms", "tsFirst", "tsProject", "tsProgramPreview", "tsProgram"}));
    EXPECT_EQ(fendrel.grPrePreview->title(), QStringLiteral("Programmer Preview (0 projects found)"));
    EXPECT_TRUE(fendrel.labStoreEmpty->isVisibleTo(fendrel.tsProgramPreview));
    // There is no way past this page by Next until something has been uploaded.
    EXPECT_FALSE(fendrel.btnNext->isEnabled());

    // The click runs the whole upload and verify, and the wizard turns to the preview by itself.
    fendrel.btnBoth->click();
    EXPECT_EQ(PageOf(fendrel), QStringLiteral("tsPreview"));
    EXPECT_EQ(fendrel.grPreview->title(), QStringLiteral("Programmer Preview (2 projects found)"));
    EXPECT_EQ(WalkNext(fendrel, QStringLiteral("tsFinish")), QStringList({"tsPreview", "tsFinish"}));
    EXPECT_EQ(fendrel.labFinishHeader->text(), QStringLiteral("Uploaded Successfully"));
    EXPECT_EQ(fendrel.btnNext->text(), QStringLiteral("&Finish"));

    // Back to the stored projects: they are read again.
    while (PageOf(fendrel) != QStringLiteral("tsProgramPreview") && fendrel.btnBack->isEnabled())
        fendrel.btnBack->click();
    EXPECT_EQ(fendrel.grPrePreview->title(), QStringLiteral("Programmer Preview (2 projects found)"));
}

TEST_F(FlowTest, UploadToSeveralChoosesTheProgrammers)
{
    TfFendrel& fendrel = startOn("123", collection);
    // With three programmers the choice takes the place of the preview of stored projects seen
    // with one.
    EXPECT_EQ(WalkNext(fendrel, QStringLiteral("tsProgram")),
              QStringList({"tsWelcome", "tsConnect", "tsComms", "tsFirst", "tsProject", "tsProgrammer", "tsProgram"}));
    EXPECT_EQ(fendrel.lvMachines->topLevelItemCount(), 3);

    // Only the chosen programmers get the collection; the first is previewed.
    fendrel.btnBack->click();
    // In Qt setChecked does not emit clicked, so the slot is called by hand on the next line.
    fendrel.radProg->setChecked(true);
    fendrel.radBroadcastClick();
    fendrel.lvMachines->clearSelection();
    // An empty selection must hold the wizard here, or an upload could start with no programmer to
    // go to.
    EXPECT_FALSE(fendrel.btnNext->isEnabled());
    // Items count from 0, so item 2 is the programmer at address 3.
    fendrel.lvMachines->topLevelItem(2)->setSelected(true);
    EXPECT_TRUE(fendrel.btnNext->isEnabled());
    fendrel.btnNext->click();
    fendrel.btnBoth->click();
    EXPECT_EQ(PageOf(fendrel), QStringLiteral("tsPreview"));
    EXPECT_TRUE(fendrel.grPreview->title().endsWith(QStringLiteral("(2 projects found)")));
    // Skips the file header and the first page record, which is page 0, so the iterator stands at
    // the data of page 1.
    const auto header = collection.begin() + UploaderCollection::HeaderSize + PageRecord::Size;
    EXPECT_EQ(bank.page('3', 1), std::vector<uint8_t>(header, header + PageRecord::DataSize));
    for (const sim::Frame& frame : bank.frames())
        EXPECT_FALSE(frame.command == cmd::PAGE_WRITE && frame.address != '3') << frame.address;
}

TEST_F(FlowTest, AFirmwareUpdateAsksForTheProgrammersEvenWhenThereIsOne)
{
    sim::Project firmware = makeProject("FIRMWARE", ptQVR, 3);
    // This header byte is what makes the wizard treat the project as firmware.
    firmware.header[40] = 5;
    // The count of 5 takes in the string's closing zero, so bytes 249 to 253 of the first data
    // page are written.
    std::copy_n("CvU!", 5, firmware.dataPages[0].begin() + 249);
    TfFendrel& fendrel = startOn("1", sim::collectionFile({firmware}));
    // Here both the choice of programmers and the preview appear, although the bank holds just one
    // programmer.
    EXPECT_EQ(WalkNext(fendrel, QStringLiteral("tsProgram")),
              QStringList({"tsWelcome", "tsConnect", "tsComms", "tsFirst", "tsProject", "tsProgrammer", "tsProgramPreview",
                           "tsProgram"}));
    EXPECT_TRUE(fendrel.labBootErase->isVisibleTo(fendrel.tsProgram));
    fendrel.btnBoth->click();
    // A firmware update goes straight to the last page, without the preview that follows a project
    // upload.
    EXPECT_EQ(PageOf(fendrel), QStringLiteral("tsFinish"));
    EXPECT_EQ(fendrel.labFinishHeader->text(), QStringLiteral("Firmware Update OK"));
}

TEST_F(FlowTest, TheFlashTestEndsOnItsOwnPage)
{
    TfFendrel& fendrel = startOn("1", collection);
    WalkNext(fendrel, QStringLiteral("tsFirst"));
    // A real click is used so that the button's clicked slot runs and the mode changes before the
    // walk goes on.
    fendrel.radErase->click();
    EXPECT_EQ(WalkNext(fendrel, QStringLiteral("tsErase")), QStringList({"tsFirst", "tsProgramPreview", "tsErase"}));
    EXPECT_EQ(fendrel.grErase->title(), QStringLiteral("Click 'Erase' to erase selected project(s) from the programmer(s)."));
    fendrel.btnErase->click();
    EXPECT_TRUE(fendrel.labErase->text().startsWith(QStringLiteral("Internal Programmer FLASH Memory Test: PASS")));
    // Even a passed test does not open the way to a further page.
    EXPECT_FALSE(fendrel.btnNext->isEnabled());
}

TEST_F(FlowTest, DownloadModePreviewsTheOneProgrammer)
{
    TfFendrel& fendrel = startOn("1", collection, {QStringLiteral("/DOWNLOAD")});
    // Stored after the form is started but before the walk, which reads the programmer on its way
    // to the preview.
    bank.storeProjects('1', {makeProject("Kept", ptQVR, 2)});
    ASSERT_TRUE(fendrel.DownloadMode);
    // The pages for choosing a collection and for uploading are passed over, even though a
    // collection was given at the start.
    EXPECT_EQ(WalkNext(fendrel, QStringLiteral("tsFinish")),
              QStringList({"tsWelcome", "tsConnect", "tsComms", "tsProgramPreview", "tsFinish"}));
    EXPECT_EQ(fendrel.lvPrePreview->topLevelItemCount(), 1);
    EXPECT_EQ(fendrel.labFinishHeader->text(), QStringLiteral("Previewed programmer successfully"));
}

}  // namespace
