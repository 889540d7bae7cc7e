#pragma once
// A form row whose field is a layout (a control with a hint or a unit
// beside it): its label still names the control its mnemonic leads to, so
// the "&" of the label's text underlines a letter instead of showing.
class QFormLayout;
class QLayout;
class QString;
class QWidget;

void AddLabelledRow(QFormLayout* form, const QString& text, QWidget* buddy, QLayout* field);
