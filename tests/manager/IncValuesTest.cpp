// The incremental value sources: the repository list over the user's
// registry, and the edit dialog with its preview and its check.
#include "IncEdit.h"
#include "IncValues.h"
#include "ManagerFixture.h"
#include "engine/IncrementalStore.h"

#include "AdoQuery.h"
#include "Dialogs.h"
#include "FileLock.h"
#include "Setup.h"
#include "Tdm.h"
#include "files/UtilsVCL.h"
#include "HexEdit.h"
#include "ModalWindow.h"
#include "QtPrinters.h"
#include "RegistryStore.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFocusEvent>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTreeWidget>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Set in a child process that draws as another line does: the file it
// writes its values to; it stops when that file's ".stop" exists, or after
// the number of draws in DrawerCount.
constexpr const char* DrawerOutput = "CORVANE_INCREMENTAL_DRAWER";
constexpr const char* DrawerCount = "CORVANE_INCREMENTAL_DRAWS";

// Another line drawing from INC1, started.
void startDrawer(QProcess& drawer, const QString& output, int count = 1000000)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(DrawerOutput), output);
    environment.insert(QString::fromLatin1(DrawerCount), QString::number(count));
    drawer.setProcessEnvironment(environment);
    drawer.setProcessChannelMode(QProcess::MergedChannels);
    drawer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=IncValuesDrawer.Draws")});
}

// Types into a number edit, then leaves it.
void typeAndLeave(QLineEdit* edit, const QString& text)
{
    edit->clear();
    QTest::keyClicks(edit, text);
    QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(edit, &leave);
}

class IncValuesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
        platform::SetDialogHandler([this](platform::DialogRequest& request) {
            messages << request.text;
            return int(platform::mbOK);
        });
        SetModalHandler([this](QDialog& window) {
            auto* editor = qobject_cast<TfIncEdit*>(&window);
            if (!editor || !onEdit)
                return int(QDialog::Rejected);
            onEdit(*editor);
            return editor->result();
        });
    }
    void TearDown() override
    {
        SetModalHandler({});
        platform::SetDialogHandler({});
        qunsetenv("XDG_CONFIG_HOME");
    }

    platform::RegistryStore store() const { return platform::RegistryStore(QStringLiteral("Software\\Corvane\\Incremental")); }

    static QString draw()
    {
        QString value;
        EXPECT_EQ(TakeIncrementalValue(true, QStringLiteral("INC1"), value), IncrementalOutcome::Issued);
        return value;
    }
    // Draws in another process: this one's view of the store is not shared.
    void drawElsewhere(int count)
    {
        QProcess drawer;
        startDrawer(drawer, settings.filePath(QStringLiteral("elsewhere.txt")), count);
        ASSERT_TRUE(drawer.waitForFinished(120000));
        EXPECT_EQ(drawer.exitCode(), 0) << drawer.readAll().toStdString();
    }

    void storeSource(int n, const QString& description, const QString& current, const QString& max)
    {
        platform::RegistryStore s = store();
        const QString section = QStringLiteral("INC%1").arg(n);
        s.WriteString(section, QStringLiteral("Description"), description);
        s.WriteString(section, QStringLiteral("Current Value"), current);
        s.WriteString(section, QStringLiteral("Increment"), QStringLiteral("1"));
        s.WriteString(section, QStringLiteral("Max"), max);
        s.WriteString(section, QStringLiteral("Format"), QStringLiteral("%d"));
    }

    QString stored(int n, const char* value) const
    {
        return store().ReadString(QStringLiteral("INC%1").arg(n), QLatin1String(value), QStringLiteral("(missing)"));
    }

    static QStringList row(const TfIncValues& dialog, int i)
    {
        QStringList texts;
        for (int column = 0; column < TfIncValues::ColumnCount; ++column)
            texts << dialog.lvIncValues->topLevelItem(i)->text(column);
        return texts;
    }

    QTemporaryDir settings;
    QStringList messages;
    // Fills in the edit dialog when it is shown; its result is the dialog's.
    std::function<void(TfIncEdit&)> onEdit;
};

