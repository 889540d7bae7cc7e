#include "HexView.h"

#include <QAbstractTableModel>
#include <QFontDatabase>
#include <QHeaderView>
#include <QSaveFile>
#include <stdexcept>

namespace {

constexpr int BytesPerRow = 16;

}  // namespace

class HexViewModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void SetBytes(const QByteArray& bytes)
    {
        beginResetModel();
        bytes_ = bytes;
        endResetModel();
    }
    const QByteArray& Bytes() const { return bytes_; }

    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : static_cast<int>((bytes_.size() + BytesPerRow - 1) / BytesPerRow);
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : BytesPerRow + 1; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        const qsizetype start = qsizetype(index.row()) * BytesPerRow;
        if (index.column() == BytesPerRow) {
            // Printable bytes as they are, the others as dots.
            QString text;
            for (qsizetype i = start; i < std::min(start + BytesPerRow, bytes_.size()); ++i) {
                const uchar byte = static_cast<uchar>(bytes_[i]);
                text += (byte >= 0x20 && byte < 0x7F) || byte >= 0xA0 ? QChar(byte) : QLatin1Char('.');
            }
            return text;
        }
        const qsizetype at = start + index.column();
        if (at >= bytes_.size())
            return {};
        return QStringLiteral("%1").arg(static_cast<uchar>(bytes_[at]), 2, 16, QLatin1Char('0')).toUpper();
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        if (orientation == Qt::Vertical)
            return QStringLiteral("%1").arg(section * BytesPerRow, 8, 16, QLatin1Char('0')).toUpper();
        return section < BytesPerRow ? QStringLiteral("%1").arg(section, 0, 16).toUpper() : QString();
    }

private:
    QByteArray bytes_;
};

THexView::THexView(QWidget* parent)
    : QTableView(parent)
    , model_(new HexViewModel(this))
{
    setModel(model_);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setShowGrid(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 2);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { emit SelectCell(current.column(), current.row()); });
}

void THexView::LoadFromBytes(const QByteArray& bytes)
{
    model_->SetBytes(bytes);
}

void THexView::SaveToFile(const QString& path) const
{
    QSaveFile file(path);
    const QByteArray& bytes = model_->Bytes();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()).toStdString());
}

int THexView::PositionOf(int column, int row)
{
    return row * BytesPerRow + (column < BytesPerRow ? column : 0);
}
