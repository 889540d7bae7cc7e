#pragma once
// "Incremental Repository": the incremental value sources of the user's
// registry ("Software\Corvane\Incremental"), listed with a preview of each
// current value, added, edited and removed. A source keeps its number (the
// name scripts know it by) for its whole life, and every change writes only
// the source it changed: a live counter is never moved, reset or
// overwritten by a change of another source.
#include <QDialog>
#include <memory>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace platform {
class RegistryStore;
}

class TfIncValues : public QDialog {
    Q_OBJECT
public:
    static void Display();

    explicit TfIncValues(QWidget* parent = nullptr);
    ~TfIncValues() override;

    // Fills the list with every source the store holds, in number order.
    void ReadReg();
    // Writes the row's source into the store, and the count of sources.
    void SaveSource(QTreeWidgetItem* row);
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

    std::unique_ptr<platform::RegistryStore> store_;
};
