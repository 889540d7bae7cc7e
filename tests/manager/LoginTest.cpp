// Supervisor login and password change against the settings store, and
// the rights each mode gives on the main window's commands.
#include "ManagerFixture.h"

#include "Login.h"
#include "RegistryStore.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>

namespace {

// Builds a new store object for each read, so a check compares what the store gives at that
// moment. With no password set, the default makes this an empty string.
QString storedPassword()
{
    return platform::RegistryStore(QStringLiteral("Software\\Corvane\\ZorqMon")).ReadString(QString(), QStringLiteral("Password"), QString());
}

TEST_F(ManagerTest, LoginChecksTheSupervisorPassword)
{
    // An empty stored text stands for a store in which no password was set; the first two rows
    // then log in against the shipped one.
    const struct {
        const char* name;
        QString stored;  // empty: none
        QString typed;
        bool accepted;
    } cases[] = {
        {"the shipped password", "", "tolvack", true},
        {"another text", "", "Tolvack", false},
        {"an older release's clear text", "Line-7", "Line-7", true},
        {"the shipped password once another is set", "Line-7", "tolvack", false},
        {"letter case differs", "Line-7", "line-7", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each row, before the load. The third row's accepted login replaces its
        // clear text by a hash, so the fourth must put the clear text back to start from the same
        // store.
        platform::RegistryStore(QStringLiteral("Software\\Corvane\\ZorqMon")).WriteString(QString(), QStringLiteral("Password"), c.stored);
        load();
        // Drops whatever the load reported, so that the comparison below sees only the login's own
        // box.
        messages.clear();
        forms.fLogin->edPassword->setText(c.typed);
        forms.fLogin->btnOKClick();
        EXPECT_EQ(zorq().SupervisorMode, c.accepted);
        EXPECT_EQ(zorq().StatusText(2), c.accepted ? "Supervisor Mode" : "Production Mode");
        EXPECT_EQ(messages, c.accepted ? QStringList() : QStringList{"Invalid Password!!\nPlease try again."});
        // The field is emptied after a refused login as well as an accepted one.
        EXPECT_TRUE(forms.fLogin->edPassword->text().isEmpty());
        // Clear text never stays in the store once it was used.
        if (!c.stored.isEmpty() && c.accepted) {
            // Only the prefix is compared: an Argon2 hash carries a random salt, so its full text
            // differs from run to run.
            EXPECT_TRUE(storedPassword().startsWith("$argon2id$")) << storedPassword().toStdString();
        }
    }
}

// The rows share one load and one store, so their order matters. Each refused change must leave
// the shipped password in force, since the next row gives it as the current one; the row that
// changes it has to come last.
TEST_F(ManagerTest, ChangingThePasswordStoresOnlyItsHash)
{
    const struct {
        const char* name;
        QString current;
        QString fresh;
        QString confirm;
        // Empty when the change is expected to succeed: no box, and the dialog accepted.
        QString message;
    } cases[] = {
        {"wrong current password", "nope", "Line-8", "Line-8", "Invalid Password!!\nPlease try again."},
        {"confirmation differs in case", "tolvack", "Line-8", "line-8", "New Passwords do not match!!\nPlease try again."},
        {"empty new password", "tolvack", "", "", "The new password must not be empty.\nPlease try again."},
        {"changed", "tolvack", "Line-8", "Line-8", ""},
    };
    load();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        // A new dialog for each row: its result starts as Rejected, so an Accepted one can only
        // come from this row's OK.
        TfModPass dialog;
        dialog.edPassword->setText(c.current);
        dialog.edNewPass->setText(c.fresh);
        dialog.edConfirm->setText(c.confirm);
        dialog.btnOKClick();
        EXPECT_EQ(messages, c.message.isEmpty() ? QStringList() : QStringList{c.message});
        EXPECT_EQ(dialog.result(), c.message.isEmpty() ? QDialog::Accepted : QDialog::Rejected);
    }
    EXPECT_TRUE(storedPassword().startsWith("$argon2id$"));
    EXPECT_FALSE(storedPassword().contains("Line-8"));
    // The old password is tried first, while supervisor mode is still off; after a successful
    // login the check for false would prove nothing.
    forms.fLogin->edPassword->setText(QStringLiteral("tolvack"));
    forms.fLogin->btnOKClick();
    EXPECT_FALSE(zorq().SupervisorMode);
    forms.fLogin->edPassword->setText(QStringLiteral("Line-8"));
    forms.fLogin->btnOKClick();
    EXPECT_TRUE(zorq().SupervisorMode);
}

TEST_F(ManagerTest, APasswordThatCannotBeStoredIsReported)
{
    load();
    // A folder where the settings file belongs: nothing can be written there.
    const QString file = platform::RegistryStore(QStringLiteral("Software\\Corvane\\ZorqMon")).fileName();
    // A file of that name would keep the folder from being made. The result is not checked, as
    // there may be no file yet.
    QFile::remove(file);
    ASSERT_TRUE(QDir().mkpath(file));
    messages.clear();
    TfModPass dialog;
    dialog.edPassword->setText(QStringLiteral("tolvack"));
    dialog.edNewPass->setText(QStringLiteral("Line-9"));
    dialog.edConfirm->setText(QStringLiteral("Line-9"));
    dialog.btnOKClick();
    EXPECT_EQ(messages, QStringList{"Failed to write new password!"});

    // The password that was there before still holds.
    ASSERT_TRUE(QDir(file).removeRecursively());
    // With the folder gone nothing is stored, so the shipped password counts again and the one
    // that failed to be written must be refused.
    forms.fLogin->edPassword->setText(QStringLiteral("Line-9"));
    forms.fLogin->btnOKClick();
    EXPECT_FALSE(zorq().SupervisorMode);
    forms.fLogin->edPassword->setText(QStringLiteral("tolvack"));
    forms.fLogin->btnOKClick();
    EXPECT_TRUE(zorq().SupervisorMode);
}

TEST_F(ManagerTest, EachModeGivesItsRightsOnTheCommands)
{
    bank.addProgrammer('0');
    const struct {
        const char* name;
        // Further lines for the [General] section, each with its own line end, because they are
        // appended straight after the port's line.
        QByteArray settings;
        bool portOpen;
        bool running;
        int mode;
        // tbExit, miActions (and its items), tbStart, tbShutdown, tbClear/tbAbort/miAbort, actSetup
        bool exit, actions, start, stop, others, setupAllowed;
    } cases[] = {
        {"supervisor, port open", "", true, false, 1, true, true, true, false, true, true},
        {"supervisor while running", "", true, true, 1, true, true, false, true, true, false},
        {"supervisor, port closed", "", false, false, 1, true, false, false, false, false, true},
        {"production, port closed", "", false, false, 0, true, false, false, false, false, true},
        {"production with supervisor production", "Supervisor Production=1\n", true, false, 0, true, false, false, false, false, false},
        {"production with supervisor shutdown", "Supervisor Shutdown=1\n", true, false, 0, false, true, true, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(QStringLiteral("DEFAULT.ZQC"), "[General]\nCOM Port=%PORT%\n" + c.settings);
        load();
        if (c.portOpen) {
            ASSERT_TRUE(zorq().OpenComPort());
        }
        // Supervisor mode comes first in every row, so that production is started with its rights.
        // The mode under test is set afterwards, which makes the production rows a real change
        // from supervisor to production.
        zorq().Loginout(1);
        if (c.running)
            zorq().sbtnStartClick(&application);
        zorq().timerMain->stop();
        zorq().Loginout(uint8_t(c.mode));
        EXPECT_EQ(zorq().tbExit->isEnabled(), c.exit);
        EXPECT_EQ(zorq().miFile->isEnabled(), c.exit);
        EXPECT_EQ(zorq().miActions->isEnabled(), c.actions);
        // The menu's items go with it: their shortcuts do nothing then.
        EXPECT_EQ(zorq().miClear->isEnabled(), c.actions);
        // Start needs more than its menu: in the second row the menu is enabled, but production
        // already runs, so this item is expected to be disabled while Clear stays enabled.
        EXPECT_EQ(zorq().miStart->isEnabled(), c.actions && !c.running);
        EXPECT_EQ(zorq().tbStart->isEnabled(), c.start);
        EXPECT_EQ(zorq().tbShutdown->isEnabled(), c.stop);
        for (QAction* command : {zorq().tbClear, zorq().tbAbort, zorq().miAbort})
            EXPECT_EQ(command->isEnabled(), c.others) << command->objectName().toStdString();
        // Set-up does not follow the mode alone: the supervisor loses it while production runs,
        // and production mode has it in the row with the port closed.
        EXPECT_EQ(zorq().actSetup->isEnabled(), c.setupAllowed);
    }
}

}  // namespace
