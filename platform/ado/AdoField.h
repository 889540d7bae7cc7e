#pragma once
// One field of a dataset's current row: a light handle that reads and sets
// the value through its dataset, so it stays valid while the cursor moves
// (not beyond the dataset's life; once the dataset is closed it throws).
//
// Reading a field of an empty dataset gives null. Conversions follow the
// column's type: a text that is no number or no date raises an
// EDatabaseError rather than storing garbage.
#include "FieldType.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace platform {

class AdoQuery;

class AdoField {
public:
    QString FieldName() const;
    FieldType DataType() const;

    bool IsNull() const;
    QVariant Value() const;
    // Null gives "". Dates and numbers in the locale's formats.
    QString AsString() const;
    // Null gives 0.
    int AsInteger() const;
    // Null gives an invalid date and time. Texts in ISO form (as SQLite
    // keeps dates) are read as the station's local time.
    QDateTime AsDateTime() const;

    // Only while the dataset is in Edit or Append.
    void SetValue(const QVariant& value);
    // Converted to the column's type; an empty text makes a non-text field null.
    void SetAsString(const QString& value);
    void SetAsInteger(int value);
    void SetAsDateTime(const QDateTime& value);
    void Clear();

private:
    friend class AdoQuery;
    AdoField(AdoQuery* query, int index) : query_(query), index_(index) {}

    AdoQuery* query_;
    int index_;
};

}  // namespace platform
