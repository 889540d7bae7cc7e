// The programmer's A/D converter read as a voltage or a current, and the
// measurement keywords.
#include "engine/QVRScript.h"

#include "Dialogs.h"
#include "engine/AnalogueReadings.h"
#include "engine/ScriptArguments.h"
#include "IntConvert.h"

#include <array>

namespace {

constexpr uint8_t TargetCurrentInput = 0;
constexpr uint8_t TargetVoltageInput = 2;
constexpr uint8_t ExternalVccInput = 3;
constexpr uint8_t ExternalVccOutput = 4;
// Scale from raw counts to milliamps in MeasureCurrent: 200 counts give 106.6 mA.
constexpr float MilliampsPerCount = 0.533f;
// Returned in place of a measurement, so callers must compare with it before using the number. A
// current cannot collide with it, since an unsigned count times a positive factor is never
// negative.
constexpr float FailedReading = -1.0f;

// Steps shared by the two measurements: the port, the model, the
// reading; false (told with `failure` when showErrors is set) when any fails.
bool measureRaw(TQVRScript& engine, int QVR, uint8_t input, bool showErrors, const QString& failure, uint16_t& raw,
                TProgTypes& model)
{
    // The order matters: the model is asked for only once the port test has passed, and the caller
    // needs it to scale the reading. GetVersion gets showErrors itself; the failure text below
    // belongs to the A/D reading alone.
    if (!engine.TestComPort(true) || !engine.GetVersion(QVR, model, showErrors, false))
        return false;
    engine.WriteLine(QStringLiteral("Console QDS - READ_A2D_VALUE"), QVR, true);
    if (readAnalogue(engine, QVR, input, raw))
        return true;
    if (showErrors)
        platform::MessageDlg(failure, platform::DialogType::Error, platform::mbOK);
    return false;
}

}  // namespace

float TQVRScript::MeasureVoltage(int QVR, uint8_t input, bool showErrors)
{
    uint16_t raw = 0;
    TProgTypes model = ptNotKnown;
    const QString failure = QStringLiteral("Failed to read A/D value for target power supply");
    if (!measureRaw(*this, QVR, input, showErrors, failure, raw, model))
        return FailedReading;
    float volts = analogueVolts(raw, model);
    // The Kestro models divide their inputs by three; the uploader reads
    // only their external Vcc inputs that way.
    const bool kestro = model == ptKestro || model == ptKestro3;
    // A Kestro input that converts to 1.1 V is returned as 3.3 V. Under UploaderHost, input 2
    // keeps its 1.1 V while inputs 3 and 4 are still tripled.
    if (kestro && (!UploaderHost || input == ExternalVccInput || input == ExternalVccOutput))
        volts *= 3.0f;
    return volts;
}

float TQVRScript::MeasureCurrent(int QVR, bool showErrors)
{
    uint16_t raw = 0;
    TProgTypes model = ptNotKnown;
    const QString failure = QStringLiteral("Failed to read A/D value for target supply current.");
    if (!measureRaw(*this, QVR, TargetCurrentInput, showErrors, failure, raw, model))
        return FailedReading;
    return static_cast<float>(raw) * MilliampsPerCount;
}

bool TQVRScript::readTargetSenseVoltageLine(ScriptLine& line)
{
    // The comparison is exact: any other text, "yes" in lower case included, switches the setting
    // off.
    line.tile.ReadTargetSenseVoltage = trimmedField(line.text, 2, " ") == "YES";
    return true;
}

bool TQVRScript::measureVoltageLine(ScriptLine& line)
{
    // Text that does not convert to a number selects the target voltage input. The mask keeps the
    // low byte, so 258 also reads input 2 and -1 reads input 255.
    const uint8_t input =
        static_cast<uint8_t>(platform::TryStrToInt(trimmedField(line.text, 2, " ")).value_or(TargetVoltageInput) & 0xFF);
    const float volts = MeasureVoltage(line.QVR, input, false);
    QString text;
    // Exact float comparison works here because MeasureVoltage returns the constant untouched.
    // This test comes first, or a failure would be printed as -1.00 V.
    if (volts == FailedReading)
        text = QStringLiteral("Error - Failed to read voltage");
    else if (input == TargetVoltageInput)
        text = QString::asprintf("Target Voltage: %.2f V", volts);
    else if (input == ExternalVccInput)
        text = QString::asprintf("External Vcc Input Voltage: %.2f V", volts);
    else if (input == ExternalVccOutput)
        text = QString::asprintf("External Vcc Output Voltage: %.2f V", volts);
    else
        text = QString::asprintf("Voltage:\t%.2f V", volts);
    WriteLine(QStringLiteral("Console QDS - ") + text, line.QVR, false);
    // A failed reading is only reported in the console line; the keyword still returns true.
    return true;
}

bool TQVRScript::measureCurrentLine(ScriptLine& line)
{
    // With showErrors false no dialog opens for a failed reading, and the text below reports it
    // instead.
    const float milliamps = MeasureCurrent(line.QVR, false);
    const QString text = milliamps == FailedReading ? QStringLiteral("Error - failed to read target current")
                                                    : QString::asprintf("Target Current %.1f mA", milliamps);
    WriteLine(QStringLiteral("Console QDS - ") + text, line.QVR, false);
    return true;
}
