#pragma once
// The programmer search dialog that the set-up window's "Detect" runs. The
// dialog is built with the uploader's dialogs and registers itself here;
// until then "Detect" says that it is not there.
#include <QString>
#include <functional>

class QWidget;
class TQVRScript;

// Searches the port for programmers: leaves those it found in the engine's
// tiles from channel 0 on and their number in the engine's iNumQVR.
using ProgrammerSearch = std::function<void(QWidget* owner, TQVRScript& engine)>;
void SetProgrammerSearch(ProgrammerSearch search);

// Runs the registered search; false, after saying so, when there is none.
bool RunProgrammerSearch(QWidget* owner, TQVRScript& engine);
