#include "TabxDataSet.h"

#include "ConnectWait.h"
#include "DatabaseError.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <utility>
#include <cmath>

using platform::FieldType;
using platform::ResultRow;

namespace {

// Rows read when the dataset opens: a screenful and more.
constexpr int FirstRows = 200;
// Rows read per turn of the event loop in the background.
constexpr int BackgroundRows = 1000;
// How long the background reading holds off while a statement waits.
constexpr int HoldOffMs = 50;

bool IsBlob(const QVariant& value, FieldType type)
{
    return type == FieldType::Blob || value.typeId() == QMetaType::QByteArray;
}

// A floating-point number as PostgreSQL writes one, so that a number reads
// the same from either database: the fewest digits that still read back as
// the same number, a negative zero with its sign, "Infinity", "-Infinity"
// and "NaN".
QString DoubleText(double number)
{
    if (std::isnan(number))
        return QStringLiteral("NaN");
    if (std::isinf(number))
        return number < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    if (number == 0 && std::signbit(number))
        return QStringLiteral("-0");
    // Plain digits from a ten-thousandth up to fifteen places before the
    // point, as PostgreSQL chooses; an exponent beyond them.
    const QString scientific = QString::number(number, 'e', QLocale::FloatingPointShortest);
    const int exponent = scientific.section(QLatin1Char('e'), 1).toInt();
    return exponent >= -4 && exponent < 15 ? QString::number(number, 'f', QLocale::FloatingPointShortest) : scientific;
}

}  // namespace

QString FieldText(const QVariant& value, FieldType type, bool blobAsHex)
{
    if (value.isNull())
        return {};
    // An export writes each value by what it holds: a blob column of
    // SQLite may hold numbers and texts too, and only bytes go as hexadecimal.
    if (blobAsHex && value.typeId() == QMetaType::QByteArray)
        return QString::fromLatin1(value.toByteArray().toHex().toUpper());
    if (!blobAsHex && IsBlob(value, type))
        return QStringLiteral("(BLOB)");
    switch (value.typeId()) {
    case QMetaType::QString:
        return *static_cast<const QString*>(value.constData());
    case QMetaType::QDateTime: {
        const QDateTime dateTime = value.toDateTime();
        return dateTime.toString(dateTime.time().msec() != 0 ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz") : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime:
        return value.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::Double:
    case QMetaType::Float:
        return DoubleText(value.toDouble());
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return value.toString();
    }
}

TabxDataSet::TabxDataSet(QObject* parent)
    : QAbstractTableModel(parent)
{
    fetchTimer_.setSingleShot(true);
    fetchTimer_.setInterval(0);
    connect(&fetchTimer_, &QTimer::timeout, this, [this] {
        // Not in the middle of a statement that waits: a moment later.
        if (platform::WaitingForServer()) {
            fetchTimer_.start(HoldOffMs);
            return;
        }
        FetchChunk(BackgroundRows);
        ScheduleFetch();
    });
}

TabxDataSet::~TabxDataSet() = default;

void TabxDataSet::Open(std::unique_ptr<platform::AdoCursor> cursor, std::function<void(int)> countReport)
{
    Close();
    countReport_ = std::move(countReport);
    beginResetModel();
    cursor_ = std::move(cursor);
    columns_ = cursor_->Columns();
    unshown_.assign(columns_.size(), QString());
    rows_.Reset(static_cast<int>(columns_.size()));
    statement_ = cursor_->Statement();
    active_ = true;
    endResetModel();
    FetchChunk(FirstRows);
    ScheduleFetch();
}

void TabxDataSet::Close(bool countRest)
{
    fetchTimer_.stop();
    if (countRest && countReport_ && cursor_ && !cursor_->AtEnd()) {
        int count = FetchedCount();
        try {
            cursor_->Skip(count);
        } catch (const platform::EDatabaseError& error) {
            emit FetchFailed(error.Message());
        }
        ReportCount(count);
    }
    countReport_ = nullptr;
    beginResetModel();
    if (cursor_)
        cursor_->Close();
    cursor_.reset();
    columns_.clear();
    unshown_.clear();
    rows_.Reset(0);
    statement_ = {};
    active_ = false;
    EndEdit();
    appending_ = false;
    endResetModel();
}

int TabxDataSet::RecordCount() const
{
    return Complete() ? FetchedCount() : -1;
}

void TabxDataSet::FetchAll()
{
    while (!Complete())
        FetchChunk(BackgroundRows);
}

void TabxDataSet::FetchChunk(int count)
{
    if (Complete())
        return;
    std::vector<ResultRow> fetched;
    try {
        cursor_->Fetch(count, fetched);
    } catch (const platform::EDatabaseError& error) {
        emit FetchFailed(error.Message());
    }
    // A row read may have shown that its column cannot be read exactly.
    const std::vector<platform::ResultColumn>& read = cursor_->Columns();
    for (size_t i = 0; i < columns_.size() && i < read.size(); ++i) {
        if (columns_[i].inexact != read[i].inexact) {
            columns_[i].inexact = read[i].inexact;
            emit headerDataChanged(Qt::Horizontal, int(i), int(i));
        }
    }
    if (!fetched.empty()) {
        const int first = FetchedCount();
        beginInsertRows({}, first, first + static_cast<int>(fetched.size()) - 1);
        for (ResultRow& row : fetched) {
            MarkUnshown(row);
            rows_.Append(std::move(row));
        }
        // An appended row stays the last one.
        if (appending_)
            editRow_ = FetchedCount();
        endInsertRows();
    }
    if (Complete())
        ReportCount(FetchedCount());
    emit RowsFetched();
}

void TabxDataSet::ScheduleFetch()
{
    if (!Complete())
        fetchTimer_.start(0);
}

void TabxDataSet::ReportCount(int count)
{
    if (!countReport_)
        return;
    const std::function<void(int)> report = std::move(countReport_);
    countReport_ = nullptr;
    report(count);
}

QVariant TabxDataSet::Value(int row, int column) const
{
    if (row == editRow_ && editSet_[column])
        return editValues_[column];
    if (row < 0 || row >= FetchedCount())
        return {};
    return rows_.Value(row, column);
}

ResultRow TabxDataSet::Row(int row) const
{
    if (row == editRow_)
        return editValues_;
    if (row < 0 || row >= FetchedCount())
        return ResultRow(columns_.size());
    return rows_.Row(row);
}

int TabxDataSet::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FetchedCount() + (appending_ ? 1 : 0);
}

int TabxDataSet::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant TabxDataSet::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return FieldText(Value(index.row(), index.column()), columns_[index.column()].type);
}

