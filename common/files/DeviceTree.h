#pragma once
// The devices one programmer model supports, as a tree of manufacturers,
// groups, families and devices, each level sorted. The device report counts
// and walks it; a tree view shows it (commonui/DeviceTreeView.h).
#include "files/DeviceList.h"

#include <QByteArray>
#include <optional>
#include <vector>

// What a device node carries: the device's id, its index in the list and
// its sort key.
struct TDeviceNodeData {
    int id = 0;
    int index = 0;
    int sortKey = 0;
};

struct TDeviceNode {
    QByteArray text{};
    // The picture: 0 device, 1 group, family or other manufacturer, 2 to 5
    // the manufacturers the maker names.
    int imageIndex = 1;
    std::optional<TDeviceNodeData> data{};  // device nodes only
    std::vector<TDeviceNode> children{};
};

using TDeviceTree = std::vector<TDeviceNode>;  // the manufacturer nodes

// The picture of a manufacturer node.
int ManufacturerImageIndex(const QByteArray& name);

// The tree of the loaded devices that `type` supports, in list order, then
// every level sorted with tvReportCompare.
TDeviceTree BuildDeviceTree(const TDeviceList& list, TProgTypes type);

// Negative, 0 or positive as node1 sorts before, with or after node2:
// nodes without a device by their texts; devices by sort key, name, id
// and text.
int tvReportCompare(const TDeviceNode& node1, const TDeviceNode& node2);

// Nodes with a picture above 1 (the manufacturers the maker names), and
// device nodes.
int SupportedManufacturerCount(const TDeviceTree& tree);
int SupportedDeviceCount(const TDeviceTree& tree);
