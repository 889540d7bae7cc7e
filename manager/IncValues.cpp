#include "IncValues.h"

#include "IncEdit.h"

#include "Dialogs.h"
#include "ModalWindow.h"
#include "RegistryStore.h"
#include "files/UtilsVCL.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace {

const QString CountSection = QStringLiteral("Incrementals");

QString sourceSection(int number)
{
    return QStringLiteral("INC%1").arg(number);
}

// The number of a source's section ("INC7" gives 7); 0 for any other section.
int sourceNumber(const QString& section)
{
    bool number = false;
    const int n = section.startsWith(QLatin1String("INC")) ? section.mid(3).toInt(&number) : 0;
    return number && n > 0 && sourceSection(n) == section ? n : 0;
}

// Read afresh for every use: other programs draw from the store and edit
// it while the list is open.
platform::RegistryStore incrementalStore()
{
    return platform::RegistryStore(QStringLiteral("Software\\Corvane\\Incremental"));
}

void showError(const QString& text)
{
    platform::MessageDlg(text, platform::DialogType::Error, platform::mbOK);
}

// An edit that wrote nothing says why.
void tellWhyNothingWasWritten(IncrementalEdit outcome, const QString& name)
{
    switch (outcome) {
    case IncrementalEdit::Written:
        break;
    case IncrementalEdit::Moved:
        showError(QStringLiteral("Error - %1 was changed in the store while it was being edited (values may have been issued).\n"
                                 "Nothing was written; the list now shows what the store holds. Please edit it again.")
                      .arg(name));
        break;
    case IncrementalEdit::Taken:
        // Another program stored a source under that number since the
        // list was read: its values (a live counter) stay as they are.
        showError(QStringLiteral("Error - %1 already exists in the store and is left as it is.\nThe list now shows it; "
                                 "please add the new source again.")
                      .arg(name));
        break;
    case IncrementalEdit::Busy:
        showError(QStringLiteral("Error - The incremental store is locked by another program.\nNothing was written; please try again."));
        break;
    }
}

template <typename Control>
Control* named(Control* control, const char* name)
{
    control->setObjectName(QLatin1String(name));
    return control;
}

}  // namespace

void TfIncValues::Display(const std::function<IssuedValues(const QString&)>& issuedInResults)
{
    TfIncValues dialog(QApplication::activeWindow());
    dialog.IssuedInResults = issuedInResults;
    ShowModal(dialog);
}

TfIncValues::TfIncValues(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fIncValues"));
    setWindowTitle(QStringLiteral("Incremental Repository"));
    lvIncValues = named(new QTreeWidget, "lvIncValues");
    lvIncValues->setColumnCount(ColumnCount);
    lvIncValues->setHeaderLabels({QStringLiteral("No."), QStringLiteral("Description"), QStringLiteral("Current Value"),
                                  QStringLiteral("Increment"), QStringLiteral("Max"), QStringLiteral("Format"), QStringLiteral("Preview")});
    lvIncValues->setRootIsDecorated(false);
    lvIncValues->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvIncValues->setSelectionMode(QAbstractItemView::SingleSelection);
    lvIncValues->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvIncValues->setMinimumWidth(640);
    // Every column as wide as what it shows; the list scrolls sideways
    // rather than cut a description or a preview.
    lvIncValues->header()->setSectionResizeMode(QHeaderView::ResizeToContents);

    btnAdd = named(new QPushButton(QStringLiteral("&Add")), "btnAdd");
    btnEdit = named(new QPushButton(QStringLiteral("&Edit")), "btnEdit");
    btnRemove = named(new QPushButton(QStringLiteral("&Remove")), "btnRemove");
    btnClose = named(new QPushButton(QStringLiteral("&Close")), "btnClose");
    btnEdit->setEnabled(false);
    btnRemove->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {btnAdd, btnEdit, btnRemove})
        buttons->addWidget(button);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lvIncValues);
    layout->addLayout(buttons);

    connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(false); });
    connect(btnEdit, &QPushButton::clicked, this, [this] { btnAddClick(true); });
    connect(btnRemove, &QPushButton::clicked, this, &TfIncValues::btnRemoveClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(lvIncValues, &QTreeWidget::itemSelectionChanged, this, &TfIncValues::lvIncValuesSelectItem);
    connect(lvIncValues, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (btnEdit->isEnabled())
            btnEdit->click();
    });
}

void TfIncValues::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        ReadReg();
}

void TfIncValues::ReadReg()
{
    lvIncValues->clear();
    // The sources the count promises (with their defaults where a value is
    // missing) and every other source the store holds: a store written
    // without a count still shows its sources, so none of them is taken
    // for a free number.
    const platform::RegistryStore store = incrementalStore();
    QList<int> numbers;
    const int count = store.ReadInteger(CountSection, QStringLiteral("Count"), 0);
    for (int n = 1; n <= count; ++n)
        numbers << n;
    for (const QString& section : store.ReadSections()) {
        const int n = sourceNumber(section);
        if (n > count)
            numbers << n;
    }
    std::sort(numbers.begin(), numbers.end());
    for (int n : numbers) {
        const QString section = sourceSection(n);
        showSettings(*new QTreeWidgetItem(lvIncValues), section, ReadIncrementalSettings(store, section));
    }
    lvIncValuesSelectItem();
}

int TfIncValues::highestNumber() const
{
    int highest = 0;
    for (int i = 0; i < lvIncValues->topLevelItemCount(); ++i)
        highest = std::max(highest, sourceNumber(lvIncValues->topLevelItem(i)->text(colNo)));
    return highest;
}