QVariant TabxDataSet::headerData(int section, Qt::Orientation orientation, int role) const
{
    // A column whose values the database's driver cannot give exactly says
    // so in its title, and why when the mouse rests on it.
    if (orientation == Qt::Horizontal && section < columnCount()) {
        const platform::ResultColumn& column = columns_[section];
        QStringList reasons;
        for (const QString& reason : {column.inexact, unshown_[section]}) {
            if (!reason.isEmpty())
                reasons << reason;
        }
        if (role == Qt::DisplayRole)
            return reasons.isEmpty() ? column.name : column.name + QStringLiteral(" (inexact)");
        if (role == Qt::ToolTipRole && !reasons.isEmpty())
            return QStringLiteral("The values of '%1' are not exact: %2.").arg(column.name, reasons.join(QStringLiteral("; ")));
        return {};
    }
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return section == editRow_ ? QStringLiteral("*") : QString();
    return {};
}

Qt::ItemFlags TabxDataSet::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && Editable() && columns_[index.column()].type != FieldType::Blob
        && !IsBlob(Value(index.row(), index.column()), FieldType::Unknown))
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool TabxDataSet::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const QString text = value.toString();
    // The text the cell showed before it was typed into: confirmed, it changes nothing.
    const bool appended = appending_ && index.row() == editRow_;
    const QVariant stored = appended ? QVariant() : rows_.Value(index.row(), index.column());
    if (text == FieldText(stored, columns_[index.column()].type)) {
        if (index.row() == editRow_ && editSet_[index.column()]) {
            editValues_[index.column()] = stored;
            editSet_[index.column()] = false;
            if (!appended && std::find(editSet_.begin(), editSet_.end(), true) == editSet_.end())
                Cancel();
            emit dataChanged(index, index);
        }
        return true;
    }
    if (editRow_ != index.row()) {
        try {
            Post();
        } catch (const platform::EDatabaseError& error) {
            emit PostFailed(error.Message());
            return false;
        }
        editRow_ = index.row();
        editValues_ = rows_.Row(editRow_);
        editSet_.assign(columns_.size(), false);
        emit headerDataChanged(Qt::Vertical, editRow_, editRow_);
    }
    editValues_[index.column()] = text;
    editSet_[index.column()] = true;
    emit dataChanged(index, index);
    return true;
}

