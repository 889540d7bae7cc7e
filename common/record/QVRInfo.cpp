/*
 * Answers questions about a programmer model from one table indexed by the model code: display
 * name, scale family and minimum version, which Corvane.ini may override. The way back from a name
 * to a model uses a separate list, because it accepts aliases.
 */
#include "record/QVRInfo.h"

#include "Folders.h"
#include "IniFile.h"

#include <QDir>

namespace {

struct ModelInfo {
    const char* description;
    const char* minVersionKey;  // nullptr: no minimum
    double defaultMinVersion;
    bool qvr3Family;
};

// Rows stand in the order of TProgTypes, since the code is the index; a new model needs its row at
// the same position. Row 11, the barcode multiplexer, reads as unknown.
const ModelInfo Models[] = {
    {"RQ2000A", "MIN_RQ2000_VER", 2.36, false},
    {"QVR3 TAV1", "MIN_QVR3_VER", 2.28, true},
    {"VANTOR5", "MIN_VANTOR5_VER", 2.36, false},
    {"RQ2003", "MIN_RQ2003_VER", 1.0, true},
    {"QVR3 TAV2", "MIN_QVR3_TAV2_VER", 2.36, true},
    {"Pindle", "MIN_PINDLE_VER", 1.0, false},
    {"RQ2009", "MIN_RQ2009_VER", 1.0, true},
    {"QVR4 TAV1", "MIN_QVR4_TAV1_VER", 1.0, true},
    {"VANTOR5 TAV3", "MIN_VANTOR5TAV3_VER", 2.36, false},
    {"Kestro Series I/II", "MIN_KESTRO_VER", 1.0, true},
    {"Kestro Series III", "MIN_KESTRO3_VER", 4.0, true},
    {"Unknown Programmer", nullptr, 0.0, false},
    {"QVR", "MIN_QVR_VER", 4.0, false},
    {"Unknown Programmer", nullptr, 0.0, false},
};

const ModelInfo& modelOf(TProgTypes type)
{
    // Caps the index at the last row, 13, so a code such as 200 cannot read past the table.
    return Models[type < ptNotKnown ? type : ptNotKnown];
}

// Corvane.ini lies in the folder above the one that holds the program.
QString corvaneIniPath()
{
    // cleanPath resolves ".." in the text alone: a base of /opt/suite/bin gives
    // /opt/suite/Corvane.ini.
    return QDir::cleanPath(platform::BaseFolder() + QStringLiteral("/..")) + QStringLiteral("/Corvane.ini");
}

}  // namespace

double GetMinVersion(TProgTypes type)
{
    const ModelInfo& model = modelOf(type);
    // Without a key there is nothing to look up, so the ini file is not consulted.
    if (!model.minVersionKey)
        return 0.0;
    return platform::IniFile(corvaneIniPath())
        .ReadFloat(QStringLiteral("Versions"), QString::fromLatin1(model.minVersionKey), model.defaultMinVersion);
}

QString GetProgDescription(TProgTypes type)
{
    return QString::fromLatin1(modelOf(type).description);
}

bool IsQVR3Family(TProgTypes type)
{
    return modelOf(type).qvr3Family;
}

TProgTypes ProgDescToType(const QString& description)
{
    // Matched exactly, in this order; not the display names of every model.
    static const struct {
        const char* name;
        TProgTypes type;
    } names[] = {
        {"RQ2000A", ptRQ2000A}, {"RQ2000B", ptRQ2000A}, {"QVR3 TAV1", ptQVR3},
        {"QVR3 TAV2", ptQVR3TAV2}, {"VANTOR5", ptVANTOR5}, {"RQ2003", ptRQ2003},
        {"PINDLE", ptPindle}, {"RQ2009", ptRQ2009}, {"QVR4 TAV1", ptQVR4TAV1},
        {"VANTOR5 TAV3", ptVANTOR5TAV3}, {"Kestro", ptKestro}, {"Kestro Series I/II", ptKestro},
        {"Kestro Series III", ptKestro3},
    };
    // The comparison is case-sensitive, and several names may share a model: "RQ2000B" gives
    // ptRQ2000A.
    for (const auto& n : names)
        if (description == QLatin1String(n.name))
            return n.type;
    return ptVANTOR5;
}
