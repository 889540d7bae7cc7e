#pragma once
// A query and its dataset in the manner of an ADO query: SQL text with
// named parameters (":name"), Open for a statement that returns rows and
// ExecSQL for one that does not, a cursor over the rows, and Append, Edit
// and Post for the rows of one table with a primary key.
//
// Open reads every row at once and lets go of the statement, so the
// dataset holds no lock on the database while the program works with it.
// Post writes only the fields that were set, with a parameterised INSERT or
// an UPDATE by the table's primary key, and reads the written row back
// (default values and a new id included) where the backend can.
//
// Each of Open, ExecSQL, OpenEmpty and Post is one step on the connection
// (AdoConnection::Run). While it waits, the program's events run, and they
// may use this query too (a timer, the operator's command): they see it as
// it was before the step, and what they leave in it is replaced by the
// step's result once the step is over, as if they had run before it.
//
// Every failure throws EDatabaseError.
#include "AdoConnection.h"
#include "AdoField.h"
#include "AdoStatement.h"
#include "FieldType.h"
#include "ResultColumns.h"

#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

namespace platform {

class AdoQuery {
public:
    enum class State { Inactive, Browse, Edit, Insert };

    explicit AdoQuery(AdoConnection& connection);
    ~AdoQuery();
    AdoQuery(const AdoQuery&) = delete;
    AdoQuery& operator=(const AdoQuery&) = delete;

    // The query's connection; throws once the connection is gone.
    AdoConnection& Connection() const;

    QString SQL() const { return sql_; }
    // Closes the dataset and forgets the parameters of the previous text.
    void SetSQL(const QString& sql);
    // The value of the parameter ":name" of the text.
    void SetParameter(const QString& name, const QVariant& value);

    void Open();
    // The columns of a table or view (its name as from outside, checked
    // against the catalog) and no row, from what the connection keeps of
    // the catalog: to append a row, or to look at the columns, without a
    // statement. Column types are the declared ones.
    void OpenEmpty(const QString& table);
    // Drops the rows and any unposted change. Never throws.
    void Close();
    // Runs a statement that returns no rows; the number of rows it changed.
    int ExecSQL();
    bool Active() const { return data_.state != State::Inactive; }
    State DatasetState() const { return data_.state; }

    int RecordCount() const;
    // True on an empty dataset, and after Next from the last row (which
    // stays the current row, so its fields can still be read).
    bool Eof() const;
    void First();
    void Next();
    void Last();

    int FieldCount() const;
    AdoField Fields(int index);
    // Column names match without regard to case. FieldByName throws for a
    // column the dataset does not have; FindField gives nothing.
    AdoField FieldByName(const QString& name);
    std::optional<AdoField> FindField(const QString& name);

    // A new row to fill (every field null); Post inserts it.
    void Append();
    // The current row becomes editable; Post updates it by its key.
    // Calling Edit while editing or appending does nothing.
    void Edit();
    // Writes the appended or edited row. Outside Edit and Append it does nothing.
    void Post();
    // The key of the row the last Post inserted: its primary key where the
    // table has one column as key and the connection can give it (see
    // NewRowKey.h), else on SQLite the row id; invalid when unknown.
    QVariant LastInsertId() const { return lastInsertId_; }

private:
    friend class AdoConnection;
    friend class AdoField;

    using Column = ResultColumn;

    // The rows, where the cursor stands, and the row being written: a value
    // that a step works on while the query stays as it was.
    struct Dataset {
        State state = State::Inactive;
        std::vector<Column> columns;
        std::vector<std::vector<QVariant>> rows;
        size_t current = 0;
        bool eof = true;
        // The row being appended or edited, and which of its fields were set.
        std::vector<QVariant> buffer;
        std::vector<bool> changed;

        int ColumnIndex(const QString& name) const;
    };

    void CheckActive() const;
    void CheckBrowsing(const char* operation) const;
    int ColumnIndex(const QString& name) const { return data_.ColumnIndex(name); }
    // The column of a field handle; throws once the dataset is closed.
    const Column& ColumnAt(int index) const;
    const QVariant& CurrentValue(int index) const;
    void SetCurrentValue(int index, const QVariant& value);
    // Runs `step` on a copy of the dataset, with the text and parameters as
    // they are now, and takes what it made of the dataset; the text and
    // parameters are as they were before the step.
    void RunStep(const std::function<void(Dataset&, const QString& sql, const Bindings& parameters)>& step);

    // Post's steps, in AdoQueryPost.cpp. `lastInsertId` gets the new row's key.
    static QString UpdateTable(const Dataset& data);
    static void PostInsert(const AdoConnection& connection, Dataset& data, QVariant& lastInsertId);
    static void PostEdit(const AdoConnection& connection, Dataset& data);
    static void TakeReturnedRow(Dataset& data, QSqlQuery& query);
    // The new row's key, in key order, into the row and `lastInsertId`.
    static void TakeKey(Dataset& data, const QStringList& key, const std::vector<QVariant>& values, QVariant& lastInsertId);

    AdoConnection* connection_;
    QString sql_;
    Bindings parameters_;
    Dataset data_;
    QVariant lastInsertId_;
};

}  // namespace platform
