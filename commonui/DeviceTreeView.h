#pragma once
// Shows the devices one programmer model supports in a tree view:
// manufacturers, groups, families and devices, each level sorted.
#include "files/DeviceTree.h"

#include <QTreeWidget>

namespace devicetree {
// Item data: the node's picture index on every item, and on device items
// the device's id, its index in the list and its sort key.
inline constexpr int ImageIndexRole = Qt::UserRole;
inline constexpr int DeviceIdRole = Qt::UserRole + 1;
inline constexpr int DeviceIndexRole = Qt::UserRole + 2;
inline constexpr int SortKeyRole = Qt::UserRole + 3;
}  // namespace devicetree

// Clears the tree and fills it with the devices `type` supports.
void PopulateTreeView(QTreeWidget& tree, const TDeviceList& list, TProgTypes type);
