#include "IncValues.h"

#include "IncEdit.h"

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

namespace {

const QString CountSection = QStringLiteral("Incrementals");

QString sourceSection(int number)
{
    return QStringLiteral("INC%1").arg(number);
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
    const int count = store_->ReadInteger(CountSection, QStringLiteral("Count"), 0);
    for (int n = 1; n <= count; ++n) {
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

void TfIncValues::SaveIncOptions()
{
    const int count = lvIncValues->topLevelItemCount();
    const int stored = store_->ReadInteger(CountSection, QStringLiteral("Count"), 0);
    store_->WriteInteger(CountSection, QStringLiteral("Count"), count);
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem* row = lvIncValues->topLevelItem(i);
        const QString section = sourceSection(i + 1);
        row->setText(colNo, section);
        store_->WriteString(section, QStringLiteral("Description"), row->text(colDescription));
        store_->WriteString(section, QStringLiteral("Current Value"), row->text(colCurrentValue));
        store_->WriteString(section, QStringLiteral("Increment"), row->text(colIncrement));
        store_->WriteString(section, QStringLiteral("Max"), row->text(colMax));
        store_->WriteString(section, QStringLiteral("Format"), row->text(colFormat));
    }
    // A source past the list's end would still be found by a script that
    // names it: it goes with the row that was removed.
    for (int n = count + 1; n <= stored; ++n)
        store_->EraseSection(sourceSection(n));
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
        editor.SetIncNumber(sourceSection(lvIncValues->topLevelItemCount() + 1));
        editor.SetDescription(QStringLiteral("Incremental Source"));
    }
    if (ShowModal(editor) != QDialog::Accepted)
        return;
    if (!edit)
        row = new QTreeWidgetItem(lvIncValues);
    row->setText(colNo, editor.IncNumber());
    row->setText(colDescription, editor.Description());
    row->setText(colCurrentValue, QString::number(editor.CurrentValue()));
    row->setText(colIncrement, QString::number(editor.Increment()));
    row->setText(colMax, QString::number(editor.MaxValue()));
    row->setText(colFormat, editor.Format());
    row->setText(colPreview, Preview(editor.Format(), editor.CurrentValue()));
    lvIncValues->setCurrentItem(row);
    SaveIncOptions();
}

void TfIncValues::btnRemoveClick()
{
    QTreeWidgetItem* row = lvIncValues->selectedItems().value(0);
    if (!row)
        return;
    delete row;
    SaveIncOptions();
    lvIncValuesSelectItem();
}

void TfIncValues::lvIncValuesSelectItem()
{
    const bool selected = !lvIncValues->selectedItems().isEmpty();
    btnRemove->setEnabled(selected);
    btnEdit->setEnabled(selected);
}
