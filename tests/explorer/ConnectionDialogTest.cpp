// The connection dialog: connection strings taken apart into its fields
// and built back, connection files saved and loaded, and what it keeps.
#include "ExplorerFixture.h"

#include "ConnectionFile.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringDecoder>

namespace {

// One row of the parsing table. `text` goes into a fresh dialog, the fields up to `password` are
// what its controls must then show, and `rebuilt` is what the dialog must build from them. No
// pointer may be null: the strings are all converted, and `catalog` is dereferenced to see whether
// it is empty.
struct ParseCase {
    const char* name;
    const char* text;
    const char* provider;  // the selected entry's name, empty for none
    const char* source;
    const char* catalog;
    // True expects the integrated security button checked and both the user name and password
    // edits disabled; false expects the reverse.
    bool sspi;
    const char* user;
    const char* password;
    // Often not equal to `text`: the keys come in the dialog's own order, each ends with a
    // semicolon, and an empty value is dropped. Keys without a field of their own go last, so
    // `Port=5433` given before `Database=postgres` comes back after `User ID=postgres`.
    const char* rebuilt;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `ParseCase`; without it a failing case would be printed as raw bytes.
void PrintTo(const ParseCase& c, std::ostream* out)
{
    *out << c.name;
}

class ConnectionDialogParse : public testing::TestWithParam<ParseCase> {
protected:
    // Made before the test body and destroyed after it, so the dialogs in the body live wholly
    // within the session's handlers and its temporary settings folder.
    ExplorerSession session;
};

TEST_P(ConnectionDialogParse, FillsTheFieldsAndBuildsTheStringBack)
{
    const ParseCase& c = GetParam();
    TfLogin login(nullptr);
    login.SetConnectionString(QString::fromUtf8(c.text));
    // Compares only what stands before the first `=` of the entry. An empty entry gives an empty
    // name, as the `SQLOLEDB.1` row expects.
    EXPECT_EQ(login.ProviderEntry().section(QLatin1Char('='), 0, 0), QString::fromUtf8(c.provider));
    EXPECT_EQ(login.edSource->text(), QString::fromUtf8(c.source));
    EXPECT_EQ(login.edCatalog->text(), QString::fromUtf8(c.catalog));
    // The dialog is never shown, so `isVisible()` would be false for every control; `isVisibleTo`
    // tells whether the control would appear along with the dialog. An empty catalog must hide
    // both the edit and its label.
    EXPECT_EQ(login.edCatalog->isVisibleTo(&login), *c.catalog != 0);
    EXPECT_EQ(login.labCatalog->isVisibleTo(&login), *c.catalog != 0);
    EXPECT_EQ(login.radSSPI->isChecked(), c.sspi);
    EXPECT_EQ(login.radUserName->isChecked(), !c.sspi);
    EXPECT_EQ(login.edUserName->isEnabled(), !c.sspi);
    EXPECT_EQ(login.edPassword->isEnabled(), !c.sspi);
    EXPECT_EQ(login.edUserName->text(), QString::fromUtf8(c.user));
    EXPECT_EQ(login.edPassword->text(), QString::fromUtf8(c.password));
    const QString rebuilt = login.ConnectionString();
    EXPECT_EQ(rebuilt, QString::fromUtf8(c.rebuilt));
    // What it builds, it reads back the same.
    TfLogin again(nullptr);
    // A second dialog holds nothing left over from the first, so the match rests on the string
    // alone.
    again.SetConnectionString(rebuilt);
    EXPECT_EQ(again.ConnectionString(), rebuilt);
}

// A known provider loses its version and takes the listed spelling (`PostgreSQL.1` and
// `postgresql` both give `PostgreSQL`), while an unknown one stays as written. Synonyms such as
// `Server`, `HOST` or `UID` fill the same fields and are written back under the word they came
// with. Quotes stay around `a;b`, where the semicolon would otherwise end the value.
INSTANTIATE_TEST_SUITE_P(Strings, ConnectionDialogParse, testing::Values(
    ParseCase {"sqlite_file", "Provider=SQLite;Data Source=/data/results.db", "SQLite", "/data/results.db", "", false, "", "",
               "Provider=SQLite;Data Source=/data/results.db;"},
    ParseCase {"server_in_its_own_words", "Provider=PostgreSQL;Server=127.0.0.1;Port=5433;Database=postgres;User ID=postgres",
               "PostgreSQL", "127.0.0.1", "postgres", false, "postgres", "",
               "Provider=PostgreSQL;Server=127.0.0.1;Database=postgres;User ID=postgres;Port=5433;"},
    ParseCase {"versioned_provider_and_integrated_security",
               "Provider=PostgreSQL.1;Integrated Security=SSPI;Persist Security Info=False;Initial Catalog=Prod;Data Source=SRV1",
               "PostgreSQL", "SRV1", "Prod", true, "", "", "Provider=PostgreSQL;Data Source=SRV1;Initial Catalog=Prod;Integrated Security=SSPI;"},
    ParseCase {"integrated_security_value_in_lower_case", "Provider=SQLite;integrated security=sspi;Data Source=a.db", "SQLite", "a.db", "",
               false, "", "", "Provider=SQLite;Data Source=a.db;"},
    ParseCase {"empty_password", "Provider=SQLite;Password=;User ID=admin", "SQLite", "", "", false, "admin", "",
               "Provider=SQLite;User ID=admin;"},
    ParseCase {"password_with_a_semicolon", "provider=postgresql;HOST=h;UID=u;PWD=\"a;b\"", "PostgreSQL", "h", "", false, "u", "a;b",
               "Provider=PostgreSQL;HOST=h;UID=u;PWD=\"a;b\";"},
    ParseCase {"odbc_data_source", "Provider=MSDASQL;DSN=plant;Driver={Any Driver}", "MSDASQL", "plant", "", false, "", "",
               "Provider=MSDASQL;DSN=plant;Driver=Any Driver;"},
    ParseCase {"provider_that_is_not_here", "Provider=SQLOLEDB.1;Data Source=SRV1;User ID=sa", "", "SRV1", "", false, "sa", "",
               "Provider=SQLOLEDB.1;Data Source=SRV1;User ID=sa;"}));

class ConnectionDialog : public testing::Test {
protected:
    ExplorerSession session;

