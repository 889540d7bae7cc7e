#pragma once
// Starting another program and finding a running instance of one. Programs
// get their arguments as a list, each passed as it is: no shell ever reads
// them, so blanks, quotes and switches in a value stay part of that value.
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace platform {

// Starts the program in the working folder and waits for it to end, with
// the event loop running for everything but the user's input: timers run
// and windows are drawn, while clicks and keys wait until it has ended.
// False when the program could not be started; the exit code is not
// reported.
bool RunAndWait(const QString& program, const QStringList& arguments, const QString& workingFolder);

// Starts the program and leaves it running on its own. `environment` adds
// NAME=value entries to what the program inherits: the way to hand it a
// secret that must not show on its command line. False when it could not
// be started.
bool StartDetached(const QString& program, const QStringList& arguments, const QStringList& environment = {});

// Asks the instance that listens under `name` to come forward. False when
// no instance answers.
bool RaiseRunningInstance(const QString& name);

// The listening side: a program that must run once per user listens under
// its name and comes forward when a second start asks it to.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // False when another instance already answers under the name. A name
    // left behind by an instance that ended without closing is taken over.
    bool Listen();

signals:
    void RaiseRequested();

private:
    QString name_;
    QLocalServer* server_;
};

}  // namespace platform
