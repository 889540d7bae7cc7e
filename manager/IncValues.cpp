#include "IncValues.h"

#include "IncEdit.h"

#include "Dialogs.h"
#include "IntConvert.h"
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

// A stored number; text that is not one reads as `fallback`.
int64_t storedNumber(const platform::RegistryStore& store, const QString& section, const QString& name, const QString& fallback,
                     int64_t unreadable)
{
    return platform::TryStrToInt64(store.ReadString(section, name, fallback).toLatin1()).value_or(unreadable);
}

template <typename Control>
Control* named(Control* control, const char* name)
{
    control->setObjectName(QLatin1String(name));
    return control;
}

}  // namespace

void TfIncValues::Display()
{
    TfIncValues dialog(QApplication::activeWindow());
    ShowModal(dialog);
}

TfIncValues::TfIncValues(QWidget* parent)
    : QDialog(parent), store_(std::make_unique<platform::RegistryStore>(QStringLiteral("Software\\Corvane\\Incremental")))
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

TfIncValues::~TfIncValues() = default;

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
    QList<int> numbers;
    const int count = store_->ReadInteger(CountSection, QStringLiteral("Count"), 0);
    for (int n = 1; n <= count; ++n)
        numbers << n;
    for (const QString& section : store_->ReadSections()) {
        const int n = sourceNumber(section);
        if (n > count)
            numbers << n;
    }
    std::sort(numbers.begin(), numbers.end());
    for (int n : numbers) {
        const QString section = sourceSection(n);
        const int64_t current = storedNumber(*store_, section, QStringLiteral("Current Value"), QStringLiteral("0"), 0);
        const int64_t max = storedNumber(*store_, section, QStringLiteral("Max"), QStringLiteral("100000"), 0);
        const int64_t increment = storedNumber(*store_, section, QStringLiteral("Increment"), QStringLiteral("1"), 1);
        const QString format = store_->ReadString(section, QStringLiteral("Format"), QStringLiteral("%u"));
        new QTreeWidgetItem(lvIncValues, {section, store_->ReadString(section, QStringLiteral("Description"), QString()),
                                          QString::number(current), QString::number(increment), QString::number(max), format,
                                          Preview(format, current)});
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
    store_->WriteInteger(CountSection, QStringLiteral("Count"), highestNumber());
}

void TfIncValues::SaveSource(QTreeWidgetItem* row)
{
    const QString section = row->text(colNo);
    store_->WriteString(section, QStringLiteral("Description"), row->text(colDescription));
    store_->WriteString(section, QStringLiteral("Current Value"), row->text(colCurrentValue));
    store_->WriteString(section, QStringLiteral("Increment"), row->text(colIncrement));
    store_->WriteString(section, QStringLiteral("Max"), row->text(colMax));
    store_->WriteString(section, QStringLiteral("Format"), row->text(colFormat));
    writeCount();
}

void TfIncValues::btnAddClick(bool edit)
{
    QTreeWidgetItem* row = lvIncValues->selectedItems().value(0);
    if (edit && !row)
        return;
    TfIncEdit editor(this);
    if (edit) {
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
    if (ShowModal(editor) != QDialog::Accepted)
        return;
    if (!edit) {
        // Another program may have stored a source under that number since
        // the list was read: its values (a live counter) stay as they are.
        if (store_->SectionExists(editor.IncNumber())) {
            platform::MessageDlg(QStringLiteral("Error - %1 already exists in the store and is left as it is.\nThe list now shows it; "
                                                "please add the new source again.")
                                     .arg(editor.IncNumber()),
                                 platform::DialogType::Error, platform::mbOK);
            ReadReg();
            return;
        }
        row = new QTreeWidgetItem(lvIncValues);
    }
    // A script may have counted on while the editor was open: a value the
    // user left as it was shown keeps what the store holds now, so no
    // serial number is issued twice.
    int64_t current = editor.CurrentValue();
    if (edit && QString::number(current) == row->text(colCurrentValue))
        current = storedNumber(*store_, row->text(colNo), QStringLiteral("Current Value"), QStringLiteral("0"), current);
    row->setText(colNo, editor.IncNumber());
    row->setText(colDescription, editor.Description());
    row->setText(colCurrentValue, QString::number(current));
    row->setText(colIncrement, QString::number(editor.Increment()));
    row->setText(colMax, QString::number(editor.MaxValue()));
    row->setText(colFormat, editor.Format());
    row->setText(colPreview, Preview(editor.Format(), current));
    lvIncValues->setCurrentItem(row);
    SaveSource(row);
}

void TfIncValues::btnRemoveClick()
{
    QTreeWidgetItem* row = lvIncValues->selectedItems().value(0);
    if (!row)
        return;
    // The others keep their numbers: a script that names one of them goes
    // on counting where it was, and one that names the removed source
    // finds none rather than another source's values.
    store_->EraseSection(row->text(colNo));
    delete row;
    writeCount();
    lvIncValuesSelectItem();
}

void TfIncValues::lvIncValuesSelectItem()
{
    const bool selected = !lvIncValues->selectedItems().isEmpty();
    btnRemove->setEnabled(selected);
    btnEdit->setEnabled(selected);
}