TEST_F(IncValuesTest, AddingToAnEmptyStore)
{
    TfIncValues dialog;
    dialog.show();
    EXPECT_EQ(dialog.lvIncValues->topLevelItemCount(), 0);
    EXPECT_FALSE(dialog.btnRemove->isEnabled());
    EXPECT_FALSE(dialog.btnEdit->isEnabled());

    QStringList offered;
    onEdit = [&](TfIncEdit& editor) {
        offered << editor.IncNumber() << editor.Description() << QString::number(editor.CurrentValue())
                << QString::number(editor.Increment()) << QString::number(editor.MaxValue()) << editor.Format();
        editor.btnOK->click();  // 0 is not below a maximum of 0
        typeAndLeave(editor.heMax, QStringLiteral("0x200"));
        editor.btnOK->click();
    };
    dialog.btnAdd->click();

    EXPECT_EQ(offered, QStringList({"INC1", "Incremental Source", "0", "1", "0", "%u"}));
    EXPECT_EQ(messages, QStringList("Error - The current value must be less than the maximum"));
    EXPECT_EQ(row(dialog, 0), QStringList({"INC1", "Incremental Source", "0", "1", "512", "%u", "0"}));
    EXPECT_EQ(store().ReadString(QStringLiteral("Incrementals"), QStringLiteral("Count"), QString()), "1");
    EXPECT_EQ(stored(1, "Description"), "Incremental Source");
    EXPECT_EQ(stored(1, "Current Value"), "0");
    EXPECT_EQ(stored(1, "Increment"), "1");
    EXPECT_EQ(stored(1, "Max"), "512");
    EXPECT_EQ(stored(1, "Format"), "%u");
    EXPECT_TRUE(dialog.btnEdit->isEnabled());
}