void TabxDataSet::Post()
{
    if (editRow_ < 0)
        return;
    const int row = editRow_;
    bool written = false;
    if (appending_) {
        // The appended row, last, becomes the last row read.
        ResultRow inserted = writer_->Insert(columns_, editValues_, editSet_);
        MarkUnshown(inserted);
        rows_.Append(std::move(inserted));
        appending_ = false;
        written = true;
    } else if (std::find(editSet_.begin(), editSet_.end(), true) != editSet_.end()) {
        try {
            ResultRow updated = writer_->Update(columns_, rows_.Row(row), editValues_, editSet_);
            MarkUnshown(updated);
            rows_.Replace(row, std::move(updated));
            written = true;
        } catch (const ERowChanged& changed) {
            // The row shows what the table holds now; the edit stays, to
            // be applied to it again, unless it is this very edit (what
            // the writer found stored otherwise belongs to another write).
            ShowStored(row, changed.Stored());
            if (!WrittenEarlier(row, changed.Stored()))
                throw;
        } catch (const platform::EWriteInDoubt&) {
            inDoubtRow_ = row;
            throw;
        }
    }
    EndEdit();
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    emit headerDataChanged(Qt::Vertical, row, row);
    if (written && !writer_->StoredOtherwise().isEmpty())
        emit StoredOtherwise(writer_->StoredOtherwise());
}

void TabxDataSet::Append()
{
    Post();
    const int row = rowCount();
    beginInsertRows({}, row, row);
    appending_ = true;
    editRow_ = row;
    editValues_.assign(columns_.size(), QVariant());
    editSet_.assign(columns_.size(), false);
    endInsertRows();
}

void TabxDataSet::Delete(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    if (appending_ && row == editRow_) {
        DropAppended();
        return;
    }
    if (editRow_ == row)
        EndEdit();
    else
        Post();
    try {
        writer_->Delete(columns_, rows_.Row(row));
    } catch (const ERowChanged& changed) {
        ShowStored(row, changed.Stored());
        throw;
    }
    beginRemoveRows({}, row, row);
    rows_.Erase(row);
    endRemoveRows();
}

void TabxDataSet::MarkUnshown(const ResultRow& row)
{
    for (size_t i = 0; i < row.size() && i < unshown_.size(); ++i) {
        if (unshown_[i].isEmpty() && row[i].typeId() == QMetaType::QString && static_cast<const QString*>(row[i].constData())->contains(QChar(0))) {
            unshown_[i] = QStringLiteral("it holds texts with a zero character, which the grid shows only up to it");
            emit headerDataChanged(Qt::Horizontal, int(i), int(i));
        }
    }
}

void TabxDataSet::ShowStored(int row, const ResultRow& stored)
{
    MarkUnshown(stored);
    rows_.Replace(row, platform::ResultRow(stored));
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void TabxDataSet::Cancel()
{
    if (editRow_ < 0)
        return;
    if (appending_) {
        DropAppended();
        return;
    }
    const int row = editRow_;
    EndEdit();
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    emit headerDataChanged(Qt::Vertical, row, row);
}

void TabxDataSet::DropAppended()
{
    const int row = editRow_;
    // The edit ends first: the grid moves its current row off the row as it
    // goes, and a row still being edited would be posted then.
    EndEdit();
    beginRemoveRows({}, row, row);
    appending_ = false;
    endRemoveRows();
}

bool TabxDataSet::WrittenEarlier(int row, const ResultRow& stored)
{
    if (std::exchange(inDoubtRow_, -1) != row)
        return false;
    for (size_t column = 0; column < columns_.size(); ++column) {
        if (editSet_[column] && FieldText(stored[column], columns_[column].type) != editValues_[column].toString())
            return false;
    }
    return true;
}

void TabxDataSet::EndEdit()
{
    inDoubtRow_ = -1;
    editRow_ = -1;
    editValues_.clear();
    editSet_.clear();
}
