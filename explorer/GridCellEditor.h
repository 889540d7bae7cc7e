#pragma once
// The data windows' cell editor. A line editor holds 32,767 characters
// unless told otherwise: opened on a longer text (a log, a JSON document)
// and confirmed, it would hand back the text cut there, half a character
// outside the Basic Multilingual Plane included. Here it holds the cell's
// whole text, and a cell confirmed with the text its editor was opened on
// (F2 and Enter, a double-click and a click elsewhere) is no edit at all:
// the row gets nothing, whatever the editor made of the text.
#include <QStyledItemDelegate>

class GridCellEditor : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};
