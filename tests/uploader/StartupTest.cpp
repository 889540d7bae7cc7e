// The wizard's start: one instance per user, its branding, download mode,
// the first sheet's choices, the browse dialog, column widths and a port
// the system refuses.
#include "ComPort.h"
#include "Process.h"
#include "Program.h"
#include "RegistryStore.h"
#include "UploaderFixture.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileDialog>
#include <QUuid>

namespace {

// The second start is played within this one process: a second SingleInstance on the same name
// fails to listen, and RaiseRunningInstance then sends the request to the first.
TEST_F(UploaderTest, ASecondStartRaisesTheFirstMaximised)
{
    TfFendrel& fendrel = start({});
    // A fresh UUID in the name keeps this run apart from any other process that listens under a
    // fixed name or in a parallel run.
    const QString name = QStringLiteral("fendrel-test-") + QUuid::createUuid().toString(QUuid::Id128);
    platform::SingleInstance instance(name);
    ASSERT_TRUE(instance.Listen());
    RaiseOnRequest(instance, fendrel);
    // The second start finds the first and ends; it never listens itself.
    EXPECT_FALSE(platform::SingleInstance(name).Listen());
    ASSERT_TRUE(platform::RaiseRunningInstance(name));
    // The request reaches the form through the event loop, so the loop has to be turned here. It
    // ends on the maximised window or after 30 seconds, and the expectation below tells the two
    // apart.
    const QDeadlineTimer deadline(30000);
    while (!fendrel.isMaximized() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(fendrel.isMaximized());
}

TEST_F(UploaderTest, CustomIniBrandsTheWizardExceptInDownloadMode)
{
    QFile custom(home.filePath(QStringLiteral("Custom.ini")));
    ASSERT_TRUE(custom.open(QIODevice::WriteOnly));
    // The section sets a title, a detail text and an image but no header, so the header checked
    // below is the built-in one. No test step creates missing.png, so the image must come out as a
    // null pixmap.
    custom.write("[Startup]\r\nTitle=Line 4 Uploader\r\nWelcome Detail=Ask the line leader first.\r\n"
                 "Welcome Image=" + home.filePath(QStringLiteral("missing.png")).toLocal8Bit() + "\r\n");
    // Closing flushes the buffered text to disk before the wizard starts and reads it.
    custom.close();

    TfFendrel& fendrel = start({});
    EXPECT_EQ(fendrel.windowTitle(), QStringLiteral("Line 4 Uploader"));
    EXPECT_EQ(fendrel.labWelcomeHeader->text(), QStringLiteral("Welcome to the Corvane Programmer Project Fendrel"));
    EXPECT_EQ(fendrel.labWelcome->text(), QStringLiteral("Ask the line leader first."));
    EXPECT_TRUE(fendrel.imgWelcomeWaterMark->pixmap().isNull());
    EXPECT_FALSE(fendrel.DownloadMode);

    // Custom.ini is still in place for this start, so the download texts have to win over its
    // title and detail.
    TfFendrel& download = start({QStringLiteral("/download")});
    // The second pass checks that showing the form again leaves the same texts.
    for (int show = 0; show < 2; ++show) {
        download.FormShow();
        EXPECT_EQ(download.windowTitle(), QStringLiteral("Corvane Download Wizard"));
        EXPECT_EQ(download.labWelcome->text(),
                  QStringLiteral("This utility allows a preview and download of Corvane Programmer flash memory store."));
    }
    EXPECT_FALSE(download.tsFirst->isEnabled());
    EXPECT_FALSE(download.tsProject->isEnabled());
    EXPECT_FALSE(download.tsProgram->isEnabled());
    EXPECT_FALSE(download.radBroadcast->isEnabled());
    EXPECT_TRUE(download.radProg->isChecked());
    EXPECT_EQ(download.tsProgrammer->Caption, QStringLiteral("Select which programmer to preview and download data from"));
    // Nothing is uploaded, so the preview does not speak of erasing.
    EXPECT_EQ(download.tsProgramPreview->Hint,
              QStringLiteral("These projects stay in the programmer. To save them to a file, click the <Backup> button."));
    EXPECT_EQ(download.labFinishHeader->text(), QStringLiteral("Previewed programmer successfully"));
}

TEST_F(UploaderTest, TheFirstSheetAsksForACollectionOnlyForAnUpload)
{
    TfFendrel& fendrel = start({});
    fendrel.tsFirstShow();
    EXPECT_FALSE(fendrel.btnNext->isEnabled());
    EXPECT_TRUE(fendrel.btnBrowse->isEnabled());
    // click() emits clicked as the operator's press does, which setChecked() would not.
    fendrel.radErase->click();
    EXPECT_TRUE(fendrel.btnNext->isEnabled());
    EXPECT_FALSE(fendrel.btnBrowse->isEnabled());
    fendrel.radProjectCollection->click();
    EXPECT_FALSE(fendrel.btnNext->isEnabled());

    // Browse: a file of another type is refused (a collection that opens
    // is checked against the programmer; see the collection checks).
    const QString chosen = writeCollection("notes.txt", {1, 2, 3});
    // The handler answers the browse dialog in the operator's place. Its cast is unchecked, so it
    // fits only while the modal window opened next is a QFileDialog.
    SetModalHandler([&chosen](QDialog& window) {
        static_cast<QFileDialog&>(window).selectFile(chosen);
        return int(QDialog::Accepted);
    });
    fendrel.btnBrowse->click();
    // This has to be an ASSERT, since the next line indexes the list.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], QStringLiteral("Invalid File Type"));
    EXPECT_TRUE(fendrel.edCollection->text().isEmpty());
    EXPECT_FALSE(fendrel.btnNext->isEnabled());
}

TEST_F(UploaderTest, ColumnWidthsAreKeptUnderTheListsName)
{
    TfFendrel& fendrel = start({});
    fendrel.lvMachines->setColumnWidth(2, 133);
    fendrel.FormClose();
    platform::RegistryStore tools(QStringLiteral("Software\\Corvane\\Tools"));
    // The default of -1 is no possible width, so a value that was never stored fails the check.
    EXPECT_EQ(tools.ReadInteger(QStringLiteral("lvMachines"), QStringLiteral("ColWidth2"), -1), 133);
    // This column was not resized here, so its 120 shows that untouched columns are stored too.
    EXPECT_EQ(tools.ReadInteger(QStringLiteral("lvProjects"), QStringLiteral("ColWidth3"), -1), 120);
    // A width that no form ever had: finding 210 in the second form proves that it was read from
    // the registry, while 133 comes from the first form's close.
    tools.WriteInteger(QStringLiteral("lvProjects"), QStringLiteral("ColWidth1"), 210);

    TfFendrel& again = start({});
    again.LoadColumnWidths(again.lvProjects);
    again.LoadColumnWidths(again.lvMachines);
    EXPECT_EQ(again.lvProjects->columnWidth(1), 210);
    EXPECT_EQ(again.lvMachines->columnWidth(2), 133);
}

TEST_F(UploaderTest, APortTheSystemRefusesSendsTheOperatorToThePortChoice)
{
    TfFendrel& fendrel = start({});
    // Set beforehand so that the false expected below can only come from the handler.
    fendrel.Script->PortChecked = true;
    // The exception's type selects the port branch, and its text becomes the last line of the
    // message.
    fendrel.ApplicationEvents1Exception(platform::EBadId("the port is gone"));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], QStringLiteral("Unable to use ") + fendrel.Script->Coms->PortDisplayName()
                            + QStringLiteral(".\nPlease change to another serial port.\nthe port is gone"));
    EXPECT_FALSE(fendrel.Script->PortChecked);
    EXPECT_EQ(fendrel.pcWiz->ActivePage(), fendrel.tsWiz);
    EXPECT_EQ(fendrel.pcWizardSheets->ActivePage(), fendrel.tsComms);
    EXPECT_EQ(fendrel.labWizHeader->text(), QStringLiteral("Detect Programmer(s)"));

    // Anything else is only shown.
    fendrel.pcWiz->SetActivePage(fendrel.tsWelcome);
    fendrel.ApplicationEvents1Exception(std::runtime_error("Invalid Project Index"));
    // The list still holds the port message, so the new one is at index 1.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1], QStringLiteral("Invalid Project Index"));
    EXPECT_EQ(fendrel.pcWiz->ActivePage(), fendrel.tsWelcome);
}

}  // namespace
