#pragma once
#include <functional>

namespace platform {

// Pins every thread of the process to the first processor; false when the
// system refuses. Does nothing (and gives true) once pinning is turned off.
bool PinProcessToFirstProcessor();
// Test programs, of which many run at once on one machine, turn pinning
// off: all of them on the first processor would queue for it.
void SetProcessorPinning(bool on);

// The default system beep. Tests and windowed programs may route it elsewhere.
void MessageBeep();
void SetBeepHandler(std::function<void()> handler);

}  // namespace platform
