#include "RunningProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>
#include <optional>

namespace platform {

namespace {

struct ProcessStat {
    char state = 0;
    QString started;
};

// The state and start of a process, from the system's own account of it;
// nothing when there is no such process.
std::optional<ProcessStat> statOf(int64_t id)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(id));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.readAll();
    // The program's name stands in brackets and may hold blanks and
    // brackets itself: the fields begin after the last one.
    const qsizetype named = text.lastIndexOf(')');
    if (named < 0)
        return std::nullopt;
    const QList<QByteArray> fields = text.mid(named + 1).simplified().split(' ');
    // Field 3 of the line is the state, field 22 the start.
    constexpr int State = 0;
    constexpr int Started = 19;
    if (fields.size() <= Started || fields[State].isEmpty())
        return std::nullopt;
    return ProcessStat{fields[State][0], QString::fromLatin1(fields[Started])};
}

}  // namespace

RunningProcess ThisProcess()
{
    RunningProcess process;
    process.machine = QString::fromLatin1(QSysInfo::machineUniqueId().toHex());
    process.boot = QString::fromLatin1(QSysInfo::bootUniqueId().toHex());
    process.id = QCoreApplication::applicationPid();
    if (const std::optional<ProcessStat> stat = statOf(process.id))
        process.started = stat->started;
    return process;
}

ProcessState StateOf(const RunningProcess& process)
{
    const RunningProcess here = ThisProcess();
    if (process.id <= 0 || process.machine.isEmpty() || process.boot.isEmpty() || process.machine != here.machine
        || process.boot != here.boot)
        return ProcessState::Unknown;
    const std::optional<ProcessStat> stat = statOf(process.id);
    // A process that has ended but whose parent has not yet been told is
    // as gone as one the system has forgotten.
    if (!stat || stat->state == 'Z' || stat->state == 'X' || stat->started != process.started)
        return ProcessState::Gone;
    return ProcessState::Runs;
}

}  // namespace platform
