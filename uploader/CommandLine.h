#pragma once
// Fendrel's command line: options "/NAME" or "/NAME=value" (the name in any
// case, the first occurrence counts), the switch DOWNLOAD after "-" or "/",
// and file arguments by their extension (".QVC" a collection to offer,
// ".ZQC" a manager configuration with the programmer list; a later one
// replaces an earlier one). An option's value is never read as an option.
#include <QString>
#include <QStringList>
#include <optional>

struct FendrelCommandLine {
    // The port as given: a number, or a device path.
    std::optional<QString> comPort;
    bool dontCheckProgType = false;
    std::optional<QString> debugFile;
    std::optional<QString> timeout;
    std::optional<QString> retry;
    std::optional<QString> address0;
    bool showMin = false;
    std::optional<QString> selected;
    bool download = false;
    QString collectionFile;
    QString programmerListFile;

    // The program's arguments, its path excluded.
    static FendrelCommandLine Parse(const QStringList& arguments);
};

// The stored form of a port value ("COM" + n for a number, a device path as
// it is); empty when the value is neither.
QString PortSettingOf(const QString& value);
// A number for "/TIMEOUT" and "/RETRY": decimal, blanks around it ignored.
std::optional<int> DecimalOf(const QString& value);
// The node of "/ADDRESS0": a decimal number, or the address character the
// manager passes ("0".."9", then "A" for node 10 on); 0 when it is neither.
// Bounded to the engine's 32 channels.
int NodeOfAddressOption(const QString& value);
// The rows "/SELECTED" names, in order, up to the first that is not a
// decimal number.
QList<int> SelectedRows(const QString& value);
