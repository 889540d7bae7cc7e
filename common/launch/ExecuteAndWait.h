#pragma once
#include <QString>
#include <QStringList>

// Runs a program that must not run twice and waits for it to end. When an
// instance already listens under `instanceName`, it is brought forward and
// nothing is started. The program's folder is its working folder; the
// arguments travel as a list, never through a shell. True only when the
// program was started and has ended.
bool ExecuteAndWait(const QString& instanceName, const QString& program, const QStringList& arguments);
