#pragma once
#include <functional>

namespace platform {

// Pins every thread of the process to the first processor; false when the
// system refuses.
bool PinProcessToFirstProcessor();

// The default system beep. Tests and windowed programs may route it elsewhere.
void MessageBeep();
void SetBeepHandler(std::function<void()> handler);

}  // namespace platform
