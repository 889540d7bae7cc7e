// Per-unit identity values: the target's 32-bit home id, read or written
// (a literal or the next incremental value) and read back, and the
// oscillator calibration byte stored in the cycle's row, flash or EEPROM.
// Incremental values themselves live in the registry store.
#include "engine/QVRScript.h"

#include "AdoSchema.h"
#include "DatabaseError.h"
#include "engine/MessageTexts.h"
#include "engine/ScriptArguments.h"
#include "IntConvert.h"
#include "files/UtilsVCL.h"

#include <algorithm>
#include <array>

namespace {

constexpr uint8_t Accepted = 6;
constexpr int HomeIdReplyBytes = 5;
constexpr int HomeIdWriteReplyBytes = 2;
// Sources a script can name: "#INC0" to "#INC19".
constexpr int IncrementalSources = 20;

}  // namespace

IncrementalOutcome TQVRScript::GetIncrementalData(bool step, const QString& name, QString& value)
{
    return TakeIncrementalValue(step, name, value);
}

IncrementalOutcome TQVRScript::IncrementalValueOfLine(int QVR, const QString& name, QString& value)
{
    // A line whose exchange the line spoilt runs again: the value it drew
    // may be in the target already, and one drawn anew would be on no board.
    ChannelCycleState& cycle = cycleState_[QVR];
    const QByteArray& line = cycle.runningLine;
    if (const auto found = cycle.drawnValues.constFind(line); !line.isEmpty() && found != cycle.drawnValues.cend()) {
        value = *found;
        return IncrementalOutcome::Issued;
    }
    const IncrementalOutcome outcome = GetIncrementalData(true, name, value);
    if (outcome != IncrementalOutcome::Issued)
        return outcome;
    if (!line.isEmpty())
        cycle.drawnValues.insert(line, value);
    // Recorded with the cycle's row before it goes to the board: whoever
    // ends the row without its board passing says the value was not used.
    recordOwnRow(QVR, [&] { Holds.Drawn(QVR, name, value); });
    return outcome;
}

bool TQVRScript::IncValueExceeded(int QVR)
{
    const QByteArray script = ScriptLines[QVR].join("\r\n");
    for (int n = 0; n < IncrementalSources; ++n) {
        if (!script.contains("#INC" + QByteArray::number(n)))
            continue;
        QString scratch;
        if (GetIncrementalData(false, QStringLiteral("INC%1").arg(n), scratch) == IncrementalOutcome::Exhausted)
            return true;
    }
    return false;
}

IssuedValues TQVRScript::IssuedInResults(const QList<results::Reference>& fields)
{
    if (!IsDatabaseOK())
        return {};
    std::optional<QPair<int64_t, int64_t>> range;
    const auto take = [&range](const QString& text) {
        bool number = false;
        const qlonglong value = text.trimmed().toLongLong(&number);
        if (!number)
            return;
        range = range ? QPair<int64_t, int64_t>{std::min<int64_t>(range->first, value), std::max<int64_t>(range->second, value)}
                      : QPair<int64_t, int64_t>{value, value};
    };
    platform::AdoQuery& query = dm->sqlReadData;
    for (const results::Reference& field : fields) {
        try {
            const platform::AdoSchema schema(dm->ado);
            const QString table = schema.QuotedTableName(field.table);
            const QString column = schema.QuotedColumnName(field.table, field.field);
            query.OpenEmpty(field.table);
            const platform::FieldType type = query.FieldByName(field.field).DataType();
            if (type == platform::FieldType::SmallInt || type == platform::FieldType::Integer || type == platform::FieldType::LargeInt) {
                query.SetSQL(QStringLiteral("SELECT MIN(%1), MAX(%1) FROM %2").arg(column, table));
                query.Open();
                for (int n = 0; n < 2; ++n) {
                    if (!query.Fields(n).IsNull())
                        take(query.Fields(n).AsString());
                }
                continue;
            }
            // Numbers kept as text: the longest, then the greatest, is the
            // highest; the shortest, then the least, the lowest.
            for (const char* order : {"DESC", "ASC"}) {
                query.SetSQL(QStringLiteral("SELECT %1 FROM %2 WHERE %1 IS NOT NULL AND %1 <> '' ORDER BY LENGTH(%1) %3, %1 %3 LIMIT 1")
                                 .arg(column, table, QLatin1String(order)));
                query.Open();
                if (!query.Eof())
                    take(query.Fields(0).AsString());
            }
        } catch (const std::exception& error) {
            // The question is asked from what can be read.
            LogDebugInfo(QStringLiteral("Values of %1.%2 not read: %3").arg(field.table, field.field, platform::ErrorMessage(error)));
        }
    }
    query.Close();
    return range ? IssuedValues{*range} : IssuedValues{};
}

