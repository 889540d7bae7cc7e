#pragma once
// Exports of a data window's rows: every field of every row of the result,
// read one row at a time, into a CSV file or a spreadsheet workbook (.xlsx).
// The file appears whole or not at all: it is written beside its place and
// moved there at the end, so a failed export leaves an existing file as it
// was. Each export says how many rows it wrote.
//
// CSV: UTF-8 text; a header line with every field name in double quotes
// (a column whose values cannot be read exactly titled " (inexact)", as
// the grid titles it), then one line per row; every field followed by a comma, every line by
// CR LF. A value with a comma, a double quote or a line break is quoted
// (RFC 4180: in double quotes, inner double quotes doubled); blobs are
// written as hexadecimal text, and any other value of a blob column (which
// SQLite allows) as itself.
//
// Workbook: one sheet, row 1 the field names, then one row per record,
// every value a text cell. A cell holds at most 32767 characters: a longer
// value is cut there, and the export says how many were cut.
//
// Either export names the columns whose values it could not read exactly,
// with the reason: their values are written as the driver gives them.
#include "AdoCursor.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

// The rows of an export, one at a time.
class ExportRows {
public:
    virtual ~ExportRows() = default;
    virtual const std::vector<platform::ResultColumn>& Columns() const = 0;
    // The next row; false after the last one. Throws platform::EDatabaseError.
    virtual bool Next(platform::ResultRow& row) = 0;
    // Back before the first row, to read them all again.
    virtual void Restart() = 0;
};

// The rows of a statement run again on a connection of its own.
class CursorRows : public ExportRows {
public:
    // Takes over the connection the cursor runs on.
    CursorRows(std::unique_ptr<platform::AdoConnection> connection, std::unique_ptr<platform::AdoCursor> cursor);
    ~CursorRows() override;
    const std::vector<platform::ResultColumn>& Columns() const override { return cursor_->Columns(); }
    bool Next(platform::ResultRow& row) override;
    // Runs the statement again.
    void Restart() override;

private:
    std::unique_ptr<platform::AdoConnection> connection_;
    std::unique_ptr<platform::AdoCursor> cursor_;
    std::vector<platform::ResultRow> chunk_;
    size_t next_ = 0;
};

class TabxDataSet;

// The rows a data window's dataset holds, every one of them read first,
// in the grid's order: for a result that another reading might give in
// another order, or that cannot be read again (a statement that changes
// data, a table of the window's own session).
class DataSetRows : public ExportRows {
public:
    explicit DataSetRows(TabxDataSet& dataSet);
    const std::vector<platform::ResultColumn>& Columns() const override;
    bool Next(platform::ResultRow& row) override;
    void Restart() override { next_ = 0; }

private:
    TabxDataSet& dataSet_;
    int next_ = 0;
};

struct ExportResult {
    int rows = 0;
    // Workbook values longer than a cell holds, cut to its limit.
    int cutValues = 0;
    // The columns whose values could not be read exactly (see ResultColumn::inexact).
    std::vector<platform::ResultColumn> inexact;
};

// Called every so many rows with the rows written so far.
using ExportProgress = std::function<void(int rows)>;

// Throw std::runtime_error (a database error as platform::EDatabaseError)
// with the reason; a file already at `path` then stays as it was.
ExportResult DataSetToCSV(ExportRows& rows, const QString& path, bool withHeader, const ExportProgress& progress = nullptr);
ExportResult DataSetToExcel(ExportRows& rows, const QString& path, bool withHeader, const ExportProgress& progress = nullptr);

// A field as a CSV field: quoted when it holds a comma, a double quote or a line break.
QString CsvField(const QString& text);