TEST_F(IncValuesTest, TheListShowsTheStoreWithItsDefaults)
{
    platform::RegistryStore s = store();
    s.WriteInteger(QStringLiteral("Incrementals"), QStringLiteral("Count"), 3);
    // Nothing stored for INC1 but a description.
    s.WriteString(QStringLiteral("INC1"), QStringLiteral("Description"), QStringLiteral("Serial"));
    s.WriteString(QStringLiteral("INC2"), QStringLiteral("Current Value"), QStringLiteral("12x"));
    s.WriteString(QStringLiteral("INC2"), QStringLiteral("Increment"), QStringLiteral("step"));
    s.WriteString(QStringLiteral("INC2"), QStringLiteral("Max"), QStringLiteral("none"));
    s.WriteString(QStringLiteral("INC2"), QStringLiteral("Format"), QStringLiteral("%08X"));
    s.WriteString(QStringLiteral("INC3"), QStringLiteral("Current Value"), QStringLiteral("4294967296"));
    s.WriteString(QStringLiteral("INC3"), QStringLiteral("Max"), QStringLiteral("9000000000"));
    s.WriteString(QStringLiteral("INC3"), QStringLiteral("Format"), QStringLiteral("%08X"));

    TfIncValues dialog;
    dialog.show();

    ASSERT_EQ(dialog.lvIncValues->topLevelItemCount(), 3);
    EXPECT_EQ(row(dialog, 0), QStringList({"INC1", "Serial", "0", "1", "100000", "%u", "0"}));
    EXPECT_EQ(row(dialog, 1), QStringList({"INC2", "", "0", "1", "0", "%08X", "00000000"}));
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
    QApplication::processEvents();

    const QTreeWidget& list = *dialog.lvIncValues;
    ASSERT_EQ(list.topLevelItemCount(), 1);
    for (int column : {1, 6}) {
        const QString text = list.topLevelItem(0)->text(column);
        EXPECT_GE(list.columnWidth(column), list.fontMetrics().horizontalAdvance(text)) << text.toStdString();
    }
}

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
    EXPECT_EQ(row(dialog, 1), QStringList({"INC3", "Third", "3", "1", "30", "%d", "3"}));
    EXPECT_FALSE(store().SectionExists(QStringLiteral("INC2")));
    EXPECT_EQ(stored(3, "Current Value"), "3");
    EXPECT_EQ(store().ReadString(QStringLiteral("Incrementals"), QStringLiteral("Count"), QString()), "3");
    EXPECT_FALSE(dialog.btnRemove->isEnabled());

    // The next source added takes a number no source had.
    onEdit = [](TfIncEdit& editor) {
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
    {
        platform::FileLock drawing(store().fileName() + QStringLiteral(".take"));
        ASSERT_TRUE(drawing.tryLock(0));
        dialog.lvIncValues->topLevelItem(1)->setSelected(true);
        dialog.btnRemove->click();
    }
    EXPECT_EQ(messages, QStringList("Error - The incremental store is locked by another program.\nNothing was written; please try again."));
    EXPECT_TRUE(store().SectionExists(QStringLiteral("INC2")));
    ASSERT_EQ(dialog.lvIncValues->topLevelItemCount(), 2);

    messages.clear();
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
    ASSERT_EQ(dialog.lvIncValues->topLevelItemCount(), 1);
    EXPECT_EQ(row(dialog, 0), QStringList({"INC1", "", "1022", "1", "-1", "%u", "1022"}));

    // Another program stores INC2 while the new source is being filled in:
    // the add is refused and both counters keep their values.
    QStringList offered;
    onEdit = [&](TfIncEdit& editor) {
        offered << editor.IncNumber();
        if (offered.size() == 1)
            storeSource(2, QStringLiteral("Other program"), QStringLiteral("500"), QStringLiteral("-1"));
        editor.SetMaxValue(100);
        editor.btnOK->click();
    };
    dialog.btnAdd->click();
    EXPECT_EQ(offered, QStringList{"INC2"});
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Error - INC2 already exists in the store and is left as it is.")) << messages[0].toStdString();
    EXPECT_EQ(stored(1, "Current Value"), "1022");
    EXPECT_EQ(stored(2, "Current Value"), "500");
    EXPECT_EQ(stored(2, "Description"), "Other program");
    ASSERT_EQ(dialog.lvIncValues->topLevelItemCount(), 2);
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
    EXPECT_EQ(row(dialog, 0)[2], "1025");

    // A value the user typed is the one stored.
    onEdit = [&](TfIncEdit& editor) {
        editor.SetCurrentValue(2000);
        editor.btnOK->click();
    };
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
    emit dialog.lvIncValues->itemDoubleClicked(dialog.lvIncValues->topLevelItem(0), 0);

    EXPECT_EQ(offered, QStringList({"INC1", "Home id", "255", "1000", "%d", "255"}));
    EXPECT_EQ(row(dialog, 0), QStringList({"INC1", "Node id", "255", "-2", "1000", "%08X", "000000FF"}));
    EXPECT_EQ(stored(1, "Increment"), "-2");
    EXPECT_EQ(stored(1, "Format"), "%08X");
}

TEST_F(IncValuesTest, TheEditorChecksAndPreviews)
{
    TfIncEdit editor;
    editor.SetFormat(QStringLiteral("%05u"));
    editor.SetMaxValue(100000);
    editor.SetCurrentValue(100000);
    editor.btnOK->click();
    EXPECT_EQ(messages, QStringList("Error - The current value must be less than the maximum"));
    EXPECT_NE(editor.result(), QDialog::Accepted);

    // The preview follows the value when the edit is left, not while typing.
    editor.heCurrentValue->clear();
    QTest::keyClicks(editor.heCurrentValue, QStringLiteral("99999"));
    EXPECT_EQ(editor.edPreview->text(), "100000");
    typeAndLeave(editor.heCurrentValue, QStringLiteral("99999"));
    EXPECT_EQ(editor.edPreview->text(), "99999");
    editor.btnOK->click();
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    EXPECT_EQ(messages.size(), 1);

    typeAndLeave(editor.heCurrentValue, QStringLiteral("-5"));
    EXPECT_EQ(editor.CurrentValue(), 0);
    EXPECT_EQ(editor.edPreview->text(), "00000");
    editor.SetFormat(QStringLiteral("%08X"));
    editor.SetCurrentValue(255);
    EXPECT_EQ(editor.edPreview->text(), "000000FF");

    // A maximum that cannot be taken as typed is told, with what it is.
    messages.clear();
    typeAndLeave(editor.heMax, QStringLiteral("99999999999999999999"));
    typeAndLeave(editor.heMax, QStringLiteral("-5"));
    typeAndLeave(editor.heMax, QStringLiteral("70000"));
    EXPECT_EQ(messages, QStringList({"The Maximum Value 99999999999999999999 is out of range; it is 100000.",
                                     "The Maximum Value -5 is out of range; it is 0."}));
    EXPECT_EQ(editor.MaxValue(), 70000);
}

