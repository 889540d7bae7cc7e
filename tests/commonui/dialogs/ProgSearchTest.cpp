// The programmer search against the simulated bank: which nodes it polls,
// what it leaves in the engine's tiles, and the result it reports.
#include "dialogs/DialogFixture.h"
#include "dialogs/ProgSearch.h"

#include "link/QVRCommands.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <set>

namespace {

// Runs the programmer search against a bank holding chosen programmers and checks the nodes
// polled, the tiles filled and the result reported. addProgrammer() fills the bank, search() runs
// the dialog to its end, and polled() then reads the frames the bank recorded. A result arrives
// either as a plain message box, recorded in messages, or as a modal window, recorded in windows
// and answered by onModal, which therefore has to be set before the search. fieldStarts() and
// expectLinesInColumns() compute where tabbed text lands, so the layout is checked as well as the
// wording.
class ProgSearchTest : public DialogTest {
protected:
    void addProgrammer(int node, std::array<uint8_t, 4> version)
    {
        // The bank is addressed by character and the tests by node number: node 0 is '0', node 17
        // is 'H' and node 31 is 'V'.
        const char address = TZorq::AddressCharOf(node);
        bank.addProgrammer(address);
        bank.setVersion(address, version);
    }

    // The nodes polled for their status, in order.
    std::vector<char> polled() const
    {
        // Only status requests count. Version and serial number requests go to programmers already
        // found and would blur the polling order.
        std::vector<char> addresses;
        for (const sim::Frame& frame : bank.frames())
            if (frame.command == cmd::SYSTEM_STATUS)
                addresses.push_back(frame.address);
        return addresses;
    }

    // Runs the dialog as its callers do: modally, the search started by its timer.
    int search(bool selectProgrammer = false)
    {
        // The count starts from zero, so its value afterwards belongs to this search alone.
        engine->iNumQVR = 0;
        // The dialog is kept in a member so that a test can still inspect its labels, panel and
        // selected address after exec() has returned.
        dialog = std::make_unique<TfProgSearch>(nullptr, engine.get(), true, selectProgrammer);
        return dialog->exec();
    }

