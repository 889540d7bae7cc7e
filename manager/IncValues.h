#pragma once
// "Incremental Repository": the incremental value sources of the user's
// registry ("Software\Corvane\Incremental"), listed with a preview of each
// current value, added, edited and removed. A source keeps its number (the
// name scripts know it by) for its whole life, and every change writes only
// the settings it changed: a live counter is never moved, reset or
// overwritten by a change of another source or another setting, and an edit
// over a store that moved since the list was read writes nothing.
#include "engine/IncrementalStore.h"

#include <QDialog>
#include <functional>

class QPushButton;
class TfIncEdit;
class QTreeWidget;
class QTreeWidgetItem;

class TfIncValues : public QDialog {
    Q_OBJECT
public:
    // `issuedInResults` gives the values of a source that the results rows
    // carry, for a store that does not keep what it issued.
    static void Display(const std::function<IssuedValues(const QString&)>& issuedInResults = {});

    explicit TfIncValues(QWidget* parent = nullptr);

    // The values of a source that the results rows carry: what it issued
    // where the store keeps none (a store an earlier version made).
    std::function<IssuedValues(const QString&)> IssuedInResults;

    // Fills the list with every source the store holds, in number order,
    // as the store holds them now.
    void ReadReg();
    // "&Add" (edit false) and "&Edit" (edit true) through the edit dialog.
    void btnAddClick(bool edit);
    void btnRemoveClick();
    void lvIncValuesSelectItem();

    // The columns of the list.
    enum Column { colNo, colDescription, colCurrentValue, colIncrement, colMax, colFormat, colPreview, ColumnCount };

    QTreeWidget* lvIncValues;
    QPushButton* btnAdd;
    QPushButton* btnEdit;
    QPushButton* btnRemove;
    QPushButton* btnClose;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The highest source number listed; "Count" in the store.
    int highestNumber() const;
    void writeCount();
    // The row's settings as the list shows them.
    static IncrementalSettings shownSettings(const QTreeWidgetItem& row);
    static IncrementalSettings editorSettings(const TfIncEdit& editor);
    static void showSettings(QTreeWidgetItem& row, const QString& name, const IncrementalSettings& settings);
};
