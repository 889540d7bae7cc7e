// A user's SQLite file in Tabrix: browsed, queried and edited, it keeps its
// journal mode; one the user may only read opens for reading and says so.
#include "ExplorerFixture.h"
#include "UserSqliteFile.h"

#include "TabxDataSet.h"
#include "TabxQuery.h"
#include "TabxTables.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

// Each test makes the database at `file` first, then connects through connectAndOpenParts, and
// checks the file on disk only after session.finish(). GoogleTest builds a new fixture for each
// test, so session, folder and file are not shared between the two.
class UserFile : public testing::Test {
protected:
    TfTabrix& window() { return *session.forms.fTabrix; }

    // Connects, lists the tables and opens Parts in a table window.
    TfMDITable* connectAndOpenParts()
    {
        session.start({QStringLiteral("Provider=SQLite;Data Source=") + file}, PressOK);
        EXPECT_TRUE(window().LoggedIn()) << session.messages.join(QLatin1Char('\n')).toStdString();
        QTreeWidgetItem* tables = FindNode(window().tvDetails->invisibleRootItem(), QStringLiteral("User Tables"));
        // Without the folder there is nothing to open; the null ends the test at the caller's
        // ASSERT_NE.
        if (!tables)
            return nullptr;
        tables->setExpanded(true);
        window().tvDetails->setCurrentItem(Child(tables, QStringLiteral("Parts")));
        window().actOpen->trigger();
        // subWindowList is in creation order, so the window just opened is the last one. Had the
        // action opened nothing, the last would be some other window and the cast would give null.
        auto* table = qobject_cast<TfMDITable*>(window().mdi->subWindowList().last());
        if (table)
            table->DataSet->FetchAll();
        return table;
    }

    // Runs the SQL in the query window that the connect opened.
    QString runQuery(const QString& sql)
    {
        // The first window in creation order, so a table window opened later does not displace it;
        // value(0) gives null on an empty list.
        auto* query = qobject_cast<TfMDIQuery*>(window().mdi->subWindowList().value(0));
        if (!query)
            return {};
        query->memSQL->setPlainText(sql);
        query->Refresh(false);
        query->DataSet->FetchAll();
        // Row counts and SQLite's refusals both arrive as this text, so callers look for a
        // fragment of it.
        return query->memResults->toPlainText();
    }

    // The file as it is on disk, read without SQLite; empty when it cannot be opened.
    QByteArray bytes() const
    {
        QFile data(file);
        return data.open(QIODevice::ReadOnly) ? data.readAll() : QByteArray();
    }

    ExplorerSession session;
    // Declared after session because its initializer uses session.folder, and members are
    // initialized in declaration order.
    QString file = session.folder.filePath(QStringLiteral("parts.db"));
};

TEST_F(UserFile, ARollbackJournalFileKeepsItsJournalThroughBrowsingQueryingAndEditing)
{
    MakeUserSqliteFile(file, FileJournal::Rollback);
    TfMDITable* table = connectAndOpenParts();
    ASSERT_NE(table, nullptr);
    EXPECT_FALSE(window().labReadOnly->isVisible());
    ASSERT_TRUE(table->DataSet->Editable());
    // setData changes the cell in the data set; PostEdits below has to succeed for the edit to
    // count as written.
    ASSERT_TRUE(table->DataSet->setData(table->DataSet->index(0, 1), QStringLiteral("screw"), Qt::EditRole));
    EXPECT_TRUE(table->PostEdits());
    EXPECT_TRUE(runQuery(QStringLiteral("SELECT * FROM Parts")).contains(QStringLiteral("3 row(s) affected")));
    window().actDisconnect->trigger();
    session.finish();
    // Checked after the disconnect, since WAL mode is recorded in the database file itself: a
    // switch made while browsing or editing would outlast the session.
    EXPECT_EQ(JournalOfFile(file), FileJournal::Rollback);
    EXPECT_FALSE(QFile::exists(file + QStringLiteral("-wal")));
    EXPECT_TRUE(bytes().contains("screw"));
}

// Read-only by its permissions alone, or by its folder's (where SQLite
// could not make its journal), which Tabrix respects also when it runs as
// the superuser (who could write them all the same): the cases hold for
// every user.
TEST_F(UserFile, AFileThatCanOnlyBeReadOpensForReadingAndSaysSo)
{
    const QFile::Permissions readable = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    // A folder needs its execute bits to be entered. With these but no write bit, the file in it
    // can be reached while no journal can be created beside it.
    const QFile::Permissions browsable = readable | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    const struct {
        const char* folder;
        bool folderLocked;
        const char* label;
        const char* title;
    } cases[] = {
        {"file", false, "The database file can only be read: it is open read-only.", "Open Table - Parts (read-only: the database file can only be read)"},
        {"folder", true, "The folder of the database file cannot be written: it is open read-only.",
         "Open Table - Parts (read-only: the folder of the database file cannot be written)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString folder = session.folder.filePath(QLatin1String(c.folder));
        ASSERT_TRUE(QDir().mkdir(folder));
        file = QDir(folder).filePath(QStringLiteral("parts.db"));
        MakeUserSqliteFile(file, FileJournal::Rollback);
        // Locked only now, since a locked folder would not take the new file. Only one of the two
        // is locked: the "folder" case leaves the file's own permissions alone.
        ASSERT_TRUE(c.folderLocked ? QFile::setPermissions(folder, browsable) : QFile::setPermissions(file, readable));
        const QByteArray before = bytes();

        TfMDITable* table = connectAndOpenParts();
        ASSERT_NE(table, nullptr);
        // Being read-only is told by the label and the window title, not by a message box.
        EXPECT_TRUE(session.messages.isEmpty()) << session.messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(window().labReadOnly->isVisible());
        EXPECT_EQ(window().labReadOnly->text(), QLatin1String(c.label));
        EXPECT_EQ(table->windowTitle(), QLatin1String(c.title));
        EXPECT_EQ(table->DataSet->rowCount(), 3);
        // The refusal has to show at each level a user meets: the data set, the single cell and
        // the window's add and delete actions.
        EXPECT_FALSE(table->DataSet->Editable());
        EXPECT_FALSE(table->DataSet->flags(table->DataSet->index(0, 1)) & Qt::ItemIsEditable);
        EXPECT_FALSE(table->actAdd->isEnabled());
        EXPECT_FALSE(table->actDelete->isEnabled());

        EXPECT_TRUE(runQuery(QStringLiteral("SELECT * FROM Parts")).contains(QStringLiteral("3 row(s) affected")));
        // SQL typed by hand goes round the table window's disabled editing, so here the statement
        // itself must fail, with the error shown among the results.
        EXPECT_TRUE(runQuery(QStringLiteral("DELETE FROM Parts")).contains(QStringLiteral("readonly")));
        window().actDisconnect->trigger();
        EXPECT_FALSE(window().labReadOnly->isVisible());
        session.finish();
        // Byte for byte as before connecting, so neither browsing nor the refused DELETE left a
        // trace in the file.
        EXPECT_EQ(bytes(), before);
        EXPECT_FALSE(QFile::exists(file + QStringLiteral("-journal")));
        // The folder can be cleared again.
        QFile::setPermissions(folder, browsable | QFile::WriteOwner);
    }
}

}  // namespace