    // As a member of the derived class it is destroyed before the base fixture's engine, to which
    // it was given a pointer.
    std::unique_ptr<TfProgSearch> dialog;
    // The text of the result box that carried a panel.
    QString boxText;
};

// Where each field of a line starts when it is drawn with the tab stops
// of a plain label, eight "x" apart.
QList<int> fieldStarts(const QString& line, const QFontMetrics& metrics)
{
    const int stop = 8 * metrics.horizontalAdvance(QLatin1Char('x'));
    QList<int> starts;
    int x = 0;
    // Every piece but the first follows a tab.
    const QStringList pieces = line.split(QLatin1Char('\t'));
    for (int i = 0; i < pieces.size(); ++i) {
        // A tab moves to the next stop strictly after x. With stops 56 pixels apart, x = 40 goes
        // to 56, and x = 56 goes on to 112.
        if (i > 0)
            x = (x / stop + 1) * stop;
        // Two tabs in a row leave an empty piece: it has moved x on but starts no field, so the
        // count agrees with a split that skips empty parts.
        if (pieces[i].isEmpty())
            continue;
        starts << x;
        x += metrics.horizontalAdvance(pieces[i]);
    }
    return starts;
}

// The box's text holds these lines, each as its fields; the values of
// consecutive lines of a label and a value stand one under another as
// the box draws them.
void expectLinesInColumns(const QString& text, const QList<QStringList>& lines)
{
    const QFontMetrics metrics(QApplication::font());
    const QStringList shown = text.split(QLatin1Char('\n'));
    // A differing line count ends this helper before shown[i] could run out of range; the calling
    // test carries on.
    ASSERT_EQ(shown.size(), lines.size()) << text.toStdString();
    // -1 means that the line before had no value to align with.
    int valueStart = -1;
    for (int i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(shown[i].toStdString());
        // Skipping empty parts makes the number of tabs irrelevant here, and lets a blank line
        // match an empty field list.
        EXPECT_EQ(shown[i].split(QLatin1Char('\t'), Qt::SkipEmptyParts), lines[i]);
        const QList<int> starts = fieldStarts(shown[i], metrics);
        // A heading, a blank line or a table row ends the run of label and value lines, so the
        // next pair starts a new column.
        if (lines[i].size() != 2 || starts.size() != 2) {
            valueStart = -1;
            continue;
        }
        // Each value is compared only with the one directly above it, which is enough to keep a
        // whole run in one column.
        if (valueStart >= 0) {
            EXPECT_EQ(starts[1], valueStart) << "not under the value of the line before";
        }
        valueStart = starts[1];
    }
}

// Three version digits and a letter. The letter decides the type: 'M' is reported as QVR3 TAV1 and
// 'E' as VANTOR5.
const std::array<uint8_t, 4> QVR3{'3', '0', '4', 'M'};
const std::array<uint8_t, 4> VANTOR5{'2', '3', '6', 'E'};

TEST_F(ProgSearchTest, AProgrammerThatCannotShareTheLineEndsTheSearch)
{
    addProgrammer(0, VANTOR5);
    addProgrammer(1, QVR3);
    // The label is read inside the handler, while the box is open, and its text is kept for the
    // checks after the search.
    onModal = [this](QDialog& box) {
        boxText = box.findChild<QLabel*>(QStringLiteral("Message"))->text();
        return int(QDialog::Accepted);
    };

    EXPECT_EQ(search(), QDialog::Accepted);

    // Node 1 has a programmer too, but the VANTOR5 at node 0 ends the polling before it is
    // reached.
    EXPECT_EQ(polled(), std::vector<char>{'0'});
    EXPECT_EQ(engine->iNumQVR, 1);
    EXPECT_EQ(tile(0).AddressNode(), 0);
    EXPECT_EQ(tile(0).ProgTypeDesc, "VANTOR5");
    EXPECT_EQ(tile(0).GetVersionNumber(), "Version 2.36E");
    EXPECT_EQ(tile(0).GetMachineName(), "VANTOR5-0 @address:0");
    // The bank's serial number here is 1000 plus the address character's code; '0' is 48, which
    // gives the 1048 in the box text.
    EXPECT_EQ(tile(0).SerialNo, 1000u + '0');
    EXPECT_TRUE(tile(0).Enabled());
    // The others hold the placeholders.
    EXPECT_EQ(tile(1).ProgTypeDesc, "NK");
    EXPECT_EQ(tile(1).GetVersionNumber(), "NK");
    EXPECT_EQ(tile(1).SerialNo, 0xFFFFFFFFu);
    EXPECT_EQ(windows, QStringList("MessageForm"));
    expectLinesInColumns(boxText, {{"Operation:", "Detect attached programmer(s)"},
                                   {"Result:", "PASS"},
                                   {},
                                   {"The following programmer has been detected:"},
                                   {},
                                   {"Com Port:", engine->Coms->PortDisplayName()},
                                   {"Baud Rate:", "38400"},
                                   {"VANTOR5 at address:", "0"},
                                   {"Firmware Version:", "2.36"},
                                   {"Serial number:", "1048"}});
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(dialog->SelectedAddress, 0);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(ProgSearchTest, ProgrammersThatShareTheLineAreAllFound)
{
    addProgrammer(0, QVR3);
    addProgrammer(5, QVR3);
    addProgrammer(17, {'4', '1', '0', 'P'});
    // The value is shown as a signed number, so 0xFFFFFFFE has to appear as -2 in the table.
    bank.setSerialNumber('5', 0xFFFFFFFE);

    EXPECT_EQ(search(), QDialog::Accepted);

    std::vector<char> every;
    for (int node = 0; node < 32; ++node)
        every.push_back(TZorq::AddressCharOf(node));
    // All 32 nodes are polled in ascending order, and finding a programmer that can share the line
    // does not stop the search.
    EXPECT_EQ(polled(), every);
    EXPECT_EQ(engine->iNumQVR, 3);
    // Programmers fill the tiles from the front in the order found, so nodes 0, 5 and 17 land in
    // tiles 0, 1 and 2.
    EXPECT_EQ(tile(0).AddressNode(), 0);
    EXPECT_EQ(tile(1).AddressNode(), 5);
    EXPECT_EQ(tile(2).AddressNode(), 17);
    EXPECT_EQ(tile(2).AddressChar(), 'H');
    EXPECT_EQ(tile(2).ProgTypeDesc, "QVR");
    EXPECT_EQ(tile(2).GetMachineName(), "QVR-17 @address:17");
    // The tiles after them keep the addresses they were probed with.
    EXPECT_EQ(tile(31).AddressNode(), 31);
    EXPECT_TRUE(dialog->labNowSeaching->text().startsWith("Now searching for programmer node 31 at address 'V'\nusing port "));
    EXPECT_TRUE(windows.isEmpty());
    ASSERT_EQ(messages.size(), 1);
    const QStringList lines = messages[0].split(QLatin1Char('\n'));
    expectLinesInColumns(lines.mid(0, 8).join(QLatin1Char('\n')), {{"Operation:", "Detect attached programmer(s)"},
                                                                   {"Result:", "PASS"},
                                                                   {"Com Port:", engine->Coms->PortDisplayName()},
                                                                   {"Baud Rate:", "38400"},
                                                                   {},
                                                                   {"3 programmers have been detected:"},
                                                                   {},
                                                                   {"Addr", "Type", "Firmware", "Serial No"}});
    // The raw heading is checked too, because the field comparison skips empty parts and would not
    // notice the double tab.
    EXPECT_EQ(lines[7], "Addr\tType\t\tFirmware\tSerial No");
    // Each row's fields, and each under its heading as the box draws them.
    const QList<QStringList> rows = {{"0", "QVR3 TAV1", "3.04", "1048"}, {"5", "QVR3 TAV1", "3.04", "-2"}, {"17", "QVR", "4.10", "1072"}};
    // Eight heading lines and three rows are followed by one more piece, which is not compared.
    ASSERT_EQ(lines.size(), 8 + rows.size() + 1);
    const QFontMetrics metrics(QApplication::font());
    const QList<int> columns = fieldStarts(lines[7], metrics);
    // Every row has to start its fields at the same pixels as the heading, whatever the width of
    // its texts.
    for (int k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE(k);
        const QString row = lines[8 + k];
        EXPECT_EQ(row.split(QLatin1Char('\t'), Qt::SkipEmptyParts), rows[k]);
        EXPECT_EQ(fieldStarts(row, metrics), columns) << row.toStdString();
    }
}

TEST_F(ProgSearchTest, NoProgrammerIsAFailure)
{
    EXPECT_EQ(search(), QDialog::Accepted);

    // Exactly 32 requests for 32 silent nodes mean that none was asked twice, although the fixture
    // allows three attempts.
    EXPECT_EQ(polled().size(), 32u);
    EXPECT_EQ(engine->iNumQVR, 0);
    ASSERT_EQ(messages.size(), 1);
    expectLinesInColumns(messages[0], {{"Operation:", "Get Programmer Information"},
                                       {"Result:", "FAIL"},
                                       {},
                                       {"No Corvane programmers were detected using:"},
                                       {"Com Port:", engine->Coms->PortDisplayName()},
                                       {"Baud Rate:", "38400"},
                                       {},
                                       {"- Check that you have selected the correct PC COM port"},
                                       {"- Check that the RS232 cable used has all 9 connectors wired pin-to-pin"},
                                       {"- Check that the programmer is powered up"}});
    // The link has its tries back.
    EXPECT_EQ(engine->Coms->Attempts, 3);
}

TEST_F(ProgSearchTest, EscapeEndsTheSearchAfterTheNodeShown)
{
    addProgrammer(0, QVR3);
    addProgrammer(1, QVR3);
    TfProgSearch search(nullptr, engine.get(), true, false);
    // With the timer stopped, the search runs only through the direct call below.
    search.Timer1->stop();
    // Handled in the pause before node 0 is polled.
    QCoreApplication::postEvent(&search, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));

    // The call returns when the search is over. The posted key waits in the event queue until the
    // search handles events, and that queue owns and deletes it.
    search.StartSearch();

    // Escape does not skip the node already announced: node 0 is still polled and stored, then the
    // search ends as rejected and without a result box.
    EXPECT_EQ(search.result(), QDialog::Rejected);
    EXPECT_EQ(polled(), std::vector<char>{'0'});
    EXPECT_EQ(engine->iNumQVR, 1);
    EXPECT_EQ(tile(0).ProgTypeDesc, "QVR3 TAV1");
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(windows.isEmpty());
    EXPECT_TRUE(search.labNowSeaching->text().startsWith("Now searching for programmer node 0 at address '0'\nusing port "));
}

TEST_F(ProgSearchTest, OnlyAnAbortClosesTheDialog)
{
    TfProgSearch search(nullptr, engine.get(), false, false);
    search.show();
    // close() returns false when the window refuses to close.
    EXPECT_FALSE(search.close());
    EXPECT_TRUE(search.isVisible());
    // reject() is what QDialog calls for Escape, so it must not hide the window either.
    search.reject();
    EXPECT_TRUE(search.isVisible());

    search.btnAbort->click();
    EXPECT_FALSE(search.isVisible());
    EXPECT_EQ(search.result(), QDialog::Accepted);
}

TEST_F(ProgSearchTest, InSelectionModeTheOperatorChoosesAProgrammer)
{
    addProgrammer(3, QVR3);
    addProgrammer(12, QVR3);
    QStringList captions;
    // The radio buttons can be found in the box because the search dialog's panel is moved into it
    // for the time it is shown.
    onModal = [&](QDialog& box) {
        const QList<QRadioButton*> radios = box.findChildren<QRadioButton*>();
        // An asterisk marks the checked button, so "3*" shows that the first programmer is
        // preselected.
        for (QRadioButton* radio : radios)
            captions << radio->text() + (radio->isChecked() ? "*" : "");
        boxText = box.findChild<QLabel*>(QStringLiteral("Message"))->text();
        // The guard keeps an unexpected number of buttons from indexing past the list; the
        // captions check below then reports it.
        if (radios.size() == 2)
            radios[1]->click();
        return int(QDialog::Accepted);
    };

    search(true);

    EXPECT_EQ(captions, QStringList({"3*", "12"}));
    EXPECT_TRUE(boxText.endsWith("\n2 programmers have been detected, please select one to communicate with:"));
    // The selection is the node address 12, not the position 1 of the button in the list.
    EXPECT_EQ(dialog->SelectedAddress, 12);
    EXPECT_EQ(engine->iNumQVR, 2);
    // The panel went back to the search dialog, its rows gone.
    EXPECT_EQ(dialog->panViewInfo->parent(), dialog.get());
    EXPECT_TRUE(dialog->panViewInfo->findChildren<QRadioButton*>().isEmpty());
}

TEST_F(ProgSearchTest, AFailedSecondSerialNumberReadIsReportedAsUnread)
{
    addProgrammer(0, VANTOR5);
    // The first read (during the search) passes, every later one is lost.
    bank.injectFault('0', {.kind = sim::Fault::Delay, .ms = 0, .command = cmd::READ_TOP_FLASH});
    // The faults are used up in order: the 0 ms delay takes the first read and lets it through,
    // and the ten silences outlast the retries of the next.
    bank.injectFault('0', {.kind = sim::Fault::Silence, .times = 10, .command = cmd::READ_TOP_FLASH});
    onModal = [this](QDialog& box) {
        boxText = box.findChild<QLabel*>(QStringLiteral("Message"))->text();
        return int(QDialog::Accepted);
    };

    EXPECT_EQ(search(), QDialog::Accepted);

    EXPECT_EQ(boxText.split(QLatin1Char('\n')).last().split(QLatin1Char('\t'), Qt::SkipEmptyParts), QStringList({"Serial number:", "-1"}))
        << boxText.toStdString();
    // The failed read also replaces the serial number the search had stored in the tile;
    // 0xFFFFFFFF is what the box shows as -1.
    EXPECT_EQ(tile(0).SerialNo, 0xFFFFFFFFu);
}

TEST_F(ProgSearchTest, TheResultBoxOpensTheProgrammerInformation)
{
    addProgrammer(0, VANTOR5);
    // The handler runs for both windows, the second time from within the click. The name check
    // keeps it from looking for the button in the information dialog.
    onModal = [](QDialog& window) {
        if (window.objectName() == QLatin1String("MessageForm"))
            window.findChild<QPushButton*>(QStringLiteral("SpeedButton3"))->click();
        return int(QDialog::Accepted);
    };

    search();

    // The result box comes first because a window's name is recorded before its handler runs.
    EXPECT_EQ(windows, QStringList({"MessageForm", "fProgInfo"}));
}

}  // namespace
