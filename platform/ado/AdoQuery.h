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
// Every failure throws EDatabaseError.
#include "AdoConnection.h"
#include "AdoField.h"
#include "AdoStatement.h"
#include "FieldType.h"
#include "ResultColumns.h"

#include <QSqlRecord>
#include <QString>
#include <QVariant>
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
    bool Active() const { return state_ != State::Inactive; }
    State DatasetState() const { return state_; }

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

    void CheckActive() const;
    void CheckBrowsing(const char* operation) const;
    int ColumnIndex(const QString& name) const;
    // The column of a field handle; throws once the dataset is closed.
    const Column& ColumnAt(int index) const;
    const QVariant& CurrentValue(int index) const;
    void SetCurrentValue(int index, const QVariant& value);

    // Post, in AdoQueryPost.cpp.
    QString UpdateTable() const;
    void PostInsert();
    void PostEdit();
    void TakeReturnedRow(QSqlQuery& query);
    // The new row's key, in key order, into the row and LastInsertId.
    void TakeKey(const QStringList& key, const std::vector<QVariant>& values);

    AdoConnection* connection_;
    QString sql_;
    Bindings parameters_;
    State state_ = State::Inactive;
    std::vector<Column> columns_;
    std::vector<std::vector<QVariant>> rows_;
    size_t current_ = 0;
    bool eof_ = true;
    // The row being appended or edited, and which of its fields were set.
    std::vector<QVariant> buffer_;
    std::vector<bool> changed_;
    QVariant lastInsertId_;
};

}  // namespace platform