TEST_F(IncValuesTest, TheEditorWritesOnlyWhatWasTypedAndOnlyOverTheValuesItShowed)
{
    const QString moved = QStringLiteral("Error - INC1 was changed in the store while it was being edited (values may have been issued).\n"
                                         "Nothing was written; the list now shows what the store holds. Please edit it again.");
    const struct {
        const char* name;
        std::function<void(TfIncEdit&)> typed;
        std::function<void()> meanwhile;  // another line or program, while the editor is open
        QString current, description, message;
    } cases[] = {
        {"nothing typed while another line draws", {}, [this] { drawElsewhere(6); }, "1034", "Serial", ""},
        {"nothing typed while a channel of this program draws", {}, [] { for (int i = 0; i < 6; ++i) draw(); }, "1034", "Serial", ""},
        {"nothing typed while another program writes", {},
         [this] {
             store().WriteString(QStringLiteral("INC1"), QStringLiteral("Current Value"), QStringLiteral("1050"));
             store().WriteString(QStringLiteral("INC1"), QStringLiteral("Description"), QStringLiteral("Other"));
         },
         "1050", "Other", ""},
        {"a value typed over a store that moved", [](TfIncEdit& e) { e.SetCurrentValue(2000); }, [] { draw(); }, "1029", "Serial", moved},
        {"a value typed over a store that stood", [](TfIncEdit& e) { e.SetCurrentValue(2000); }, [] {}, "2000", "Serial", ""},
        {"a description typed while values are drawn", [](TfIncEdit& e) { e.SetDescription(QStringLiteral("Board serial")); },
         [] { draw(); }, "1029", "Board serial", ""},
        {"a description typed over one another program wrote", [](TfIncEdit& e) { e.SetDescription(QStringLiteral("Board serial")); },
         [this] { store().WriteString(QStringLiteral("INC1"), QStringLiteral("Description"), QStringLiteral("Other")); }, "1028", "Other",
         moved},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store().WriteInteger(QStringLiteral("Incrementals"), QStringLiteral("Count"), 1);
        storeSource(1, QStringLiteral("Serial"), QStringLiteral("1028"), QStringLiteral("-1"));
        TfIncValues dialog;
        dialog.show();
        dialog.lvIncValues->topLevelItem(0)->setSelected(true);
        messages.clear();
        onEdit = [&c](TfIncEdit& editor) {
            if (c.typed)
                c.typed(editor);
            c.meanwhile();
            editor.btnOK->click();
        };
        dialog.btnEdit->click();
        EXPECT_EQ(stored(1, "Current Value"), c.current);
        EXPECT_EQ(stored(1, "Description"), c.description);
        EXPECT_EQ(stored(1, "Max"), "-1");
        EXPECT_EQ(messages, c.message.isEmpty() ? QStringList() : QStringList{c.message});
        // The list shows what the store holds, with the row still chosen.
        EXPECT_EQ(row(dialog, 0)[2], c.current);
        EXPECT_EQ(row(dialog, 0)[1], c.description);
        EXPECT_TRUE(dialog.btnEdit->isEnabled());
    }
}

// Another line draws after the list was read: Edit offers what the store
// holds when it opens, so a value typed over that is written.
TEST_F(IncValuesTest, EditOffersWhatTheStoreHoldsWhenItOpens)
{
    store().WriteInteger(QStringLiteral("Incrementals"), QStringLiteral("Count"), 1);
    storeSource(1, QStringLiteral("Serial"), QStringLiteral("1028"), QStringLiteral("-1"));
    TfIncValues dialog;
    dialog.show();
    dialog.lvIncValues->topLevelItem(0)->setSelected(true);
    drawElsewhere(6);
    QString offered;
    onEdit = [&](TfIncEdit& editor) {
        offered = QString::number(editor.CurrentValue());
        editor.SetCurrentValue(5000);
        editor.btnOK->click();
    };
    dialog.btnEdit->click();
    EXPECT_EQ(offered, "1034");
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(stored(1, "Current Value"), "5000");
    EXPECT_EQ(row(dialog, 0)[2], "5000");
}

