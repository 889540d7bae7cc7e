#pragma once
// Tabrix's data windows driven as a user drives them: a table opened from
// the schema tree, a cell typed into and confirmed with Enter, the active
// window exported through the main window's actions.
#include "ExplorerFixture.h"

#include "Tabx.h"
#include "TabxDataSet.h"
#include "TabxTables.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QTableView>
#include <QTest>
#include <optional>

// The grid's text of a cell.
inline QString CellText(const TabxDataSet& dataSet, int row, int column)
{
    return dataSet.data(dataSet.index(row, column), Qt::DisplayRole).toString();
}

// Every cell of a row so.
inline QStringList RowTexts(const TabxDataSet& dataSet, int row)
{
    QStringList cells;
    for (int column = 0; column < dataSet.columnCount(); ++column)
        cells << CellText(dataSet, row, column);
    return cells;
}

// Opens the table (or the view, from the folder "Views") as the tree's
// open action does, every row read; null when it did not open.
inline TfMDITable* OpenTableWindow(TfTabrix& window, const QString& table, const QString& folder = QStringLiteral("User Tables"))
{
    window.actRefresh->trigger();
    QTreeWidgetItem* tables = FindNode(window.tvDetails->invisibleRootItem(), folder);
    EXPECT_NE(tables, nullptr) << folder.toStdString();
    if (!tables)
        return nullptr;
    tables->setExpanded(true);
    QTreeWidgetItem* node = Child(tables, table);
    EXPECT_NE(node, nullptr) << table.toStdString();
    window.tvDetails->setCurrentItem(node);
    EXPECT_TRUE(window.actOpen->isEnabled());
    window.actOpen->trigger();
    auto* opened = qobject_cast<TfMDITable*>(window.mdi->subWindowList().last());
    EXPECT_NE(opened, nullptr);
    if (opened)
        opened->DataSet->FetchAll();
    return opened;
}

// Opens the cell's editor, gives it `text` (or leaves the text it shows)
// and confirms it with Enter, as F2, typing and Enter do.
inline void EnterCell(TfMDITable& table, int row, int column, const std::optional<QString>& text = std::nullopt)
{
    const QModelIndex index = table.DataSet->index(row, column);
    table.grid->setCurrentIndex(index);
    table.grid->edit(index);
    auto* editor = qobject_cast<QLineEdit*>(table.grid->indexWidget(index));
    ASSERT_NE(editor, nullptr) << row << "," << column;
    if (text)
        editor->setText(*text);
    QTest::keyClick(editor, Qt::Key_Return);
}

// Exports the active window to `path` through the main window's action
// (a CSV file, or a workbook).
inline void ExportTo(ExplorerSession& session, QAction* action, const QString& path)
{
    session.answers.push_back([path](QDialog& dialog) {
        qobject_cast<QFileDialog*>(&dialog)->selectFile(path);
        return int(QDialog::Accepted);
    });
    action->trigger();
}

// Exports the active window to a CSV file at `path`; the file's text,
// empty when none was written.
inline QString ExportCsv(ExplorerSession& session, const QString& path)
{
    ExportTo(session, session.forms.fTabrix->actExportToCSV, path);
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
