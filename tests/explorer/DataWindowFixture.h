#pragma once
// Tabrix connected to a database of the results schema (a SQLite file or
// a database of its own on the PostgreSQL test server), with the query
// window that every connect opens, and the table windows it opens from
// its schema tree.
#include "BackendFixture.h"
#include "ExplorerFixture.h"
#include "TabrixWindows.h"

#include "TabxDataSet.h"
#include "TabxQuery.h"
#include "TabxTables.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTextEdit>

class DataWindowTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        session.start({explorerConnectionString()}, PressOK);
        ASSERT_TRUE(window().LoggedIn()) << session.messages.join(QLatin1Char('\n')).toStdString();
        query = qobject_cast<TfMDIQuery*>(window().mdi->subWindowList().value(0));
        ASSERT_NE(query, nullptr);
    }

    // The connection string Tabrix starts with: the test's own database.
    virtual QString explorerConnectionString() { return connectionString_; }

    bool server() const { return GetParam() == Backend::PostgreSQL; }
    TfTabrix& window() { return *session.forms.fTabrix; }

    // Runs the SQL as the run button does, every row read.
    void run(const QString& sql, bool automatic = false)
    {
        query->memSQL->setPlainText(sql);
        query->Refresh(automatic);
        query->DataSet->FetchAll();
    }

    QStringList messages() const
    {
        QStringList lines = query->memResults->toPlainText().split(QLatin1Char('\n'));
        return lines;
    }

    // The grid's text of a cell.
    static QString cell(const TabxDataSet& dataSet, int row, int column) { return CellText(dataSet, row, column); }

    QString name(const char* text) const { return server() ? QString::fromLatin1(text).toLower() : QString::fromLatin1(text); }

    // Opens the table (or the view, from the folder "Views") as the tree's open action does.
    TfMDITable* open(const QString& table, const QString& folder = QStringLiteral("User Tables")) { return OpenTableWindow(window(), table, folder); }

    void edit(TfMDITable& table, int row, int column, const QString& text)
    {
        table.grid->setCurrentIndex(table.DataSet->index(row, column));
        EXPECT_TRUE(table.DataSet->setData(table.DataSet->index(row, column), text, Qt::EditRole));
    }

    int count(const QString& table)
    {
        return Scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt();
    }

    ExplorerSession session;
    TfMDIQuery* query = nullptr;
};