// A source keeps what it issued: typed settings that would issue some of
// it again, or one value to every board (the increment 0), are saved only
// once the user has confirmed them, the values named; other settings, and
// settings left as they were shown, need no question. A store an earlier
// version made keeps no record of what it issued: then the values the
// results rows carry count as issued.
TEST_F(IncValuesTest, SettingsThatWouldIssueValuesAgainAskFirstAndNameThem)
{
    const auto again = [](const char* values, const char* current, const char* increment) {
        return QStringLiteral("INC1 has already issued %1.\nWith the current value %2 and the increment %3 it would issue %1 again.")
            .arg(QLatin1String(values), QLatin1String(current), QLatin1String(increment));
    };
    const auto everyBoard = [](const char* value) {
        return QStringLiteral("With the increment 0, INC1 would issue the value %1 to every board.").arg(QLatin1String(value));
    };
    const struct {
        const char* name;
        std::function<void(TfIncEdit&)> typed;
        QString asked;  // empty: no question
        const char* current;
        const char* increment;
    } cases[] = {
        {"set below what was issued", [](TfIncEdit& e) { e.SetCurrentValue(6042); }, again("6333 to 6336", "6042", "1"), "6042", "1"},
        {"set into what was issued", [](TfIncEdit& e) { e.SetCurrentValue(6335); }, again("6335 to 6336", "6335", "1"), "6335", "1"},
        {"set above what was issued", [](TfIncEdit& e) { e.SetCurrentValue(7000); }, {}, "7000", "1"},
        {"counting down from here", [](TfIncEdit& e) { e.spInc->setValue(-1); }, again("6333 to 6336", "6337", "-1"), "6337", "-1"},
        {"set below, with a maximum short of the rest",
         [](TfIncEdit& e) {
             e.SetCurrentValue(6000);
             e.SetMaxValue(6335);
         },
         again("6333 to 6334", "6000", "1"), "6000", "1"},
        {"one value to every board", [](TfIncEdit& e) { e.spInc->setValue(0); }, everyBoard("6337"), "6337", "0"},
        {"an issued value to every board",
         [](TfIncEdit& e) {
             e.SetCurrentValue(6334);
             e.spInc->setValue(0);
         },
         everyBoard("6334"), "6334", "0"},
        {"only the description typed", [](TfIncEdit& e) { e.SetDescription(QStringLiteral("Board serial")); }, {}, "6337", "1"},
    };
    for (const bool kept : {true, false}) {
        for (const bool confirmed : {false, true}) {
            for (const auto& c : cases) {
                SCOPED_TRACE(testing::Message() << c.name << (confirmed ? ", confirmed" : ", refused")
                                                << (kept ? "" : ", a store without its record"));
                store().EraseSection(QStringLiteral("INC1"));
                store().WriteInteger(QStringLiteral("Incrementals"), QStringLiteral("Count"), 1);
                storeSource(1, QStringLiteral("Serial"), QStringLiteral("6333"), QStringLiteral("-1"));
                for (const char* issued : {"6333", "6334", "6335", "6336"})
                    ASSERT_EQ(draw(), issued);
                TfIncValues dialog;
                if (!kept) {
                    // As an earlier version left the store; the rows the
                    // scripts read the serials back into carry them.
                    store().EraseSection(QStringLiteral("INC1"));
                    storeSource(1, QStringLiteral("Serial"), QStringLiteral("6337"), QStringLiteral("-1"));
                    dialog.IssuedInResults = [](const QString& source) {
                        return source == QLatin1String("INC1") ? IssuedValues{{6333, 6336}} : IssuedValues{};
                    };
                }
                dialog.show();
                dialog.lvIncValues->topLevelItem(0)->setSelected(true);
                messages.clear();
                platform::SetDialogHandler([&](platform::DialogRequest& request) {
                    messages << request.text;
                    return int(confirmed ? platform::mbYes : platform::mbNo);
                });
                int result = -1;
                onEdit = [&](TfIncEdit& editor) {
                    c.typed(editor);
                    editor.btnOK->click();
                    result = editor.result();
                };
                dialog.btnEdit->click();

                const bool saved = c.asked.isEmpty() || confirmed;
                EXPECT_EQ(messages, c.asked.isEmpty() ? QStringList()
                                                      : QStringList(c.asked + QStringLiteral("\n\nSave these settings all the same?")));
                EXPECT_EQ(result, saved ? int(QDialog::Accepted) : int(QDialog::Rejected));
                EXPECT_EQ(stored(1, "Current Value"), saved ? c.current : "6337");
                EXPECT_EQ(stored(1, "Increment"), saved ? c.increment : "1");
            }
        }
    }
    // A new source counting by 0 asks too.
    platform::SetDialogHandler([this](platform::DialogRequest& request) {
        messages << request.text;
        return int(platform::mbNo);
    });
    TfIncValues dialog;
    dialog.show();
    messages.clear();
    onEdit = [](TfIncEdit& editor) {
        editor.SetCurrentValue(5);
        editor.SetMaxValue(10);
        editor.spInc->setValue(0);
        editor.btnOK->click();
    };
    dialog.btnAdd->click();
    EXPECT_EQ(messages, QStringList(QStringLiteral("With the increment 0, INC2 would issue the value 5 to every board.\n\n"
                                                   "Save these settings all the same?")));
    // What a source issued is kept with it; a value taken without a step
    // was not issued.
    store().EraseSection(QStringLiteral("INC1"));
    storeSource(1, QStringLiteral("Serial"), QStringLiteral("10"), QStringLiteral("-1"));
    for (int n = 0; n < 3; ++n)
        draw();
    QString value;
    ASSERT_EQ(TakeIncrementalValue(false, QStringLiteral("INC1"), value), IncrementalOutcome::Issued);
    store().WriteString(QStringLiteral("INC1"), QStringLiteral("Current Value"), QStringLiteral("100"));
    draw();
    EXPECT_EQ(IssuedValuesText(ReadIssuedValues(QStringLiteral("INC1"))), "10 to 12 and 100");
}

