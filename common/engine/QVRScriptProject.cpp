// Project loads: the configuration a programmer works with, chosen by a page
// of its own store, by a project of a collection or project file, or by the
// name of a stored project; the device settings the record takes over from
// it; the override of its address ranges and write options; and the checks
// of a project file before use.
#include "engine/QVRScript.h"

#include "engine/MessageTexts.h"
#include "engine/ScriptArguments.h"
#include "files/CommaText.h"
#include "IntConvert.h"
#include "files/UtilsVCL.h"
#include "record/DeviceFamily.h"

#include <QFileInfo>
#include <algorithm>

namespace {

// The highest page a configuration can be loaded from.
constexpr uint16_t MaxConfigPage = 0x8000;

constexpr uint16_t NoSignatureRead = 0x0004;
constexpr uint16_t ReadJtagId = 0x0008;
constexpr uint16_t ErasedIsZero = 0x0020;

// Old firmware is the usual cause only when the programmer itself refused
// the configuration; a reply the line lost or spoilt says so instead.
QString loadFailedText(uint8_t error)
{
    const QString failed = QStringLiteral("Error loading Configuration Data into programmer!");
    if (error != TQVRComs::ErrNone)
        return failed + QLatin1Char('\n') + TQVRComs::GetCommsError(error);
    return failed + QStringLiteral("\nThis is usually caused by out of date firmware.\nPlease update your Programmer Firmware.");
}

QString loadedText()
{
    return QStringLiteral("Loaded specified Configuration data Successfully.");
}

// --- The override text ---------------------------------------------------------

// How a key turns an address into the page stored.
enum class PageRule {
    Containing,  // the page that holds the address
    After,       // the page after the one that holds it
    Divided,     // address / page size
    Plus1,       // (address + 1) / page size
};

// The page that holds an address: the address with its low bits cleared,
// divided by the page size. Below zero that is rounding down, not toward
// zero (-300 lies in page -2 of 256 bytes); for page sizes that are no
// power of two rounding down still gives the page.
int64_t pageHolding(int64_t address, int64_t pageSize)
{
    const int64_t quotient = address / pageSize;
    return address % pageSize < 0 ? quotient - 1 : quotient;
}

// The blank-check range's end is 0 when it and its start are both 0.
enum class BlankCheck { No, Start, End };

struct OverrideKey {
    const char* name;
    ProjectConfig::WordField field;
    bool flash;
    PageRule rule;
    BlankCheck blankCheck;
};

// In the order they are applied: a blank end looks at its start's value.
constexpr OverrideKey OverrideKeys[] = {
    {"FLASHPROGSTART", ProjectConfig::FlashProgStart, true, PageRule::Containing, BlankCheck::No},
    {"FLASHPROGEND", ProjectConfig::FlashProgEnd, true, PageRule::After, BlankCheck::No},
    {"EEPROMPROGSTART", ProjectConfig::EepromProgStart, false, PageRule::Containing, BlankCheck::No},
    {"EEPROMPROGEND", ProjectConfig::EepromProgEnd, false, PageRule::After, BlankCheck::No},
    {"FLASHBLANKSTART", ProjectConfig::FlashBlankStart, true, PageRule::Containing, BlankCheck::Start},
    {"FLASHBLANKEND", ProjectConfig::FlashBlankEnd, true, PageRule::After, BlankCheck::End},
    {"EEPROMBLANKSTART", ProjectConfig::EepromBlankStart, false, PageRule::Divided, BlankCheck::Start},
    {"EEPROMBLANKEND", ProjectConfig::EepromBlankEnd, false, PageRule::Plus1, BlankCheck::End},
};

// A write option: the two bits of the fuse and lock flags one marker sets.
struct WriteOption {
    const char* marker;
    uint16_t first;
    uint16_t second;
};

constexpr WriteOption WriteOptions[] = {
    {"@FUSEBYTESWRITE:", 0x0002, 0x0004},
    {"@LOCKBYTESWRITE:", 0x0080, 0x0100},
};

// The option number behind a marker: from its "@" to the next "@", the
// text between its first and second ":", 0 when that is no number.
int optionNumber(const QByteArray& text, qsizetype markerAt)
{
    QByteArray segment = text.mid(markerAt);
    const qsizetype nextMarker = segment.indexOf('@', 1);
    if (nextMarker >= 0)
        segment.truncate(nextMarker);
    return platform::TryStrToInt(gGetWord(segment, 2, ":").trimmed()).value_or(0);
}

uint16_t withOption(uint16_t flags, const WriteOption& option, int number)
{
    switch (number) {
    case 0:
        return static_cast<uint16_t>(flags | option.first | option.second);
    case 1:
        return static_cast<uint16_t>((flags | option.first) & ~option.second);
    case 2:
        return static_cast<uint16_t>((flags & ~option.first) | option.second);
    default:
        return flags;
    }
}

}  // namespace

