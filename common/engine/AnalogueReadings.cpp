#include "engine/AnalogueReadings.h"

float analogueVolts(uint16_t raw, TProgTypes model)
{
    const float scale = IsQVR3Family(model) ? 9.766f : 10.0f;
    return static_cast<float>(raw) * 0.001f * scale;
}