// The repository of the program itself, over a store an earlier version
// made (no record of what it issued): the values of the source that the
// results rows carry, where the channel's script reads back the serial it
// wrote into the board, count as issued.
TEST_F(ManagerTest, AStoreWithoutItsRecordAsksFromTheSerialsTheResultsRowsCarry)
{
    bank.addProgrammer('0');
    QByteArray script;
    QString message;
    ASSERT_TRUE(ScrambleScript({";QSFHeader", "GetUniqueId", "KISPEepromWrite 0x20 4 DWORD #INC1#",
                                "KISPEepromRead 0x20 4 DWORD @ProgStatus.Serial_Number", "SetDB @STATUS=PASS"},
                               script, message));
    writeFile(QStringLiteral("Scripts/SERIAL.QSF"), script);
    writeFile(QStringLiteral("DEFAULT.ZQC"), "[General]\nNo of Zorq=1\nCOM Port=%PORT%\n[Zorq Module 0]\nScript File=SERIAL.QSF\n");
    load();
    ASSERT_TRUE(zorq().DatabaseOk);
    platform::AdoQuery sql(forms.dm->ado);
    sql.SetSQL(QStringLiteral("ALTER TABLE ProgStatus ADD COLUMN Serial_Number INTEGER"));
    sql.ExecSQL();
    for (int serial = 1000; serial <= 1005; ++serial) {
        sql.SetSQL(QStringLiteral("INSERT INTO ProgStatus (Status, Serial_Number) VALUES ('PASS', :serial)"));
        sql.SetParameter(QStringLiteral("serial"), serial);
        sql.ExecSQL();
    }
    platform::RegistryStore store(QStringLiteral("Software\\Corvane\\Incremental"));
    store.WriteInteger(QStringLiteral("Incrementals"), QStringLiteral("Count"), 1);
    for (const auto& [name, value] : {std::pair{"Current Value", "1006"}, std::pair{"Increment", "1"}, std::pair{"Max", "-1"},
                                      std::pair{"Format", "%d"}})
        store.WriteString(QStringLiteral("INC1"), QLatin1String(name), QLatin1String(value));

    // The current value set back to 1000 from the set-up's repository.
    onModal = [](QDialog& window) {
        if (auto* repository = qobject_cast<TfIncValues*>(&window)) {
            repository->ReadReg();
            repository->lvIncValues->topLevelItem(0)->setSelected(true);
            repository->btnEdit->click();
        } else if (auto* editor = qobject_cast<TfIncEdit*>(&window)) {
            editor->SetCurrentValue(1000);
            editor->btnOK->click();
            return editor->result();
        }
        return int(QDialog::Rejected);
    };
    messages.clear();
    setup().miIncClick();
    EXPECT_EQ(messages, QStringList(QStringLiteral("INC1 has already issued 1000 to 1005.\nWith the current value 1000 and the increment 1 "
                                                   "it would issue 1000 to 1005 again.\n\nSave these settings all the same?")));
    EXPECT_EQ(platform::RegistryStore(QStringLiteral("Software\\Corvane\\Incremental")).ReadString(QStringLiteral("INC1"), QStringLiteral("Current Value"), QString()),
              "1006");
}