QString TQVRScript::existingProjectFile(const QByteArray& name)
{
    if (name.isEmpty())
        return QString();
    const QString fileName = GetFileName(QString::fromLatin1(name));
    return QFileInfo(fileName).isFile() ? fileName : QString();
}

bool TQVRScript::loadConfigRecord(ScriptLine& line, const QString& fileName, const QByteArray& projectName,
                                  ProjectConfig& config)
{
    if (IsCollectionFileName(fileName)) {
        TriggerScriptUsingChangeEvent(this, line.QVR, QString::fromLatin1(projectName));
        return GetConfigFromCollection(fileName, projectName, config, line.message);
    }
    TriggerScriptUsingChangeEvent(this, line.QVR, QFileInfo(fileName).fileName());
    ProjectFile project;
    if (!ProjectFile::Read(fileName, project, line.message))
        return false;
    ProgrammerType = project.header.ProgrammerType();
    config = project.config;
    return true;
}

void TQVRScript::takeDeviceSettings(TZorq& tile, const ProjectConfig& config)
{
    const int flashWords = config.Byte(ProjectConfig::FlashPageWords);
    const int eepromBytes = config.Byte(ProjectConfig::EepromPageBytes);
    tile.DeviceFlashAlign = flashWords == 0 ? 1 : 2 * flashWords;
    tile.DeviceEepromAlign = eepromBytes == 0 ? 1 : eepromBytes;
    tile.MicroType = static_cast<char>(config.Byte(ProjectConfig::DeviceFamily));
    tile.ReadSignature = true;
    tile.ReadJTAGID = false;
    const uint16_t flags = config.Word(ProjectConfig::OptionFlags);
    if (IsJtagFamily(tile.MicroType)) {
        tile.SubSetAlgorithm = config.Byte(ProjectConfig::SubSetAlgorithm);
        if (flags & NoSignatureRead)
            tile.ReadSignature = false;
        if (flags & ReadJtagId)
            tile.ReadJTAGID = true;
    }
    tile.EraseWith00 = (flags & ErasedIsZero) != 0;
}

bool TQVRScript::loadConfigPage(ScriptLine& line, uint16_t page)
{
    const uint8_t data[] = {static_cast<uint8_t>(page >> 8), static_cast<uint8_t>(page & 0xFF)};
    uint8_t error = 0;
    if (!Coms->WaitForAck(cmd::LOAD_CONFIG, line.address, data, error)) {
        line.message = loadFailedText(error);
        if (error == TQVRComs::ErrTimeout)
            line.message += timeoutAdvice(Coms->Timeout);
        return false;
    }
    line.message = loadedText();
    return true;
}