    // Only builds the path; nothing is created there.
    QString file(const QString& name) const { return session.folder.filePath(name); }

    // The next file prompt answers with `path`.
    void answerFilePrompt(const QString& path)
    {
        // Must be queued before the click that opens the prompt, since a modal window that finds
        // no answer waiting fails the test. The path is captured by value because the lambda runs
        // after this method has returned.
        session.answers.push_back([path](QDialog& dialog) {
            auto* prompt = qobject_cast<QFileDialog*>(&dialog);
            // An `ASSERT_` macro returns without a value and so cannot stand in a lambda that
            // returns int; hence the separate check below.
            EXPECT_NE(prompt, nullptr);
            if (prompt)
                prompt->selectFile(path);
            return int(QDialog::Accepted);
        });
    }
};

TEST_F(ConnectionDialog, TheStoredFormCarriesNoPassword)
{
    TfLogin login(nullptr);
    login.SetConnectionString(QStringLiteral("Provider=MSDASQL;DSN=plant;UID=op;PWD=secret;SSLPassword=other;Port=1"));
    EXPECT_EQ(login.ConnectionString(), QStringLiteral("Provider=MSDASQL;DSN=plant;UID=op;PWD=secret;SSLPassword=other;Port=1;"));
    // Both `PWD` and `SSLPassword` are left out, while the user name and the unrelated `Port`
    // stay.
    EXPECT_EQ(login.StorableConnectionString(), QStringLiteral("Provider=MSDASQL;DSN=plant;UID=op;Port=1;"));
}

TEST_F(ConnectionDialog, ClosingKeepsWhatWasTypedWithOKAndWithCancel)
{
    TfLogin login(nullptr);
    login.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=a.db"));
    login.edSource->setText(QStringLiteral("b.db"));
    login.reject();
    EXPECT_EQ(login.ConnectionString(), QStringLiteral("Provider=SQLite;Data Source=b.db;"));
    EXPECT_EQ(login.DatabaseInfo().DataSource, QStringLiteral("b.db"));
    login.edUserName->setText(QStringLiteral("me"));
    login.accept();
    EXPECT_EQ(login.DatabaseInfo().UserName, QStringLiteral("me"));
    // The same string again changes nothing that was typed.
    login.edSource->setText(QStringLiteral("c.db"));
    // This is what the fields held at `accept()`, before `c.db` was typed, so setting it counts as
    // no change and the typed text survives.
    login.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=b.db;User ID=me;"));
    EXPECT_EQ(login.edSource->text(), QStringLiteral("c.db"));
}

TEST_F(ConnectionDialog, SavedConnectionFilesHoldNoPasswordAndLoadBack)
{
    TfLogin login(nullptr);
    login.SetConnectionString(QStringLiteral("Provider=PostgreSQL;Server=db.plant;Port=5433;Database=results;User ID=op;Password=secret"));
    const QString path = file(QStringLiteral("plant.udl"));
    answerFilePrompt(path);
    login.btnSaveToUDL->click();

    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    // The UTF-16 little-endian byte order mark. The decoder takes the byte order from it and drops
    // it, so the text compared below starts at `[oledb]`.
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    QStringDecoder decoder(QStringConverter::Utf16);
    const QString text = decoder(bytes);
    EXPECT_EQ(text, QStringLiteral("[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"
                                   "Provider=PostgreSQL;Server=db.plant;Database=results;User ID=op;Port=5433;\r\n"));
    EXPECT_EQ(platform::ReadConnectionFile(path), QStringLiteral("Provider=PostgreSQL;Server=db.plant;Database=results;User ID=op;Port=5433;"));

    TfLogin loaded(nullptr);
    answerFilePrompt(path);
    loaded.btnLoad->click();
    EXPECT_EQ(loaded.ConnectionString(), QStringLiteral("Provider=PostgreSQL;Server=db.plant;Database=results;User ID=op;Port=5433;"));

    // A setting that names the file gives its string, built back whole.
    TfLogin named(nullptr);
    // Opens no prompt: the path is part of the string itself.
    named.SetConnectionString(QStringLiteral("FILE NAME=") + path);
    EXPECT_EQ(named.ActualConnectionString(), platform::ReadConnectionFile(path));
    EXPECT_EQ(named.edSource->text(), QStringLiteral("db.plant"));
    EXPECT_EQ(named.ConnectionString(), QStringLiteral("Provider=PostgreSQL;Server=db.plant;Database=results;User ID=op;Port=5433;"));
    // One answer was queued for the save and one for the load; an empty queue shows that both
    // prompts really opened.
    EXPECT_TRUE(session.answers.empty());
}

TEST_F(ConnectionDialog, AFailedSaveIsReported)
{
    // A folder stands where the file should go.
    const QString path = file(QStringLiteral("taken.udl"));
    // A directory of that name makes the write fail whatever rights the user running the test has.
    ASSERT_TRUE(QDir().mkpath(path));
    TfLogin login(nullptr);
    login.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=new.db"));
    answerFilePrompt(path);
    login.btnSaveToUDL->click();
    ASSERT_EQ(session.messages.size(), 1);
    EXPECT_TRUE(session.messages[0].contains(path)) << session.messages[0].toStdString();
    EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST_F(ConnectionDialog, ACancelledOrMissingLoadChangesNothing)
{
    TfLogin login(nullptr);
    login.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=a.db"));
    session.answers.push_back(PressCancel);
    login.btnLoad->click();
    // Nothing was ever saved under this name, so the prompt is accepted but there is no file to
    // read.
    answerFilePrompt(file(QStringLiteral("missing.udl")));
    login.btnLoad->click();
    EXPECT_EQ(login.ConnectionString(), QStringLiteral("Provider=SQLite;Data Source=a.db;"));
}

TEST_F(ConnectionDialog, BuildEditsTheWholeStringWithThePasswordMasked)
{
    TfLogin login(nullptr);
    login.SetConnectionString(QStringLiteral("Provider=PostgreSQL;Data Source=h;User ID=u;Password=secret"));
    QString shown;
    // Takes the place of the session's handler, so these requests are not recorded in
    // `session.messages`. It refers to the local `shown`, and is itself replaced below before that
    // variable goes away.
    platform::SetDialogHandler([&shown](platform::DialogRequest& request) {
        shown = request.value;
        request.value.replace(QStringLiteral("Data Source=h"), QStringLiteral("Data Source=other;Port=6000"));
        return int(platform::mbOK);
    });
    login.btnBuild->click();
    EXPECT_FALSE(shown.contains(QStringLiteral("secret")));
    // The edited text came back without the real password, yet the result still holds `secret`:
    // the dialog puts it back. `Port=6000`, typed right after the source, moves to the end as a
    // key without a field.
    EXPECT_EQ(login.ConnectionString(), QStringLiteral("Provider=PostgreSQL;Data Source=other;User ID=u;Password=secret;Port=6000;"));

    // Changes the value and still answers Cancel, so the test fails if the dialog takes the edited
    // value without looking at the button.
    platform::SetDialogHandler([](platform::DialogRequest& request) {
        request.value = QStringLiteral("Provider=SQLite;Data Source=x.db");
        return int(platform::mbCancel);
    });
    login.btnBuild->click();
    EXPECT_EQ(login.ConnectionString(), QStringLiteral("Provider=PostgreSQL;Data Source=other;User ID=u;Password=secret;Port=6000;"));
}

}  // namespace
