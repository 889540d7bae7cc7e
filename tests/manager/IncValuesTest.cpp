// The incremental value sources: the repository list over the user's
// registry, and the edit dialog with its preview and its check.
#include "IncValuesFixture.h"

#include "FileLock.h"
#include "HexEdit.h"
#include "QtPrinters.h"

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTest>
#include <utility>

namespace {

// Types into a number edit, then leaves it.
void typeAndLeave(QLineEdit* edit, const QString& text)
{
    edit->clear();
    QTest::keyClicks(edit, text);
    // The focus-out is sent straight to the edit, so leaving it does not depend on the window
    // being shown or active; one test uses an editor it never shows. An edit takes its text over
    // on this event, so typing alone does not change the value.
    QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(edit, &leave);
}

// Add opens the edit dialog through the fixture's modal handler, which runs `onEdit` in place of a
// user. The callback must therefore be set before the button is clicked, and the click returns
// only once the editor is done.
TEST_F(IncValuesTest, AddingToAnEmptyStore)
{
    TfIncValues dialog;
    dialog.show();
    EXPECT_EQ(dialog.lvIncValues->topLevelItemCount(), 0);
    EXPECT_FALSE(dialog.btnRemove->isEnabled());
    EXPECT_FALSE(dialog.btnEdit->isEnabled());

    QStringList offered;
    onEdit = [&](TfIncEdit& editor) {
        // Read before anything is typed, so these are the values a new source starts from: number,
        // description, current value, increment, maximum and format.
        offered << editor.IncNumber() << editor.Description() << QString::number(editor.CurrentValue())
                << QString::number(editor.Increment()) << QString::number(editor.MaxValue()) << editor.Format();
        editor.btnOK->click();  // 0 is not below a maximum of 0
        // The number edit takes hexadecimal with a 0x prefix: 0x200 is 2 * 256 = 512, and both the
        // list and the store then hold it as the decimal text 512.
        typeAndLeave(editor.heMax, QStringLiteral("0x200"));
        editor.btnOK->click();
    };
    dialog.btnAdd->click();

    EXPECT_EQ(offered, QStringList({"INC1", "Incremental Source", "0", "1", "0", "%u"}));
    EXPECT_EQ(messages, QStringList("Error - The current value must be less than the maximum"));
    // The columns are number, description, current value, increment, maximum, format and, last,
    // the current value as the format prints it.
    EXPECT_EQ(row(dialog, 0), QStringList({"INC1", "Incremental Source", "0", "1", "512", "%u", "0"}));
    EXPECT_EQ(store().ReadString(QStringLiteral("Incrementals"), QStringLiteral("Count"), QString()), "1");
    EXPECT_EQ(stored(1, "Description"), "Incremental Source");
    EXPECT_EQ(stored(1, "Current Value"), "0");
    EXPECT_EQ(stored(1, "Increment"), "1");
    EXPECT_EQ(stored(1, "Max"), "512");
    EXPECT_EQ(stored(1, "Format"), "%u");
    // No row was selected by the test, so the new source must be the chosen one after an add.
    EXPECT_TRUE(dialog.btnEdit->isEnabled());
}

// Two kinds of gap are told apart here: a value that is absent and a value whose text is not a
// number. For the maximum they end differently, 100000 when absent and 0 when unreadable.
TEST_F(IncValuesTest, TheListShowsTheStoreWithItsDefaults)
{
    platform::RegistryStore s = store();
    s.WriteInteger(QStringLiteral("Incrementals"), QStringLiteral("Count"), 3);
    // Nothing stored for INC1 but a description.
    s.WriteString(QStringLiteral("INC1"), QStringLiteral("Description"), QStringLiteral("Serial"));
    // A number followed by other text is not read up to the first bad character: "12x" counts as
    // 0, not 12.
    s.WriteString(QStringLiteral("INC2"), QStringLiteral("Current Value"), QStringLiteral("12x"));
    s.WriteString(QStringLiteral("INC2"), QStringLiteral("Increment"), QStringLiteral("step"));
    s.WriteString(QStringLiteral("INC2"), QStringLiteral("Max"), QStringLiteral("none"));
    s.WriteString(QStringLiteral("INC2"), QStringLiteral("Format"), QStringLiteral("%08X"));
    // 4294967296 is 2^32, the first value that no longer fits 32 bits; a current value or maximum
    // cut to 32 bits would show here as a different number.
    s.WriteString(QStringLiteral("INC3"), QStringLiteral("Current Value"), QStringLiteral("4294967296"));
    s.WriteString(QStringLiteral("INC3"), QStringLiteral("Max"), QStringLiteral("9000000000"));
    s.WriteString(QStringLiteral("INC3"), QStringLiteral("Format"), QStringLiteral("%08X"));

    TfIncValues dialog;
    dialog.show();

    ASSERT_EQ(dialog.lvIncValues->topLevelItemCount(), 3);
    EXPECT_EQ(row(dialog, 0), QStringList({"INC1", "Serial", "0", "1", "100000", "%u", "0"}));
    EXPECT_EQ(row(dialog, 1), QStringList({"INC2", "", "0", "1", "0", "%08X", "00000000"}));
    // Past 32 bits the preview is the plain decimal value even under %08X, where hexadecimal would
    // have given 100000000. INC3 has no increment stored and gets 1.
    EXPECT_EQ(row(dialog, 2), QStringList({"INC3", "", "4294967296", "1", "9000000000", "%08X", "4294967296"}));
}

TEST_F(IncValuesTest, DescriptionsAndPreviewsAreShownWhole)
{
    platform::RegistryStore s = store();
    s.WriteInteger(QStringLiteral("Incrementals"), QStringLiteral("Count"), 1);
    s.WriteString(QStringLiteral("INC1"), QStringLiteral("Description"), QStringLiteral("Serial number of the left-hand board family"));
    s.WriteString(QStringLiteral("INC1"), QStringLiteral("Current Value"), QStringLiteral("4294967296"));
    s.WriteString(QStringLiteral("INC1"), QStringLiteral("Format"), QStringLiteral("BOARD-%012u-REV-A"));

    TfIncValues dialog;
    dialog.show();
    // Lets the pending show and layout events run first, so that the widths measured below are
    // those the user would see.
    QApplication::processEvents();

    const QTreeWidget& list = *dialog.lvIncValues;
    ASSERT_EQ(list.topLevelItemCount(), 1);
    // Column 1 is the description and column 6 the preview, the two whose text has no fixed
    // length.
    for (int column : {1, 6}) {
        const QString text = list.topLevelItem(0)->text(column);
        EXPECT_GE(list.columnWidth(column), list.fontMetrics().horizontalAdvance(text)) << text.toStdString();
    }
}

// A source's number is its name in scripts, so removal must leave a gap and not renumber what
// follows. The middle one of three is removed, which would expose any shifting.
TEST_F(IncValuesTest, RemovingASourceLeavesTheOthersUnderTheirNumbers)
{
    store().WriteInteger(QStringLiteral("Incrementals"), QStringLiteral("Count"), 3);
    storeSource(1, QStringLiteral("First"), QStringLiteral("1"), QStringLiteral("10"));
    storeSource(2, QStringLiteral("Second"), QStringLiteral("2"), QStringLiteral("20"));
    storeSource(3, QStringLiteral("Third"), QStringLiteral("3"), QStringLiteral("30"));
    TfIncValues dialog;
    dialog.show();

    dialog.lvIncValues->topLevelItem(1)->setSelected(true);
    EXPECT_TRUE(dialog.btnRemove->isEnabled());
    dialog.btnRemove->click();

    // A script naming INC3 goes on where it was; one naming INC2 finds no
    // source, never the third's values.
    ASSERT_EQ(dialog.lvIncValues->topLevelItemCount(), 2);
    // The second row now holds INC3: a row's position in the list and its source's number differ
    // once there is a gap, so one must not be computed from the other.
    EXPECT_EQ(row(dialog, 1), QStringList({"INC3", "Third", "3", "1", "30", "%d", "3"}));
    EXPECT_FALSE(store().SectionExists(QStringLiteral("INC2")));
    EXPECT_EQ(stored(3, "Current Value"), "3");
    // Count stays 3 with two sources left. It acts as the highest number given out, not as a
    // tally; lowered to 2, it would no longer reach INC3.
    EXPECT_EQ(store().ReadString(QStringLiteral("Incrementals"), QStringLiteral("Count"), QString()), "3");
    EXPECT_FALSE(dialog.btnRemove->isEnabled());

    // The next source added takes a number no source had.
    onEdit = [](TfIncEdit& editor) {
        // A new source is offered with current value 0 and maximum 0, which OK refuses, so a
        // maximum above 0 has to be set before the click.
        editor.SetMaxValue(9);
        editor.btnOK->click();
    };
    dialog.btnAdd->click();
    EXPECT_EQ(row(dialog, 2)[0], "INC4");
    EXPECT_EQ(stored(4, "Max"), "9");
    EXPECT_EQ(stored(3, "Current Value"), "3");
}

// A removal rewrites the store's file: done while another program steps a
// counter, it could write that counter's old value back.
TEST_F(IncValuesTest, RemovingASourceWaitsForTheLockOfTheLinesThatDraw)
{
    store().WriteInteger(QStringLiteral("Incrementals"), QStringLiteral("Count"), 2);
    storeSource(1, QStringLiteral("First"), QStringLiteral("1"), QStringLiteral("10"));
    storeSource(2, QStringLiteral("Second"), QStringLiteral("2"), QStringLiteral("20"));
    TfIncValues dialog;
    dialog.show();
    // The lock is held for good: the removal need not wait long to give up.
    const auto restore = qScopeGuard([wait = std::exchange(IncrementalLockWaitMs, 500)] { IncrementalLockWaitMs = wait; });
    {
        // The lock is a file of its own beside the store, named after it with ".take" added. It is
        // held by this same process, yet the removal is still kept out. The inner block sets how
        // long it is held: the second attempt comes after its end.
        platform::FileLock drawing(store().fileName() + QStringLiteral(".take"));
        ASSERT_TRUE(drawing.tryLock(0));
        dialog.lvIncValues->topLevelItem(1)->setSelected(true);
        dialog.btnRemove->click();
    }
    // Comparing the whole list also shows that the refusal is told once and that removing raises
    // no other message.
    EXPECT_EQ(messages, QStringList("Error - The incremental store is locked by another program.\nNothing was written; please try again."));
    EXPECT_TRUE(store().SectionExists(QStringLiteral("INC2")));
    ASSERT_EQ(dialog.lvIncValues->topLevelItemCount(), 2);

    messages.clear();
    // Chosen again so that the second attempt does not rely on what the refused one left selected.
    dialog.lvIncValues->topLevelItem(1)->setSelected(true);
    dialog.btnRemove->click();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_FALSE(store().SectionExists(QStringLiteral("INC2")));
    EXPECT_EQ(dialog.lvIncValues->topLevelItemCount(), 1);
    EXPECT_EQ(stored(1, "Current Value"), "1");
}

TEST_F(IncValuesTest, AStoreWithoutACountShowsItsSourcesAndAddingNeverOverwritesOne)
{
    // As a store is found in a plant: a live counter without a limit, no count.
    platform::RegistryStore s = store();
    s.WriteString(QStringLiteral("INC1"), QStringLiteral("Current Value"), QStringLiteral("1022"));
    s.WriteString(QStringLiteral("INC1"), QStringLiteral("Max"), QStringLiteral("-1"));
    TfIncValues dialog;
    dialog.show();
    // The source is found by its section alone, with no Count to say how many there are.
    ASSERT_EQ(dialog.lvIncValues->topLevelItemCount(), 1);
    EXPECT_EQ(row(dialog, 0), QStringList({"INC1", "", "1022", "1", "-1", "%u", "1022"}));

    // Another program stores INC2 while the new source is being filled in:
    // the add is refused and both counters keep their values.
    QStringList offered;
    // This callback serves both adds. Only on its first run, when one number has been offered,
    // does it store INC2 behind the editor's back; the second run goes through undisturbed.
    onEdit = [&](TfIncEdit& editor) {
        offered << editor.IncNumber();
        if (offered.size() == 1)
            storeSource(2, QStringLiteral("Other program"), QStringLiteral("500"), QStringLiteral("-1"));
        editor.SetMaxValue(100);
        editor.btnOK->click();
    };
    dialog.btnAdd->click();
    // INC2 was free when the editor opened, so whether the number is taken has to be checked again
    // when the source is written.
    EXPECT_EQ(offered, QStringList{"INC2"});
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Error - INC2 already exists in the store and is left as it is.")) << messages[0].toStdString();
    EXPECT_EQ(stored(1, "Current Value"), "1022");
    EXPECT_EQ(stored(2, "Current Value"), "500");
    EXPECT_EQ(stored(2, "Description"), "Other program");
    ASSERT_EQ(dialog.lvIncValues->topLevelItemCount(), 2);
    // After the refusal the list is read again, so the other program's source appears without
    // reopening the dialog.
    EXPECT_EQ(row(dialog, 1)[1], "Other program");

    // Tried again, it goes under the next free number.
    dialog.btnAdd->click();
    EXPECT_EQ(offered, QStringList({"INC2", "INC3"}));
    EXPECT_EQ(stored(3, "Max"), "100");
    EXPECT_EQ(stored(2, "Current Value"), "500");

    // The counter without a limit can be edited, and keeps having none.
    // A script counts on while the editor is open: the value it reached
    // stays, since the user left the shown one as it was.
    dialog.lvIncValues->setCurrentItem(dialog.lvIncValues->topLevelItem(0));
    bool unlimited = false;
    // A stored maximum of -1 means no limit: the box is ticked and the maximum edit disabled. The
    // store is then changed from 1022 to 1025 while the editor still shows 1022, and only the
    // description is typed.
    onEdit = [&](TfIncEdit& editor) {
        unlimited = editor.chNoLimit->isChecked() && !editor.heMax->isEnabled();
        s.WriteString(QStringLiteral("INC1"), QStringLiteral("Current Value"), QStringLiteral("1025"));
        editor.SetDescription(QStringLiteral("Board serial"));
        editor.btnOK->click();
    };
    messages.clear();
    dialog.btnEdit->click();
    EXPECT_TRUE(unlimited);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(stored(1, "Description"), "Board serial");
    EXPECT_EQ(stored(1, "Max"), "-1");
    EXPECT_EQ(stored(1, "Current Value"), "1025");
    // The row shows 1025 from the store, not the 1022 the editor was opened with.
    EXPECT_EQ(row(dialog, 0)[2], "1025");

    // A value the user typed is the one stored.
    onEdit = [&](TfIncEdit& editor) {
        editor.SetCurrentValue(2000);
        editor.btnOK->click();
    };
    // Edit is clicked without choosing the row again, so the save before it must have kept the
    // selection.
    dialog.btnEdit->click();
    EXPECT_EQ(stored(1, "Current Value"), "2000");
}

TEST_F(IncValuesTest, EditingARow)
{
    store().WriteInteger(QStringLiteral("Incrementals"), QStringLiteral("Count"), 1);
    storeSource(1, QStringLiteral("Home id"), QStringLiteral("255"), QStringLiteral("1000"));
    TfIncValues dialog;
    dialog.show();
    dialog.lvIncValues->topLevelItem(0)->setSelected(true);

    // Cancel changes nothing.
    onEdit = [](TfIncEdit& editor) {
        editor.SetDescription(QStringLiteral("changed"));
        editor.btnCancel->click();
    };
    // The handler passes the editor's own result back to the list, and a cancelled one must leave
    // both the row and the store untouched.
    dialog.btnEdit->click();
    EXPECT_EQ(row(dialog, 0), QStringList({"INC1", "Home id", "255", "1", "1000", "%d", "255"}));
    EXPECT_EQ(stored(1, "Description"), "Home id");

    QStringList offered;
    onEdit = [&](TfIncEdit& editor) {
        offered << editor.IncNumber() << editor.Description() << QString::number(editor.CurrentValue())
                << QString::number(editor.MaxValue()) << editor.Format() << editor.edPreview->text();
        editor.SetDescription(QStringLiteral("Node id"));
        editor.spInc->setValue(-2);
        editor.SetFormat(QStringLiteral("%08X"));
        editor.btnOK->click();
    };
    // The signal is emitted by hand in place of a real double click; it must open the same editor
    // as the Edit button.
    emit dialog.lvIncValues->itemDoubleClicked(dialog.lvIncValues->topLevelItem(0), 0);

    // The description is still "Home id": what was typed before Cancel did not carry over into the
    // next editor.
    EXPECT_EQ(offered, QStringList({"INC1", "Home id", "255", "1000", "%d", "255"}));
    // The preview follows the new format: 255 is FF in hexadecimal, padded with zeros to eight
    // digits. A negative increment is kept with its sign.
    EXPECT_EQ(row(dialog, 0), QStringList({"INC1", "Node id", "255", "-2", "1000", "%08X", "000000FF"}));
    EXPECT_EQ(stored(1, "Increment"), "-2");
    EXPECT_EQ(stored(1, "Format"), "%08X");
}

TEST_F(IncValuesTest, TheEditorChecksAndPreviews)
{
    TfIncEdit editor;
    editor.SetFormat(QStringLiteral("%05u"));
    editor.SetMaxValue(100000);
    // Equal to the maximum on purpose: the check is strict, so 100000 is refused against 100000
    // while 99999 passes further down.
    editor.SetCurrentValue(100000);
    editor.btnOK->click();
    EXPECT_EQ(messages, QStringList("Error - The current value must be less than the maximum"));
    EXPECT_NE(editor.result(), QDialog::Accepted);

    // The preview follows the value when the edit is left, not while typing.
    editor.heCurrentValue->clear();
    QTest::keyClicks(editor.heCurrentValue, QStringLiteral("99999"));
    // Still the value from before the typing. It has six digits because the 5 in %05u is a least
    // width and cuts nothing off.
    EXPECT_EQ(editor.edPreview->text(), "100000");
    typeAndLeave(editor.heCurrentValue, QStringLiteral("99999"));
    EXPECT_EQ(editor.edPreview->text(), "99999");
    editor.btnOK->click();
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    // Still the one message from the refused click, so the accepted one raised none.
    EXPECT_EQ(messages.size(), 1);

    typeAndLeave(editor.heCurrentValue, QStringLiteral("-5"));
    // A negative current value becomes 0, and the preview pads that to five digits.
    EXPECT_EQ(editor.CurrentValue(), 0);
    EXPECT_EQ(editor.edPreview->text(), "00000");
    editor.SetFormat(QStringLiteral("%08X"));
    editor.SetCurrentValue(255);
    // Values set from code reach the preview at once, without the edit being left.
    EXPECT_EQ(editor.edPreview->text(), "000000FF");

    // A maximum that cannot be taken as typed is told, with what it is.
    messages.clear();
    // Twenty digits, more than 64 bits can hold: the maximum is still the 100000 set at the start.
    // The -5 typed next becomes 0 instead, so the two messages name different results.
    typeAndLeave(editor.heMax, QStringLiteral("99999999999999999999"));
    typeAndLeave(editor.heMax, QStringLiteral("-5"));
    typeAndLeave(editor.heMax, QStringLiteral("70000"));
    EXPECT_EQ(messages, QStringList({"The Maximum Value 99999999999999999999 is out of range; it is 100000.",
                                     "The Maximum Value -5 is out of range; it is 0."}));
    // A maximum within range is taken without a message, even right after two that were not.
    EXPECT_EQ(editor.MaxValue(), 70000);
}

}  // namespace
