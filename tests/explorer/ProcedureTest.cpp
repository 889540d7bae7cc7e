// Stored procedures on PostgreSQL: the dialog's procedures and input
// parameters, values typed or null, bound into the call, and the report of
// the return code and the output parameters.
#include "DataWindowFixture.h"

#include "ADOProcExec.h"
#include "TabxDataModule.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>

namespace {

// Runs stored routines of a PostgreSQL database through the procedure dialog and checks what the
// user is told afterwards. SetUp() creates one table and four routines; each test then has open()
// pick a routine in the schema tree and queue a function that plays the user while the dialog is
// open. That function checks the dialog's fields, enters values with type() and returns how the
// dialog closes. The report arrives in session.messages, so it is read only once open() has
// returned, and the table is queried for what the call left behind.
class Procedure : public DataWindowTest {
protected:
    void SetUp() override
    {
        // Skipping before the base SetUp() means nothing is prepared for a backend that will not
        // be used.
        if (GetParam() == Backend::SQLite)
            GTEST_SKIP() << "SQLite keeps no procedures";
        DataWindowTest::SetUp();
        // A skip or a fatal failure ends only the function it happens in, so the base SetUp()
        // returns here as usual. Without this check the statements below would run with no usable
        // database.
        if (IsSkipped() || HasFatalFailure())
            return;
        Exec(QStringLiteral("CREATE TABLE lots (batch integer, note text)"));
        // An INOUT value comes back one higher than it went in, and total counts the rows after
        // the insert, so the report proves both that the input arrived and that the body ran.
        Exec(QStringLiteral("CREATE PROCEDURE add_lot(IN batch integer, INOUT lots integer, IN note text, OUT total numeric) "
                            "LANGUAGE plpgsql AS $$ BEGIN INSERT INTO lots VALUES (batch, note); lots := lots + 1; "
                            "total := (SELECT COUNT(*) FROM lots); END $$"));
        Exec(QStringLiteral("CREATE FUNCTION echo(t text) RETURNS text LANGUAGE sql AS $$ SELECT coalesce(t, '<none>') $$"));
        Exec(QStringLiteral("CREATE PROCEDURE outputs_only(OUT a integer, OUT b text) LANGUAGE plpgsql AS $$ BEGIN a := 7; b := 'seven'; END $$"));
        Exec(QStringLiteral("CREATE PROCEDURE fails() LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'no lots today'; END $$"));
    }

    // Opens the procedure from the tree; `fill` answers the dialog.
    void open(const QString& procedure, std::function<int(TfProcExec&)> fill)
    {
        // The folder is looked up after the refresh, because a filled folder is not queried again
        // without one and items found earlier may be gone.
        window().actRefresh->trigger();
        QTreeWidgetItem* folder = FindNode(window().tvDetails->invisibleRootItem(), QStringLiteral("Stored Procedures"));
        folder->setExpanded(true);
        window().tvDetails->setCurrentItem(Child(folder, procedure));
        // The answer has to be queued before actOpen is triggered, since the dialog is answered
        // during that call. The cast is unchecked: the next dialog to open must be a TfProcExec.
        session.answers.push_back([fill](QDialog& dialog) { return fill(static_cast<TfProcExec&>(dialog)); });
        window().actOpen->trigger();
    }