// A child process of the test below: another line drawing serial numbers.
TEST(IncValuesDrawer, Draws)
{
    const QString output = qEnvironmentVariable(DrawerOutput);
    if (output.isEmpty())
        GTEST_SKIP() << "runs only as a child of the editor's tests";
    QFile file(output);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const int count = qEnvironmentVariableIntValue(DrawerCount);
    for (int i = 0; i < count && !QFile::exists(output + QStringLiteral(".stop")); ++i) {
        QString value;
        ASSERT_EQ(TakeIncrementalValue(true, QStringLiteral("INC1"), value), IncrementalOutcome::Issued);
        file.write(value.toLatin1() + '\n');
        file.flush();
    }
}

TEST_F(IncValuesTest, TwoDrawersAndTheEditorNeverIssueAValueTwice)
{
    store().WriteInteger(QStringLiteral("Incrementals"), QStringLiteral("Count"), 1);
    storeSource(1, QStringLiteral("Serial"), QStringLiteral("1000"), QStringLiteral("-1"));
    QProcess drawers[2];
    QString outputs[2];
    for (int n = 0; n < 2; ++n) {
        outputs[n] = settings.filePath(QStringLiteral("drawer%1.txt").arg(n));
        startDrawer(drawers[n], outputs[n]);
    }
    // The editor is used once both lines draw.
    const QDeadlineTimer started(120000);
    const auto drawing = [&] { return QFile(outputs[0]).size() > 0 && QFile(outputs[1]).size() > 0; };
    while (!drawing() && !started.hasExpired())
        QThread::msleep(5);
    ASSERT_TRUE(drawing());

    TfIncValues dialog;
    dialog.show();
    int64_t typed = 10000000;
    for (int round = 0; round < 20; ++round) {
        dialog.lvIncValues->topLevelItem(0)->setSelected(true);
        onEdit = [](TfIncEdit& editor) { editor.btnOK->click(); };
        dialog.btnEdit->click();
        // A typed value far above what the lines draw: stored only if no
        // value was drawn since the editor showed the list's value.
        typed += 1000000;
        onEdit = [typed](TfIncEdit& editor) {
            editor.SetCurrentValue(typed);
            editor.btnOK->click();
        };
        dialog.btnEdit->click();
    }
    for (int n = 0; n < 2; ++n) {
        QFile(outputs[n] + QStringLiteral(".stop")).open(QIODevice::WriteOnly);
        ASSERT_TRUE(drawers[n].waitForFinished(120000));
        EXPECT_EQ(drawers[n].exitCode(), 0) << drawers[n].readAll().toStdString();
    }

    QList<int64_t> all;
    for (const QString& output : outputs) {
        QFile file(output);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Each line's own values only ever go up: a counter set back shows.
        int64_t last = -1;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            const int64_t value = line.toLongLong();
            EXPECT_GT(value, last);
            last = value;
            all << value;
        }
    }
    EXPECT_EQ(QSet<int64_t>(all.begin(), all.end()).size(), all.size());
}

}  // namespace