bool TQVRScript::loadConfigLine(ScriptLine& line)
{
    TZorq& tile = line.tile;
    tile.SubSetAlgorithm = -1;
    echoCommand(line, cmd::LOAD_CONFIG);
    const QByteArray argument = trimmedField(line.text, 2, " ");
    if (argument.isEmpty()) {
        line.message = QStringLiteral("No Configuration Page Address has been passed, for e.g enter LoadConfig 2, "
                                      "to load configuration at page 2.");
        return false;
    }
    if (const uint16_t page = pageArgument(argument)) {
        TriggerScriptUsingChangeEvent(this, line.QVR, QStringLiteral("Project at address ") + QString::fromLatin1(argument));
        if (page > MaxConfigPage) {
            line.message = QStringLiteral("Invalid Configuration Page Address has been passed.  Greater than size of Flash");
            return false;
        }
        return loadConfigPage(line, page);
    }

    // The channel's base or programming project stands for the whole argument.
    QByteArray text = line.text;
    const QByteArray named = trimmedField(text, 2, "#");
    if (named == "BASEPROJECT")
        text = "LOADCONFIG #" + tile.BaseProject.toLatin1();
    else if (named == "PROGPROJECT")
        text = "LOADCONFIG #" + (tile.ProgrammingProject.isEmpty() ? tile.BaseProject : tile.ProgrammingProject).toLatin1();
    const QByteArray fileField = trimmedField(text, 2, "#");
    const QByteArray projectOrOverride = trimmedField(text, 3, "#");

    if (const QString fileName = existingProjectFile(fileField); !fileName.isEmpty()) {
        ProjectConfig config;
        if (!loadConfigRecord(line, fileName, projectOrOverride, config))
            return false;
        takeDeviceSettings(tile, config);
        for (const auto timing : {ProjectConfig::TimingB, ProjectConfig::TimingA}) {
            // Integer steps: (byte x 64 div page size) x 1.5, cut to an integer.
            const uint32_t pageTime = config.Byte(timing) * 64u / static_cast<uint32_t>(tile.DeviceFlashAlign);
            MinWriteTimeout = std::max(MinWriteTimeout, pageTime * 3 / 2);
        }
        if (ProgrammerType == ptNotKnown)
            GetFirmwareVersion(line.QVR, ProgrammerType);
        if (!projectOrOverride.isEmpty())
            OverrideConfig(line.QVR, config, projectOrOverride);
        tile.FlashBlankStart = config.Word(ProjectConfig::FlashBlankStart) * tile.DeviceFlashAlign;
        tile.FlashBlankEnd = config.Word(ProjectConfig::FlashBlankEnd) * tile.DeviceFlashAlign - 1;
        tile.EepromBlankStart = config.Word(ProjectConfig::EepromBlankStart) * tile.DeviceEepromAlign;
        tile.EepromBlankEnd = config.Word(ProjectConfig::EepromBlankEnd) * tile.DeviceEepromAlign - 1;
        uint8_t error = 0;
        if (!Coms->WaitForAck(cmd::LOAD_CONFIG, line.address, config.Block(), error)) {
            line.message = loadFailedText(error);
            if (error == TQVRComs::ErrTimeout)
                line.message += timeoutAdvice(Coms->Timeout);
            return false;
        }
        line.message = loadedText();
        return true;
    }

    QByteArray name;
    if (text.contains('@')) {
        const QString field = QString::fromLatin1(trimmedField(text, 2, "@"));
        QString value;
        if (!GetWriteData(line.QVR, value, field)) {
            line.message = QStringLiteral("Failed to find Field ") + field + QStringLiteral(" in DB");
            return false;
        }
        name = value.toLatin1();
    } else if (text.contains('$')) {
        name = trimmedField(text, 2, "$");
    } else {
        line.message = QStringLiteral("Base Project Not found -  ") + QString::fromLatin1(fileField);
        return false;
    }
    TriggerScriptUsingChangeEvent(this, line.QVR, QString::fromLatin1(name));
    if (!readProjectListIfUnread(line))
        return false;
    const auto page = static_cast<uint16_t>(listedHeaderPage(line.QVR, name).value_or(-1) + 1);
    if (page == 0) {
        line.message = QStringLiteral("Invalid Configuration Page Address or Project Name has been passed..");
        return false;
    }
    return loadConfigPage(line, page);
}

bool TQVRScript::GetConfigFromCollection(const QString& fileName, const QByteArray& projectName, ProjectConfig& config,
                                         QString& message)
{
    CollectionFile collection;
    if (!CollectionFile::Read(fileName, collection, message))
        return false;
    // Names from scripts arrive upper-cased; stored names keep their case.
    const StoredProject* project = FindProject(collection.projects, projectName);
    if (!project) {
        message = QStringLiteral("Failed to find project in collection");
        return false;
    }
    config = project->config;
    return true;
}

bool TQVRScript::CheckProjectUniqueId(const QString& fileName, const QByteArray& expected, QString& message)
{
    ProjectFile project;
    if (!ProjectFile::Read(fileName, project, message))
        return false;
    const QByteArray name = project.config.Name();
    if (name.toUpper() != expected) {
        message = QStringLiteral("Invalid project Id, expected ") + QString::fromLatin1(expected)
            + QStringLiteral(", but found ") + QString::fromLatin1(name);
        return false;
    }
    return true;
}

