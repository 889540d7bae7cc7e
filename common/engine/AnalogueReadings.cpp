/*
 * Fetches a raw A/D count from a channel's programmer through the engine's Coms and scales it to
 * volts by programmer model.
 */
#include "engine/AnalogueReadings.h"

#include "engine/QVRScript.h"

#include <array>

float analogueVolts(uint16_t raw, TProgTypes model)
{
    // Millivolts per count: raw 330 is 3.30 V, or about 3.22 V for the QVR3 family.
    const float scale = IsQVR3Family(model) ? 9.766f : 10.0f;
    return static_cast<float>(raw) * 0.001f * scale;
}

bool readAnalogue(TQVRScript& engine, int QVR, uint8_t input, uint16_t& raw)
{
    std::array<uint8_t, 2> reply{};
    uint8_t error = 0;
    const char address = engine.StatusPanels[QVR]->AddressChar();
    if (!engine.Coms->WaitForData(cmd::READ_A2D_VALUE, address, std::array{input}, reply, 2, error))
        return false;
    // High byte first: 0x01, 0x4A gives 330.
    raw = static_cast<uint16_t>(reply[0] << 8 | reply[1]);
    return true;
}

bool readTargetSense(TQVRScript& engine, int QVR, float& volts)
{
    constexpr uint8_t TargetSenseInput = 2;
    uint16_t raw = 0;
    // On failure volts keeps the caller's value.
    if (!readAnalogue(engine, QVR, TargetSenseInput, raw))
        return false;
    volts = analogueVolts(raw, engine.ProgrammerType);
    return true;
}
