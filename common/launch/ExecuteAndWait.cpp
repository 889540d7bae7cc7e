/*
 * Looks for a running instance first and returns at once if one was raised, so only a fresh start
 * blocks the caller.
 */
#include "launch/ExecuteAndWait.h"

#include "Process.h"

#include <QFileInfo>

LaunchResult ExecuteAndWait(const QString& instanceName, const QString& program, const QStringList& arguments)
{
    if (platform::RaiseRunningInstance(instanceName))
        return LaunchResult::AlreadyRunning;
    return platform::RunAndWait(program, arguments, QFileInfo(program).absolutePath()) ? LaunchResult::Ended : LaunchResult::NotStarted;
}
