#pragma once
// The programmer's A/D readings in volts.
#include "record/QVRInfo.h"

#include <cstdint>

// Volts of a raw A/D reading for the programmer's model.
float analogueVolts(uint16_t raw, TProgTypes model);
