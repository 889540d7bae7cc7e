// The schema tree: its default items and the lazy fill of its nodes.
#include "Tabx.h"

#include "AdoSchema.h"
#include "DatabaseError.h"
#include "FieldDesc.h"
#include "TabxDataModule.h"
#include "TabxImages.h"
#include "TabxLogin.h"
#include "TabxShared.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QTreeWidget>

using platform::AdoSchema;

namespace {

const QString UserTables = QStringLiteral("User Tables");
const QString SystemTables = QStringLiteral("System Tables");
const QString Views = QStringLiteral("Views");
const QString StoredProcedures = QStringLiteral("Stored Procedures");

// A node of the given kind; the selected image differs for folders and groups.
QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const QString& text, int image, int selectedImage)
{
    auto* node = new QTreeWidgetItem(parent, {text});
    node->setData(0, Qt::UserRole, image);
    node->setIcon(0, TabxNodeIcon(image, selectedImage));
    return node;
}

QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const QString& text, int image)
{
    return AddNode(parent, text, image, image);
}

// The one empty child that makes a node expandable and not yet filled.
void AddPlaceholder(QTreeWidgetItem* node)
{
    new QTreeWidgetItem(node, {QString()});
}

// Removes the placeholder; false when the node has been filled already.
bool TakePlaceholder(QTreeWidgetItem* node)
{
    if (node->childCount() != 1 || !node->child(0)->text(0).isEmpty())
        return false;
    delete node->takeChild(0);
    return true;
}

// A fill that a lost connection broke leaves the node as it was: not
// expanded, with its placeholder, so that the next expansion asks again on
// the connection opened afresh. Any other failure keeps what was added.
void ReportFillFailure(QTreeWidgetItem* node, const std::exception& error)
{
    if (dynamic_cast<const platform::EConnectionLost*>(&error)) {
        qDeleteAll(node->takeChildren());
        AddPlaceholder(node);
        node->setExpanded(false);
    }
    ReportError(error);
}

// A procedure as the tree shows it: without the group number some
// databases add ("UpdateStock;1"). Any other name is kept whole: a ";" is
// as good a character of a name as any.
QString ProcedureName(const QString& name)
{
    static const QRegularExpression groupNumber(QStringLiteral(";\\d+$"));
    return QString(name).remove(groupNumber);
}

QTreeWidgetItem* AddGroup(QTreeWidgetItem* parent, const QString& text)
{
    return AddNode(parent, text, imGroup, imGroupOpen);
}

// The tree's updates are held for a fill and come back however it ends.
class HeldUpdates {
public:
    explicit HeldUpdates(QWidget* widget) : widget_(widget) { widget_->setUpdatesEnabled(false); }
    ~HeldUpdates() { widget_->setUpdatesEnabled(true); }
    HeldUpdates(const HeldUpdates&) = delete;
    HeldUpdates& operator=(const HeldUpdates&) = delete;

private:
    QWidget* widget_;
};

}  // namespace

void TfTabrix::CreateDefaultItems()
{
    HeldUpdates held(tvDetails);
    tvDetails->clear();
    auto* root = new QTreeWidgetItem(tvDetails, {fLogin->edSource->text()});
    root->setData(0, Qt::UserRole, imRoot);
    root->setIcon(0, TabxIcon(imRoot));
    QTreeWidgetItem* parent = root;
    if (!fLogin->edCatalog->text().isEmpty())
        parent = AddNode(root, fLogin->edCatalog->text(), imCatalog);
    for (const QString& folder : {UserTables, SystemTables, Views, StoredProcedures})
        AddPlaceholder(AddNode(parent, folder, imFolder, imFolderOpen));
    root->setExpanded(true);
    parent->setExpanded(true);
}

void TfTabrix::tvDetailsExpanding(QTreeWidgetItem* node)
{
    switch (NodeKind(node)) {
    case imFolder:
    case imFolderOpen:
        GetFolderInfo(node);
        break;
    case imTable:
    case imView:
        GetTableInfo(node);
        break;
    case imProcedure:
        GetStoredProcedureInfo(node);
        break;
    default:
        break;
    }
}

void TfTabrix::OpenConnectionWhenClosed()
{
    // Also opens a lost connection afresh.
    dm.ado.Open();
}

