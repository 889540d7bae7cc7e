#pragma once
// The script engine's properties: how long it waits on the programmers,
// where its scripts and debug file are, how many channels are in use and
// how it runs. The host sets them; the engine's constructor gives the
// folders their defaults.
#include "record/QVRInfo.h"

#include <QString>
#include <cstdint>

struct ScriptProperties {
    // Saved receive time-out of the link while a command waits longer.
    int ScriptTimeout = 200;
    // How long a programmer may stay busy with a command it took (an erase,
    // a page write, a checksum, the pre-programming mode) before the engine
    // gives up waiting to send it again: as long as a slow chip erase takes.
    uint32_t ProgrammerBusyMs = 10000;
    // How long a WAIT for a programmer state may last at most; 0 waits
    // without a bound. Generous, as a programmer's own programming run of
    // a large device takes minutes.
    uint32_t StateWaitLimitMs = 600000;
    QString MainTable;
    // Folder of sub-scripts and of relative project and data file names.
    QString ScriptPath;
    // Channels in use: 0 .. iNumQVR - 1.
    int iNumQVR = 1;
    // Leaves the Connect buttons alone when the run mode changes.
    bool StepOver = false;
    QString DebugFile;
    bool LogDebug = false;
    // Console mode: WriteLine produces output.
    bool ConsoleRun = false;
    bool NoWaitKey = false;
    TProgTypes ProgrammerType = ptNotKnown;
    bool UseAutoInit = false;
    bool Debugging = false;
    // A failed line's error text gets the line number and the line.
    bool AppendScriptLineError = false;
    bool FastWrite = false;
    int FastBaudRate = 38400;
    bool RevertBack = false;
};