void TfIncValues::writeCount()
{
    // Whoever reads the sources one to "Count" finds every one of them.
    tellWhyNothingWasWritten(WriteIncrementalCount(highestNumber()), QString());
}

IncrementalSettings TfIncValues::shownSettings(const QTreeWidgetItem& row)
{
    return {
        {QStringLiteral("Description"), row.text(colDescription)}, {QStringLiteral("Current Value"), row.text(colCurrentValue)},
        {QStringLiteral("Increment"), row.text(colIncrement)},     {QStringLiteral("Max"), row.text(colMax)},
        {QStringLiteral("Format"), row.text(colFormat)},
    };
}

IncrementalSettings TfIncValues::editorSettings(const TfIncEdit& editor)
{
    return {
        {QStringLiteral("Description"), editor.Description()},
        {QStringLiteral("Current Value"), QString::number(editor.CurrentValue())},
        {QStringLiteral("Increment"), QString::number(editor.Increment())},
        {QStringLiteral("Max"), QString::number(editor.MaxValue())},
        {QStringLiteral("Format"), editor.Format()},
    };
}

void TfIncValues::showSettings(QTreeWidgetItem& row, const QString& name, const IncrementalSettings& settings)
{
    const QString current = settings.value(QStringLiteral("Current Value"));
    const QString format = settings.value(QStringLiteral("Format"));
    const QStringList texts = {name, settings.value(QStringLiteral("Description")), current,
                               settings.value(QStringLiteral("Increment")), settings.value(QStringLiteral("Max")), format,
                               Preview(format, current.toLongLong())};
    for (int column = 0; column < ColumnCount; ++column)
        row.setText(column, texts[column]);
}

void TfIncValues::btnAddClick(bool edit)
{
    QTreeWidgetItem* row = lvIncValues->selectedItems().value(0);
    if (edit && !row)
        return;
    TfIncEdit editor(this);
    if (edit) {
        // Other lines draw from the store while the list is open: the
        // editor shows what the store holds as it opens.
        showSettings(*row, row->text(colNo), ReadIncrementalSettings(incrementalStore(), row->text(colNo)));
        editor.SetIncNumber(row->text(colNo));
        editor.SetDescription(row->text(colDescription));
        editor.SetCurrentValue(row->text(colCurrentValue).toLongLong());
        editor.SetIncrement(row->text(colIncrement).toLongLong());
        editor.SetMaxValue(row->text(colMax).toLongLong());
        editor.SetFormat(row->text(colFormat));
    } else {
        editor.SetIncNumber(sourceSection(highestNumber() + 1));
        editor.SetDescription(QStringLiteral("Incremental Source"));
    }
    // Only what the user typed is an edit: what the editor shows now, with
    // its own limits and defaults, is what the user saw. Settings left as
    // they were shown are not written.
    const IncrementalSettings opened = editorSettings(editor);
    editor.RememberShown();
    if (edit) {
        editor.IssuedAgain = [this, name = row->text(colNo)](int64_t current, int64_t increment, int64_t max) {
            IssuedValues issued = ReadIssuedValues(name);
            // A store an earlier version made keeps none: the results rows
            // carry what the source issued.
            if (issued.isEmpty() && IssuedInResults)
                issued = IssuedInResults(name);
            return ValuesIssuedAgain(issued, current, increment, max);
        };
    }
    if (ShowModal(editor) != QDialog::Accepted)
        return;
    const QString name = editor.IncNumber();
    const IncrementalSettings typed = editorSettings(editor);
    std::optional<IncrementalSettings> shown;
    IncrementalSettings edited = typed;
    if (edit) {
        shown = shownSettings(*row);
        edited = *shown;
        for (auto setting = typed.begin(); setting != typed.end(); ++setting) {
            if (setting.value() != opened.value(setting.key()))
                edited[setting.key()] = setting.value();
        }
    }
    const IncrementalEdit outcome = EditIncrementalSource(name, shown, edited);
    tellWhyNothingWasWritten(outcome, name);
    if (outcome == IncrementalEdit::Taken) {
        ReadReg();
        return;
    }
    if (!edit) {
        if (outcome != IncrementalEdit::Written)
            return;
        row = new QTreeWidgetItem(lvIncValues);
    }
    // The row shows what the store holds now, whatever was written.
    showSettings(*row, name, ReadIncrementalSettings(incrementalStore(), name));
    lvIncValues->setCurrentItem(row);
    if (!edit)
        writeCount();
}

void TfIncValues::btnRemoveClick()
{
    QTreeWidgetItem* row = lvIncValues->selectedItems().value(0);
    if (!row)
        return;
    // The others keep their numbers: a script that names one of them goes
    // on counting where it was, and one that names the removed source
    // finds none rather than another source's values.
    const int index = lvIncValues->indexOfTopLevelItem(row);
    std::unique_ptr<QTreeWidgetItem> removed(lvIncValues->takeTopLevelItem(index));
    const IncrementalEdit outcome = RemoveIncrementalSource(removed->text(colNo), highestNumber());
    tellWhyNothingWasWritten(outcome, removed->text(colNo));
    if (outcome != IncrementalEdit::Written)
        lvIncValues->insertTopLevelItem(index, removed.release());
    lvIncValuesSelectItem();
}

void TfIncValues::lvIncValuesSelectItem()
{
    const bool selected = !lvIncValues->selectedItems().isEmpty();
    btnRemove->setEnabled(selected);
    btnEdit->setEnabled(selected);
}