bool TQVRScript::getHomeIdLine(ScriptLine& line)
{
    std::array<uint8_t, HomeIdReplyBytes> reply{};
    uint8_t error = 0;
    if (!Coms->WaitForData(cmd::KISP_FUSE_READ, line.address, {}, reply, HomeIdReplyBytes, error)
        || reply[0] != Accepted) {
        line.message = QStringLiteral("Failed to read Home ID!");
        return false;
    }
    const uint32_t homeId = uint32_t(reply[1]) << 24 | uint32_t(reply[2]) << 16 | uint32_t(reply[3]) << 8 | reply[4];
    line.tile.HomeID = static_cast<int>(homeId);
    WriteLine(QStringLiteral("Console QDS - Read HomeId Value of ") + gIntToHex(QStringLiteral("0x"), 4, homeId), line.QVR,
              false);
    return true;
}

bool TQVRScript::setHomeIdLine(ScriptLine& line)
{
    QByteArray valueText = trimmedField(line.text, 2, " ");
    const QString name = QString::fromLatin1(trimmedField(line.text, 2, "#"));
    if (!name.isEmpty()) {
        QString value;
        switch (IncrementalValueOfLine(line.QVR, name, value)) {
        case IncrementalOutcome::Issued:
            break;
        case IncrementalOutcome::Exhausted:
            line.message = QStringLiteral("'The 'Maximum Value' of Home Id Number for ") + name
                + QStringLiteral(" has been reached. This batch is now complete!");
            WriteLine(line.message, line.QVR, false);
            return false;
        case IncrementalOutcome::Busy:
            line.message = incrementalBusyMessage(name);
            return false;
        }
        WriteLine(QStringLiteral("Console QDS - Incremental HomeId Value of ") + value, line.QVR, false);
        valueText = value.toLatin1();
        // A format that gives no number (hexadecimal digits without a
        // prefix, say) would otherwise write home id 0 into every unit.
        if (!platform::TryStrToInt(valueText)) {
            line.message = QStringLiteral("The value ") + value + QStringLiteral(" of ") + name
                + QStringLiteral(" is no number a Home ID can take");
            return false;
        }
    }
    const int32_t homeId = platform::TryStrToInt(valueText).value_or(0);
    const auto bits = static_cast<uint32_t>(homeId);
    const std::array<uint8_t, 4> data{uint8_t(bits >> 24), uint8_t(bits >> 16), uint8_t(bits >> 8), uint8_t(bits)};
    std::array<uint8_t, HomeIdWriteReplyBytes> reply{};
    uint8_t error = 0;
    if (!Coms->WaitForData(cmd::KISP_FUSE_WRITE, line.address, data, reply, HomeIdWriteReplyBytes, error)
        || reply[0] != Accepted) {
        line.message = QStringLiteral("Failed to write Home ID!");
        return false;
    }
    WriteLine(QStringLiteral("Console QDS - Written HomeId = ") + QString::number(homeId), line.QVR, false);
    if (!runNestedLine(line.QVR, "GetHomeId", line.message)) {
        line.message = QStringLiteral("Failed to verify Home ID!");
        return false;
    }
    if (line.tile.HomeID != homeId) {
        line.message = QStringLiteral("Verify Home ID failed");
        return false;
    }
    return true;
}

bool TQVRScript::writeOscCalByteLine(ScriptLine& line)
{
    const QByteArray destination = trimmedField(line.text, 2, " ");
    const QByteArray address = trimmedField(line.text, 3, " ");
    const QByteArray field = trimmedField(line.text, 2, "@");
    const int cal = line.tile.OscCalByte;
    QByteArray nested;
    if (destination == "DATABASE") {
        nested = "SetDB @" + field + "=" + QByteArray::number(cal);
    } else if (destination == "FLASH") {
        // A word whose two bytes both hold the calibration byte.
        nested = "KISPFlashWrite " + address + " 2 WORD " + QByteArray::number(cal * 257);
    } else if (destination == "EEPROM") {
        nested = "KISPEepromWrite " + address + " 1 BYTE " + QByteArray::number(cal);
    } else {
        line.message = QStringLiteral("Unknown destination for Calibration byte, can be Database, Flash or Eeprom!");
        return false;
    }
    // The nested line's message stays its own; a failure shows the nested
    // keyword's error number.
    QString nestedMessage;
    return runNestedLine(line.QVR, nested, nestedMessage);
}
