#pragma once
#include <QString>
#include <QStringList>

enum class LaunchResult {
    Ended,           // the program was started and has ended
    AlreadyRunning,  // a running instance was brought forward; nothing started
    NotStarted,      // the program could not be started, or the wait failed
};

// Runs a program that must not run twice and waits for it to end. When an
// instance already listens under `instanceName`, it is brought forward and
// nothing is started. The program's folder is its working folder; the
// arguments travel as a list, never through a shell.
LaunchResult ExecuteAndWait(const QString& instanceName, const QString& program, const QStringList& arguments);
