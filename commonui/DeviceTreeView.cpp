/*
 * Turns the device tree of one programmer type into view items: PopulateTreeView empties the
 * widget and adds the top level, and itemFor builds each branch by calling itself for the
 * children.
 */
#include "DeviceTreeView.h"

namespace {

QTreeWidgetItem* itemFor(const TDeviceNode& node)
{
    auto* item = new QTreeWidgetItem({QString::fromLatin1(node.text)});
    item->setData(0, devicetree::ImageIndexRole, node.imageIndex);
    // Nodes without device data leave these roles unset, so reading them gives an invalid
    // QVariant.
    if (node.data) {
        item->setData(0, devicetree::DeviceIdRole, node.data->id);
        item->setData(0, devicetree::DeviceIndexRole, node.data->index);
        item->setData(0, devicetree::SortKeyRole, node.data->sortKey);
    }
    for (const TDeviceNode& child : node.children)
        item->addChild(itemFor(child));
    return item;
}

}  // namespace

void PopulateTreeView(QTreeWidget& tree, const TDeviceList& list, TProgTypes type)
{
    tree.clear();
    // The tree comes sorted by the device order; the view keeps it.
    tree.setSortingEnabled(false);
    for (const TDeviceNode& manufacturer : BuildDeviceTree(list, type))
        tree.addTopLevelItem(itemFor(manufacturer));
}