QStringList TfTabrix::GetTableNames(const QString& tableType)
{
    OpenConnectionWhenClosed();
    const AdoSchema schema(dm.ado);
    if (tableType == QLatin1String("SYSTEM TABLE"))
        return schema.SystemTables();
    if (tableType == QLatin1String("VIEW"))
        return schema.Views();
    return schema.Tables();
}

QStringList TfTabrix::GetProcedureNames()
{
    OpenConnectionWhenClosed();
    return AdoSchema(dm.ado).Procedures();
}

void TfTabrix::GetFolderInfo(QTreeWidgetItem* node)
{
    if (!TakePlaceholder(node))
        return;
    HeldUpdates held(tvDetails);
    WaitCursor wait;
    try {
        const QString folder = node->text(0);
        QStringList names;
        int kind = imTable;
        if (folder == UserTables) {
            names = GetTableNames(QStringLiteral("TABLE"));
        } else if (folder == SystemTables) {
            names = GetTableNames(QStringLiteral("SYSTEM TABLE"));
        } else if (folder == Views) {
            names = GetTableNames(QStringLiteral("VIEW"));
            kind = imView;
        } else if (folder == StoredProcedures) {
            names = GetProcedureNames();
            kind = imProcedure;
        }
        for (const QString& name : names)
            AddPlaceholder(AddNode(node, kind == imProcedure ? ProcedureName(name) : name, kind));
    } catch (const std::exception& error) {
        ReportFillFailure(node, error);
    }
}

void TfTabrix::GetTableInfo(QTreeWidgetItem* node)
{
    if (!TakePlaceholder(node))
        return;
    HeldUpdates held(tvDetails);
    WaitCursor wait;
    const QString table = node->text(0);
    try {
        dm.ado.OpenAgainWhenLost();
        const AdoSchema schema(dm.ado);
        QTreeWidgetItem* columns = AddGroup(node, QStringLiteral("Columns"));
        for (const platform::ColumnInfo& column : schema.Columns(table))
            AddNode(columns, ColumnDesc(column), imColumn);
        QTreeWidgetItem* indexes = AddGroup(node, QStringLiteral("Indexes"));
        for (const platform::IndexInfo& index : schema.Indexes(table))
            AddNode(indexes, index.name + QStringLiteral(" (") + index.columns.join(QStringLiteral(", ")) + QLatin1Char(')'), imIndex);
    } catch (const std::exception& error) {
        ReportFillFailure(node, error);
        return;
    }
    // Not every database keeps its constraints: then the group is missing.
    try {
        const QList<platform::ConstraintInfo> constraints = AdoSchema(dm.ado).Constraints(table);
        QTreeWidgetItem* group = AddGroup(node, QStringLiteral("Constraints"));
        for (const platform::ConstraintInfo& constraint : constraints) {
            QString text = constraint.name;
            if (constraint.type == QLatin1String("CHECK"))
                text += QStringLiteral(" (check constraint)");
            else if (constraint.type == QLatin1String("FOREIGN KEY"))
                text += QStringLiteral(" (foreign key constraint)");
            else if (constraint.type == QLatin1String("PRIMARY KEY"))
                text += QStringLiteral(" (primary key constraint)");
            auto* entry = new QTreeWidgetItem({text});
            entry->setData(0, Qt::UserRole, imConstraint);
            entry->setIcon(0, TabxIcon(imConstraint));
            group->insertChild(0, entry);
        }
    } catch (const platform::EDatabaseError&) {
    }
}

void TfTabrix::GetStoredProcedureInfo(QTreeWidgetItem* node)
{
    if (!TakePlaceholder(node))
        return;
    HeldUpdates held(tvDetails);
    WaitCursor wait;
    QTreeWidgetItem* group = AddGroup(node, QStringLiteral("Parameters"));
    try {
        dm.ado.OpenAgainWhenLost();
        dm.sp.SetProcedureName(node->text(0));
        dm.sp.RefreshParameters();
        for (const platform::AdoParameter& parameter : dm.sp.Parameters())
            AddNode(group, GetParamDesc(parameter), imParameter);
    } catch (const std::exception& error) {
        ReportFillFailure(node, error);
    }
}