    // The line is selected first because the edit field serves whichever parameter is current. The
    // handler is then called directly, as QLineEdit::setText() does not emit textEdited the way
    // real typing does.
    static void type(TfProcExec& dialog, int line, const QString& text)
    {
        dialog.lbParams->setCurrentRow(line);
        dialog.edValue->setText(text);
        dialog.edValueChange();
    }
};

TEST_P(Procedure, InputsAreListedBoundAndTheOutputsReported)
{
    open(QStringLiteral("add_lot"), [](TfProcExec& dialog) {
        EXPECT_EQ(dialog.cbProcedures->currentText(), QStringLiteral("add_lot"));
        // All four routines from SetUp() are offered, the function echo among them.
        EXPECT_EQ(dialog.cbProcedures->count(), 4);
        // Three of the four parameters are listed: batch, lots and note. The pure output, total,
        // takes no input and is left out.
        EXPECT_EQ(dialog.lbParams->count(), 3);
        EXPECT_EQ(dialog.lbParams->item(1)->text(), QStringLiteral("lots"));
        EXPECT_FALSE(dialog.panValues->isHidden());
        EXPECT_EQ(dialog.edDataType->text(), QStringLiteral("int"));
        EXPECT_EQ(dialog.edDirection->text(), QStringLiteral("Input"));
        EXPECT_TRUE(dialog.chNull->isChecked());
        type(dialog, 0, QStringLiteral("12"));
        dialog.lbParams->setCurrentRow(1);
        EXPECT_EQ(dialog.edDirection->text(), QStringLiteral("Input/Output"));
        EXPECT_EQ(dialog.edValue->text(), QStringLiteral("0"));
        type(dialog, 1, QStringLiteral("5"));
        // Typed into a text parameter: its size follows the text.
        type(dialog, 2, QStringLiteral("'); DROP TABLE lots; --"));
        // Directly after typing the old size still shows. Moving to another line and back displays
        // the parameter anew, and the 23 characters typed now give a size of 47.
        EXPECT_EQ(dialog.edDataType->text(), QStringLiteral("varchar(2048)"));
        dialog.lbParams->setCurrentRow(0);
        dialog.lbParams->setCurrentRow(2);
        EXPECT_EQ(dialog.edDataType->text(), QStringLiteral("varchar(47)"));
        return PressOK(dialog);
    });
    ASSERT_EQ(session.messages.size(), 1);
    // The 5 typed for lots returns as 5 + 1 = 6, and total is 1 because the table was empty
    // before. A procedure has no result of its own, so there is no Return Code line.
    EXPECT_EQ(session.messages[0], QStringLiteral("Stored Procedure: add_lot\r\n\r\nOutput Parameter(s):\r\n\tlots = 6\r\n\ttotal = 1"));
    // The value was data, never SQL.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT note FROM lots WHERE batch = 12")).toString(), QStringLiteral("'); DROP TABLE lots; --"));
}

TEST_P(Procedure, AFunctionsResultIsTheReturnCodeAndNullStaysNull)
{
    open(QStringLiteral("echo"), [](TfProcExec& dialog) {
        EXPECT_EQ(dialog.lbParams->count(), 1);
        // Null until a value is typed.
        EXPECT_TRUE(dialog.chNull->isChecked());
        EXPECT_FALSE(dialog.edValue->isEnabled());
        dialog.chNull->click();
        EXPECT_TRUE(dialog.edValue->isEnabled());
        type(dialog, 0, QStringLiteral("12"));
        dialog.chNull->click();
        EXPECT_FALSE(dialog.edValue->isEnabled());
        dialog.chNull->click();
        EXPECT_TRUE(dialog.edValue->isEnabled());
        return PressOK(dialog);
    });
    ASSERT_EQ(session.messages.size(), 1);
    EXPECT_EQ(session.messages[0], QStringLiteral("Stored Procedure: echo\r\n\tReturn Code = <none>\r\n\r\nOutput Parameter(s):"));
}

TEST_P(Procedure, AProcedureWithOnlyOutputsListsNoParameters)
{
    open(QStringLiteral("outputs_only"), [](TfProcExec& dialog) {
        // Both parameters are outputs, so there is nothing to fill in, yet OK still has to run the
        // call.
        EXPECT_EQ(dialog.lbParams->count(), 0);
        EXPECT_FALSE(dialog.lbParams->isEnabled());
        EXPECT_TRUE(dialog.panValues->isHidden());
        return PressOK(dialog);
    });
    ASSERT_EQ(session.messages.size(), 1);
    EXPECT_EQ(session.messages[0], QStringLiteral("Stored Procedure: outputs_only\r\n\r\nOutput Parameter(s):\r\n\ta = 7\r\n\tb = seven"));
}

TEST_P(Procedure, AFailedRunIsTheReportsFirstLineAndCloseRunsNothing)
{
    open(QStringLiteral("fails"), PressOK);
    ASSERT_EQ(session.messages.size(), 1);
    EXPECT_TRUE(session.messages[0].startsWith(QLatin1String("Stored Procedure: "))) << session.messages[0].toStdString();
    EXPECT_TRUE(session.messages[0].contains(QStringLiteral("no lots today")));
    // The leading line break matters: it shows that the usual heading comes after the database's
    // error and is not the first line itself.
    EXPECT_TRUE(session.messages[0].contains(QStringLiteral("\r\nStored Procedure: fails\r\n")));

    open(QStringLiteral("add_lot"), PressCancel);
    // The one message is still that of the failed run; cancelling added no report and, as the
    // empty table shows, no row.
    EXPECT_EQ(session.messages.size(), 1);
    EXPECT_EQ(count(QStringLiteral("lots")), 0);
}

TEST_P(Procedure, AWholeNumberParameterRefusesOtherText)
{
    open(QStringLiteral("add_lot"), [this](TfProcExec& dialog) {
        type(dialog, 0, QStringLiteral("12"));
        type(dialog, 0, QStringLiteral("twelve"));
        // The refusal is reported while the dialog is still open, and the parameter keeps the last
        // accepted value, 12, instead of falling back to null or 0.
        EXPECT_EQ(session.messages.size(), 1);
        EXPECT_EQ(session.forms.dm->sp.Parameters()[0].Value.toInt(), 12);
        return PressCancel(dialog);
    });
}

INSTANTIATE_TEST_SUITE_P(Backends, Procedure, testing::Values(Backend::SQLite, Backend::PostgreSQL), BackendName);

}  // namespace
