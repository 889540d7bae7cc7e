#include "Process.h"

#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>

namespace platform {

namespace {

const QByteArray RaiseRequest = "raise\n";
constexpr int ConnectMs = 1000;

}  // namespace

bool RunAndWait(const QString& program, const QStringList& arguments, const QString& workingFolder)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingFolder);
    // The program's output goes where ours goes: a pipe nobody reads would
    // stop it once full.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    QEventLoop running;
    QObject::connect(&process, &QProcess::finished, &running, &QEventLoop::quit);
    process.start();
    if (!process.waitForStarted(-1))
        return false;
    // The caller's windows are drawn meanwhile (a window that is exposed
    // and not drawn shows black); what the user does waits for the end.
    if (process.state() != QProcess::NotRunning)
        running.exec(QEventLoop::ExcludeUserInputEvents);
    return true;
}

bool StartDetached(const QString& program, const QStringList& arguments, const QStringList& environment)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    QProcessEnvironment inherited = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : environment)
        inherited.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(inherited);
    return process.startDetached();
}

bool RaiseRunningInstance(const QString& name)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(ConnectMs))
        return false;
    socket.write(RaiseRequest);
    const bool sent = socket.waitForBytesWritten(ConnectMs);
    socket.disconnectFromServer();
    return sent;
}

SingleInstance::SingleInstance(const QString& name, QObject* parent)
    : QObject(parent)
    , name_(name)
    , server_(new QLocalServer(this))
{
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = server_->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            const auto readRequest = [this, client] {
                if (client->readAll().contains(RaiseRequest.trimmed()))
                    emit RaiseRequested();
            };
            connect(client, &QLocalSocket::readyRead, this, readRequest);
            if (client->bytesAvailable() > 0)
                readRequest();
        }
    });
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::Listen()
{
    // Listening would take the name over from a running instance, so ask first.
    QLocalSocket probe;
    probe.connectToServer(name_);
    if (probe.waitForConnected(ConnectMs))
        return false;
    // Nobody answers: any socket left under the name belongs to an instance
    // that is gone.
    QLocalServer::removeServer(name_);
    return server_->listen(name_);
}

}  // namespace platform
