/*
 * Hands the engine's events to the host's callbacks by direct call, so a handler runs on the
 * caller's thread and holds the caller up until it returns.
 */
#include "engine/ScriptEvents.h"

void ScriptEvents::TriggerScriptEvent(QObject* sender, int QVR)
{
    // An empty std::function throws std::bad_function_call when called.
    if (OnScriptProcess)
        OnScriptProcess(sender, QVR);
}

void ScriptEvents::TriggerScriptPassEvent(QObject* sender, int QVR)
{
    if (OnScriptPass)
        OnScriptPass(sender, QVR);
}

void ScriptEvents::TriggerScriptFailEvent(QObject* sender, int QVR)
{
    if (OnScriptFail)
        OnScriptFail(sender, QVR);
}

void ScriptEvents::TriggerScriptProgressEvent(QObject* sender, int QVR, int iValue, int iTotal)
{
    if (OnScriptProgress)
        OnScriptProgress(sender, QVR, iValue, iTotal);
}

void ScriptEvents::TriggerScriptUsingChangeEvent(QObject* sender, int QVR, const QString& sProject)
{
    if (OnScriptUsingChange)
        OnScriptUsingChange(sender, QVR, sProject);
}
