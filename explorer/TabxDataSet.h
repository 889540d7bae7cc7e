#pragma once
// The dataset of a data window, as the grid shows it: the rows of one
// statement, read a chunk at a time. The first rows are there as soon as it
// opens; the rest are read in the background, between the window's other
// events, until the last row is in and the record count is known.
//
// A table window's dataset can be edited (TableRowWriter): a cell's new
// text goes into the row's buffer, and the row is written back when it is
// posted (the window posts when the current row changes, and before a
// refresh, a close or an export); the row then shows what the table
// stored, and the user is told where that is not what was typed. A write
// whose commit went unanswered keeps the edit too: posted again, a row
// found holding it already shows as stored, written once. A row
// that another program changed since it was read is not written: it
// shows what the table holds now, and the edit stays to be posted again. Only what was typed is written: a cell
// confirmed with the text it shows is no change. A failed post keeps the
// buffer, so nothing typed is lost, until the edit is cancelled. Blob
// fields are not edited in the grid.
//
// A column whose values the database's driver cannot give exactly is
// titled so, with the reason as the title's tip (ResultColumn::inexact; a
// row read may show it); so is one holding a text the grid cannot show as
// it is (a zero character ends what a cell draws), though it is read,
// exported and found again whole.
#include "AdoCursor.h"
#include "PackedRows.h"
#include "TableRowWriter.h"

#include <QAbstractTableModel>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class TabxDataSet : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TabxDataSet(QObject* parent = nullptr);
    ~TabxDataSet() override;

    // Takes over a cursor whose statement returned rows and reads its
    // first rows. `countReport`, when given, is called once with the record
    // count when it is known (or when the dataset closes before).
    void Open(std::unique_ptr<platform::AdoCursor> cursor, std::function<void(int)> countReport = nullptr);
    // Drops the rows and any unposted change. When a count report waits
    // and rows are still unread, they are counted (not kept) first, unless
    // `countRest` is false.
    void Close(bool countRest = true);
    bool Active() const { return active_; }
    // Every row has been read.
    bool Complete() const { return !cursor_ || cursor_->AtEnd(); }
    // -1 while rows are still unread.
    int RecordCount() const;
    int FetchedCount() const { return rows_.Size(); }
    // Reads every row that is left, now.
    void FetchAll();

    const std::vector<platform::ResultColumn>& Columns() const { return columns_; }
    // The statement whose rows these are.
    const platform::CursorStatement& Statement() const { return statement_; }
    // A field of a row as the grid shows it (an edited row's buffer included).
    QVariant Value(int row, int column) const;
    // Every field of a row so.
    platform::ResultRow Row(int row) const;

    // Editing; without a writer the dataset is read-only.
    void SetWriter(std::unique_ptr<TableRowWriter> writer) { writer_ = std::move(writer); }
    bool Editable() const { return writer_ != nullptr; }
    // The row whose changes are not yet written; -1 when none.
    int EditedRow() const { return editRow_; }
    // Writes the edited row back; throws platform::EDatabaseError (the buffer stays).
    void Post();
    // Drops the edited row's changes (an appended row goes), leaving the row as it was read.
    void Cancel();
    // A new empty row at the end, to be filled and posted.
    void Append();
    // Deletes a row from its table (an appended row not yet posted is only dropped).
    void Delete(int row);

    // The grid's model.
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

signals:
    // More rows came in; Complete() tells whether they were the last.
    void RowsFetched();
    // Reading the rows failed; the rows read so far stay.
    void FetchFailed(const QString& message);
    // Writing an edited row failed while another row was being edited; its buffer stays.
    void PostFailed(const QString& message);
    // A row was written, but the database stored values otherwise than
    // typed (the row shows them as stored): what the user is told.
    void StoredOtherwise(const QString& message);

private:
    void FetchChunk(int count);
    void ScheduleFetch();
    void ReportCount(int count);
    void EndEdit();
    void DropAppended();
    // The row as the table holds it now, in place of the one read.
    void ShowStored(int row, const platform::ResultRow& stored);
    // Marks the columns in which `row` holds a text the grid cannot show.
    void MarkUnshown(const platform::ResultRow& row);
    // Whether the row, edited again after a write of it went unanswered,
    // now holds what the edit sets: that write was kept after all, and is
    // not done twice.
    bool WrittenEarlier(int row, const platform::ResultRow& stored);

    std::unique_ptr<platform::AdoCursor> cursor_;
    std::vector<platform::ResultColumn> columns_;
    // Per column: why a value of it is not shown as it is; empty where every one is.
    std::vector<QString> unshown_;
    PackedRows rows_;
    platform::CursorStatement statement_;
    bool active_ = false;
    QTimer fetchTimer_;
    std::function<void(int)> countReport_;

    std::unique_ptr<TableRowWriter> writer_;
    int editRow_ = -1;
    // The edited row whose last write's commit went unanswered (-1: none).
    int inDoubtRow_ = -1;
    bool appending_ = false;
    platform::ResultRow editValues_;
    std::vector<bool> editSet_;
};

// A field's text as the grid and the exports show it: dates in ISO form,
// exact numbers as the database keeps them, other numbers in the shortest
// form that reads back as the same number, null as nothing. A blob, and
// any value of a blob column, reads "(BLOB)"; `blobAsHex` (the exports)
// gives a blob's bytes in hexadecimal instead, and every other value by
// its own kind.
QString FieldText(const QVariant& value, platform::FieldType type, bool blobAsHex = false);
