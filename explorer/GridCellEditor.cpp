/*
 * Edits grid cells without cutting long texts or writing back unchanged ones. setEditorData stores
 * the opening text on the editor widget itself, and setModelData compares against it, so the
 * delegate keeps no state per cell.
 */
#include "GridCellEditor.h"

#include <QLineEdit>
#include <limits>

namespace {

// Where an editor keeps the text it was opened on.
constexpr const char* OpenedWith = "openedWith";

}  // namespace

QWidget* GridCellEditor::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->setMaxLength(std::numeric_limits<int>::max());
    return editor;
}

void GridCellEditor::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // The base class must fill the editor first, because the text remembered is the line editor's
    // own, not the model's.
    QStyledItemDelegate::setEditorData(editor, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->setProperty(OpenedWith, line->text());
}

void GridCellEditor::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    const auto* line = qobject_cast<QLineEdit*>(editor);
    if (line && line->text() == line->property(OpenedWith).toString())
        return;
    QStyledItemDelegate::setModelData(editor, model, index);
}
