#pragma once
// The script engine's events: the host assigns the callbacks it wants to
// hear of, and each is fired only when assigned.
#include <QString>
#include <cstdint>
#include <functional>

class QObject;

class ScriptEvents {
public:
    std::function<void(QObject* sender, int QVR)> OnScriptProcess;
    std::function<void(QObject* sender, int QVR)> OnScriptPass;
    // Once for a run that failed; not for one a lost line or programmer cut short.
    std::function<void(QObject* sender, int QVR)> OnScriptFail;
    std::function<void(QObject* sender, int QVR, int iValue, int iTotal)> OnScriptProgress;
    std::function<void(QObject* sender, int QVR, const QString& sProject)> OnScriptUsingChange;
    std::function<void(const QString& message, int QVR, bool verbose)> OnConsoleWrite;
    std::function<void(int address, uint8_t readValue, uint8_t bufferValue)> OnBufferUpdate;
    std::function<void(QObject* sender)> OnComPortError;

    void TriggerScriptEvent(QObject* sender, int QVR);
    void TriggerScriptPassEvent(QObject* sender, int QVR);
    void TriggerScriptFailEvent(QObject* sender, int QVR);
    void TriggerScriptProgressEvent(QObject* sender, int QVR, int iValue, int iTotal);
    void TriggerScriptUsingChangeEvent(QObject* sender, int QVR, const QString& sProject);

protected:
    // Only the engine that has these events ends them.
    ~ScriptEvents() = default;
};
