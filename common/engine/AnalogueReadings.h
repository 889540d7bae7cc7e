#pragma once
// The programmer's A/D readings: raw, and in volts.
#include "record/QVRInfo.h"

#include <cstdint>

class TQVRScript;

// Volts of a raw A/D reading for the programmer's model.
float analogueVolts(uint16_t raw, TProgTypes model);

// The raw reading of an A/D input of the channel's programmer.
bool readAnalogue(TQVRScript& engine, int QVR, uint8_t input, uint16_t& raw);

// The target-sense input in volts; false when the reading failed.
bool readTargetSense(TQVRScript& engine, int QVR, float& volts);
