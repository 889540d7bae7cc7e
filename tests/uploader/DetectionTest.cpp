// The programmers of a manager configuration, and those found on the port,
// listed with their information against the simulated bank.
#include "BankClock.h"
#include "UploaderFixture.h"

#include "dialogs/ProgInfo.h"

#include <QApplication>
#include <QFile>

namespace {

// Runs the form against a simulated bank and checks how the programmers get into its grid, either
// from a manager's configuration file or through the search on the port. SetUp() puts three
// programmers on the bank, and a test may silence one or add a fourth before it starts the form. A
// configured programmer keeps its row even if it is silent, whereas the search lists only those
// that answer. The last test lays the wizard out at a fixed size and measures whether the grid and
// its headings fit.
class DetectionTest : public UploaderTest {
protected:
    void SetUp() override
    {
        UploaderTest::SetUp();
        for (char address : {'1', '4', '6'})
            bank.addProgrammer(address);
        // The grid shows these four characters as version 4.10.
        bank.setVersion('1', {'4', '1', '0', 'M'});
        bank.setSerialNumber('4', 0);
    }

    QString port() const { return QString::fromStdString(bank.portPath()); }

    // Must be declared before the clock, which is constructed with a reference to it. Members are
    // built in this order and destroyed in reverse, so the bank outlives the clock.
    sim::Bank bank;
    // The short time-outs run out only on a silent programmer, never on a
    // reply a loaded machine delivers late.
    BankClock clock{bank};
};

TEST_F(DetectionTest, TheProgrammerListOfAManagerConfiguration)
{
    const QString config = home.filePath(QStringLiteral("LINE.ZQC"));
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The second module has no name, and the port comes from here, as the command line gives none.
    file.write("[General]\r\nNo of Zorq=3\r\nState Wait Limit=45\r\nCOM Port=" + port().toLatin1()
               + "\r\n[Zorq Module 0]\r\nName=Left\r\nAddress=1\r\n[Zorq Module 1]\r\nAddress=4\r\n"
                 "[Zorq Module 2]\r\nName=Silent\r\nAddress=6\r\n");
    // Closing writes out what is still buffered, so the form reads a complete file.
    file.close();
    // The third programmer does not answer at all.
    bank.injectFault('6', {sim::Fault::Silence, 1000, 0, 0, -1});

    // /ADDRESS0 names a node that is not on the bank. The three rows expected below show that the
    // configuration's list goes before it.
    TfFendrel& fendrel = start({config, QStringLiteral("/TIMEOUT=100"), QStringLiteral("/RETRY=1"),
                                QStringLiteral("/ADDRESS0=9")});
    // Checked with ASSERT, because the lines below use the panels and rows up to index 2.
    ASSERT_EQ(fendrel.Script->iNumQVR, 3);
    // A programmer that stops answering is waited for as the manager waits.
    EXPECT_EQ(fendrel.Script->StateWaitLimitMs, 45000u);
    EXPECT_EQ(fendrel.grProgrammers->title(), QStringLiteral("3 attached programmers' details"));
    ASSERT_EQ(fendrel.sgProgrammers->rowCount(), 3);
    const auto cell = [&](int row, int column) { return fendrel.sgProgrammers->item(row, column)->text(); };
    EXPECT_EQ(cell(0, 0), QStringLiteral("1"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("QVR3 TAV1"));
    EXPECT_EQ(cell(0, 2), QStringLiteral("4.10"));
    // '1' is character code 49, so the serial number is 1049.
    EXPECT_EQ(cell(0, 3), QString::number(1000 + '1'));
    // The name begins with the type and not with "Left", the name in the configuration.
    EXPECT_EQ(fendrel.Script->StatusPanels[0]->GetMachineName().left(4), QStringLiteral("QVR3"));
    // Serial number 0 shows as an empty cell.
    EXPECT_EQ(cell(1, 0), QStringLiteral("4"));
    EXPECT_EQ(cell(1, 3), QString());
    // The silent programmer keeps what its record had; its serial read failed.
    EXPECT_EQ(cell(2, 0), QStringLiteral("6"));
    EXPECT_EQ(cell(2, 1), QString());
    // A failed read is shown as 4294967295, which keeps it apart from a serial number of 0 with
    // its empty cell.
    EXPECT_EQ(cell(2, 3), QString::number(0xFFFFFFFFu));
    EXPECT_TRUE(fendrel.btnProgrammerInfo->isEnabled());
    // Silence at the start does not take a configured programmer out of use.
    EXPECT_TRUE(fendrel.Script->StatusPanels[2]->Enabled());
}

TEST_F(DetectionTest, TheSearchDialogFindsTheProgrammersThatAnswerAndInfoShowsTheOneChosen)
{
    TfFendrel& fendrel = start({QStringLiteral("/COMPORT=") + port(), QStringLiteral("/TIMEOUT=60")});
    // The neutral title stands as long as no programmer is listed.
    EXPECT_EQ(fendrel.grProgrammers->title(), QStringLiteral("Attached Programmer(s)"));
    bank.injectFault('6', {sim::Fault::Silence, 1000, 0, 0, -1});
    QStringList windows;
    QString heading;
    SetModalHandler([&](QDialog& window) {
        windows << window.objectName();
        // The information window is not run. Its data is fetched directly and the heading kept for
        // the check below, so nobody has to close it.
        if (auto* info = qobject_cast<TfProgInfo*>(&window)) {
            info->GetProgInfo();
            heading = info->labHeading->text();
            return int(QDialog::Accepted);
        }
        // Other windows, here the search, really run and return their own result.
        return window.exec();
    });

    fendrel.btnDetect->click();
    EXPECT_EQ(windows, QStringList{QStringLiteral("fProgSearch")});
    // The search leaves out the silent programmer 6, where the configuration test keeps its row.
    ASSERT_EQ(fendrel.Script->iNumQVR, 2);
    EXPECT_EQ(fendrel.sgProgrammers->item(0, 0)->text(), QStringLiteral("1"));
    EXPECT_EQ(fendrel.sgProgrammers->item(1, 0)->text(), QStringLiteral("4"));
    EXPECT_EQ(fendrel.Script->Coms->Attempts, 3);
    EXPECT_TRUE(fendrel.btnNext->isEnabled());
    // takeShown() also empties the list, so the report is not counted again later.
    ASSERT_EQ(takeShown().size(), 1);  // the search's report

    // Information on the programmer of the grid's current row.
    windows.clear();
    // Row 1 is node 4, so the heading shows that the chosen row is used and not simply the first.
    fendrel.sgProgrammers->setCurrentCell(1, 0);
    fendrel.btnProgrammerInfo->click();
    EXPECT_EQ(windows, QStringList{QStringLiteral("fProgInfo")});
    EXPECT_TRUE(heading.endsWith(QStringLiteral("\nNode address:\t4"))) << heading.toStdString();
    windows.clear();
    // Takes away the current cell. With no row chosen, the button must not open a window.
    fendrel.sgProgrammers->setCurrentCell(-1, -1);
    fendrel.btnProgrammerInfo->click();
    EXPECT_TRUE(windows.isEmpty());
}

TEST_F(DetectionTest, AtTheWizardsSizeTheGridShowsFourProgrammersUnderWholeHeadings)
{
    bank.addProgrammer('7');
    const QString config = home.filePath(QStringLiteral("LINE.ZQC"));
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[General]\r\nNo of Zorq=4\r\nCOM Port=" + port().toLatin1()
               + "\r\n[Zorq Module 0]\r\nAddress=1\r\n[Zorq Module 1]\r\nAddress=4\r\n"
                 "[Zorq Module 2]\r\nAddress=6\r\n[Zorq Module 3]\r\nAddress=7\r\n");
    file.close();
    TfFendrel& fendrel = start({config, QStringLiteral("/TIMEOUT=100")});
    // Both page controls are switched, so that the page with the grid is in view when it is
    // measured.
    fendrel.pcWizardSheets->SetActivePage(fendrel.tsComms);
    fendrel.pcWiz->SetActivePage(fendrel.tsWiz);
    fendrel.show();
    fendrel.resize(511, 380);
    // Lets the pending show and resize events run, because the geometry below is valid only after
    // the layout.
    QApplication::processEvents();

    const QTableWidget& grid = *fendrel.sgProgrammers;
    ASSERT_EQ(grid.rowCount(), 4);
    // The lower edge of the fourth row must lie inside the viewport, so all four rows are seen
    // without scrolling.
    EXPECT_LE(grid.rowViewportPosition(3) + grid.rowHeight(3), grid.viewport()->height());
    // A section narrower than its size hint would cut its heading short.
    for (int column = 0; column < grid.columnCount(); ++column)
        EXPECT_GE(grid.horizontalHeader()->sectionSize(column), grid.horizontalHeader()->sectionSizeHint(column)) << column;
    // So are the programmer list's headings.
    for (int column = 0; column < fendrel.lvMachines->columnCount(); ++column)
        EXPECT_GE(fendrel.lvMachines->columnWidth(column), fendrel.lvMachines->header()->sectionSizeHint(column)) << column;
}

}  // namespace
