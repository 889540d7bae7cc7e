/*
 * Creates the label itself, since QFormLayout sets a buddy only for widget fields.
 */
#include "LabelledRow.h"

#include <QFormLayout>
#include <QLabel>

void AddLabelledRow(QFormLayout* form, const QString& text, QWidget* buddy, QLayout* field)
{
    auto* label = new QLabel(text);
    label->setBuddy(buddy);
    form->addRow(label, field);
}
