#pragma once
// "Incremental Repository": the incremental value sources of the user's
// registry ("Software\Corvane\Incremental"), listed with a preview of each
// current value, added, edited and removed. Every change writes the whole
// list back at once, numbered INC1, INC2, ... in list order.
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

    // Fills the list from the store.
    void ReadReg();
    // Writes the list into the store; sources past the list's end are removed.
    void SaveIncOptions();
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
    std::unique_ptr<platform::RegistryStore> store_;
};
