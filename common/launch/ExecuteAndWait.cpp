#include "launch/ExecuteAndWait.h"

#include "Process.h"

#include <QFileInfo>

bool ExecuteAndWait(const QString& instanceName, const QString& program, const QStringList& arguments)
{
    if (platform::RaiseRunningInstance(instanceName))
        return false;
    return platform::RunAndWait(program, arguments, QFileInfo(program).absolutePath());
}