QString TQVRScript::GetLoadConfigCommand(int QVR)
{
    const TZorq& tile = *StatusPanels[QVR];
    const QString command = UseAutoInit ? QStringLiteral("GoAutoInit ") : QStringLiteral("LoadConfig ");
    return tile.ConfigOverride.isEmpty() ? command + QLatin1Char('#') + tile.BaseProject : command + tile.ConfigOverride;
}

bool TQVRScript::WriteStartupProject(int QVR, uint16_t project)
{
    // The programmer's EEPROM address 0x000A, high byte first, then the
    // project number low byte first.
    const uint8_t data[] = {0x00, 0x0A, static_cast<uint8_t>(project & 0xFF), static_cast<uint8_t>(project >> 8)};
    uint8_t error = 0;
    return Coms->WaitForAck(cmd::EEPROM_WRITE, StatusPanels[QVR]->AddressChar(), data, error);
}

void TQVRScript::OverrideConfig(int QVR, ProjectConfig& config, const QByteArray& overrideText)
{
    const TZorq& tile = *StatusPanels[QVR];
    // Page sizes below 1 (a script's SETFLASHALIGN 0) would divide by zero.
    const int64_t flashPage = std::max(1, tile.DeviceFlashAlign);
    const int64_t eepromPage = std::max(1, tile.DeviceEepromAlign);
    const QList<QByteArray> items = ReadCommaText(overrideText);
    // A blank-check start that is absent counts as -1.
    int64_t flashBlankStart = -1;
    int64_t eepromBlankStart = -1;
    for (const OverrideKey& key : OverrideKeys) {
        const QByteArray valueText = CommaTextValue(items, key.name);
        if (valueText.isEmpty())
            continue;
        const int64_t value = platform::TryStrToInt(valueText).value_or(0);
        const int64_t pageSize = key.flash ? flashPage : eepromPage;
        int64_t& blankStart = key.flash ? flashBlankStart : eepromBlankStart;
        if (key.blankCheck == BlankCheck::Start)
            blankStart = value;
        int64_t page = 0;
        switch (key.rule) {
        case PageRule::Containing:
            page = pageHolding(value, pageSize);
            break;
        case PageRule::After:
            page = pageHolding(value + pageSize, pageSize);
            break;
        case PageRule::Divided:
            page = value / pageSize;
            break;
        case PageRule::Plus1:
            page = (value + 1) / pageSize;
            break;
        }
        if (key.blankCheck == BlankCheck::End && blankStart == 0 && value == 0)
            page = 0;
        config.SetWord(key.field, static_cast<uint16_t>(page));
    }
    for (const WriteOption& option : WriteOptions) {
        const qsizetype markerAt = overrideText.indexOf(option.marker);
        if (markerAt < 0)
            continue;
        const uint16_t flags = config.Word(ProjectConfig::FuseLockFlags);
        config.SetWord(ProjectConfig::FuseLockFlags, withOption(flags, option, optionNumber(overrideText, markerAt)));
    }
    config.SetBlockChecksum();
}

bool TQVRScript::setConfigOverrideLine(ScriptLine& line)
{
    // Everything behind the keyword: a whole load argument.
    const qsizetype behind = line.text.indexOf(line.keyword) + line.keyword.size();
    line.tile.ConfigOverride = QString::fromLatin1(line.text.mid(behind).trimmed());
    return true;
}

bool TQVRScript::validateLine(ScriptLine& line)
{
    const QByteArray file = trimmedField(line.text, 2, "#");
    if (file.isEmpty()) {
        line.message = QStringLiteral("No Project to check was passed");
        return false;
    }
    const QString fileName = GetFileName(QString::fromLatin1(file));
    if (!QFileInfo(fileName).isFile()) {
        line.message = QStringLiteral("Failed to find base project - ") + fileName;
        return false;
    }
    const QByteArray project = trimmedField(line.text, 3, "#");
    if (!project.isEmpty() && IsCollectionFileName(fileName)) {
        // A collection that cannot be read holds no project either.
        ProjectConfig config;
        QString reason;
        if (!GetConfigFromCollection(fileName, project, config, reason)) {
            line.message = QStringLiteral("Failed to find project in collection");
            return false;
        }
    } else if (!project.isEmpty() && !CheckProjectUniqueId(fileName, project, line.message)) {
        return false;
    }
    return ValidateFileCRC(fileName, line.message);
}
