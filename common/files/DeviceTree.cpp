// The manufacturer, group, family and device tree of one programmer model.
#include "files/DeviceTree.h"

#include <algorithm>

namespace {

// The first node of the level with that text, else a new one at its end.
TDeviceNode& childNamed(std::vector<TDeviceNode>& level, const QByteArray& text, int imageIndex)
{
    // The match is exact, case included, so "Atmel" and "ATMEL" become two nodes.
    const auto found = std::find_if(level.begin(), level.end(), [&](const TDeviceNode& node) { return node.text == text; });
    if (found != level.end())
        return *found;
    // The reference holds only until this level gets another node, which may move its nodes in
    // memory.
    return level.emplace_back(TDeviceNode{.text = text, .imageIndex = imageIndex});
}

void sortLevel(std::vector<TDeviceNode>& level)
{
    // Nodes that compare equal keep the order in which they were added.
    std::stable_sort(level.begin(), level.end(), [](const TDeviceNode& a, const TDeviceNode& b) { return tvReportCompare(a, b) < 0; });
    for (TDeviceNode& node : level)
        sortLevel(node.children);
}

int compareTexts(const QByteArray& a, const QByteArray& b)
{
    // Case counts, so capital letters sort before small ones.
    return a.compare(b, Qt::CaseSensitive);
}

template <typename Predicate>
int countNodes(const std::vector<TDeviceNode>& level, Predicate counts)
{
    int count = 0;
    for (const TDeviceNode& node : level)
        count += (counts(node) ? 1 : 0) + countNodes(node.children, counts);
    return count;
}

}  // namespace

// ATMEL may stand anywhere in the name, while the others must match in full, case aside: "Atmel
// Wireless" gives 2, "Philips Components" gives 1.
int ManufacturerImageIndex(const QByteArray& name)
{
    const QByteArray upper = name.toUpper();
    if (upper.contains("ATMEL"))
        return 2;
    if (upper == "ZENSYS")
        return 3;
    if (upper == "TEMIC")
        return 4;
    if (upper == "PHILIPS")
        return 5;
    return 1;
}

TDeviceTree BuildDeviceTree(const TDeviceList& list, TProgTypes type)
{
    TDeviceTree tree;
    for (int index = 0; index < list.DeviceCount(); ++index) {
        const TDeviceRecord& device = *list.GetDevice(index);
        // Skipped before any node is made, so no manufacturer, group or family appears without a
        // device.
        if (!device.SupportedBy(type))
            continue;
        // A manufacturer is looked for among the manufacturers only, so a
        // family that happens to carry a manufacturer's name never takes in
        // that manufacturer's devices.
        TDeviceNode& manufacturer = childNamed(tree, device.Manufacturer(), ManufacturerImageIndex(device.Manufacturer()));
        TDeviceNode& group = childNamed(manufacturer.children, device.Group(), 1);
        TDeviceNode& family = childNamed(group.children, device.Family(), 1);
        // Devices are added without a search, so two records of the same name both stay. `index`
        // is the position in the device list, not in the tree, so sorting leaves it valid; the
        // report uses it to get back to the record.
        family.children.push_back({.text = device.DeviceName(),
                                   .imageIndex = 0,
                                   .data = TDeviceNodeData{.id = device.Id(), .index = index, .sortKey = device.SortKey()}});
    }
    sortLevel(tree);
    return tree;
}

int tvReportCompare(const TDeviceNode& node1, const TDeviceNode& node2)
{
    // Nodes without data, such as manufacturers, groups and families, go by text alone.
    if (!node1.data || !node2.data)
        return compareTexts(node1.text, node2.text);
    // The sort key outranks the name: keys 5 and 9 give -4, so the first device comes first
    // whatever the two are called.
    if (node1.data->sortKey != node2.data->sortKey)
        return node1.data->sortKey - node2.data->sortKey;
    if (const int byName = compareTexts(node1.text, node2.text); byName != 0)
        return byName;
    // The id decides last, so devices with the same key and name still have a fixed order.
    return node1.data->id - node2.data->id;
}

int SupportedManufacturerCount(const TDeviceTree& tree)
{
    // Groups and families carry image 1, so they are left out although the whole tree is walked.
    return countNodes(tree, [](const TDeviceNode& node) { return node.imageIndex > 1; });
}

int SupportedDeviceCount(const TDeviceTree& tree)
{
    // BuildDeviceTree gives image 0 to device nodes only, so the image index doubles as the kind
    // of node and cannot be changed there without changing this count.
    return countNodes(tree, [](const TDeviceNode& node) { return node.imageIndex == 0; });
}
